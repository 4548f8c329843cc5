import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MODULES } from '../catalogue/catalogue';
import { database_name, database_schema } from './db';
import { verify_journal_chain } from './journal';
import {
  apply_remote_tombstones,
  delete_records,
  erase_sample_records,
  load_sample_records,
  next_version,
  restore_backup_payload,
  upsert_record,
} from './records';
import { read_structure_settings, write_structure_settings, default_structure_settings, STRUCTURE_TEXT_LIMITS } from './settings';
import { test_database } from './testing';
import { merge_tombstones, read_tombstones, TOMBSTONES_META_KEY, type Tombstone } from './tombstones';

// Lets a test make the journal's digest throw, inside the record store's transaction.
const digest = vi.hoisted(() => ({ fail: false }));
vi.mock('./crypto_primitives', async (importOriginal) => {
  const original = await importOriginal<typeof import('./crypto_primitives')>();
  return {
    ...original,
    sha256_sync: (octets: Uint8Array) => {
      if (digest.fail) throw new Error('digest indisponible');
      return original.sha256_sync(octets);
    },
  };
});

const ENFANTS = 'enfants_pensionnaires_orphelinat';
const DONS = 'dons_parrainages_caisse_orphelinat';
const T0 = Date.parse('2026-11-20T08:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

let db: ReturnType<typeof test_database>;
beforeEach(() => {
  digest.fail = false;
  db = test_database();
  db.clock.set(T0);
});

const marker = (table: string, id: string, deleted_at = iso(T0 - 1000), deleted_by = 'autre'): Tombstone => ({
  table,
  id,
  deleted_at,
  deleted_by,
});
const journal = () => db.journal.orderBy('horodatage').toArray();

/** Everything a store operation may write, to compare before and after a failure. */
async function snapshot() {
  const tables: Record<string, unknown[]> = {};
  for (const m of MODULES) tables[m.table] = await db.module_table(m.table).toArray();
  return { tables, meta: await db.meta.toArray(), parametres: await db.parametres.toArray(), journal: await journal() };
}

describe('database', () => {
  it('is named after the package identifier and declares the tables', () => {
    expect(database_name()).toBe('talvek_com_talvek_foyora');
    expect(database_name('a.b-c_d')).toBe('talvek_a_b_c_d');
    expect(db.name).toBe('talvek_com_talvek_foyora');
    expect(database_schema()).toEqual({
      comptes: 'id, identifiant, role, actif',
      parametres: 'cle',
      journal: 'id, horodatage, action, cible',
      meta: 'cle',
      formation: 'id, apprenant_id, module_id, etat',
      enfants_pensionnaires_orphelinat: 'id, cree_le, est_exemple, est_formation, num_dossier, nom_enfant, tranche_dortoir, age_enfant',
      scolarite_apprentissage_orphelinat: 'id, cree_le, est_exemple, est_formation, ref_scolarite, date_rentree, enfant_ecole, cycle_formation',
      economat_vivres_dons_nature: 'id, cree_le, est_exemple, est_formation, num_bon_economat, date_mouvement, designation_denree, categorie_stock',
      personnel_gardes_benevoles_orphelinat: 'id, cree_le, est_exemple, est_formation, code_planning, nom_intervenant, poste_service, date_periode',
      dons_parrainages_caisse_orphelinat: 'id, cree_le, est_exemple, est_formation, num_recu_don, date_don, bienfaiteur_parrain, type_ressource',
    });
  });
});

describe('upsert_record', () => {
  it('creates version 1 with a new id and operation and journals CREATION', async () => {
    const r = await upsert_record(db, ENFANTS, { nom_enfant: 'Prisca', est_exemple: false }, 'directrice');
    expect(r.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(r.op_uuid).toMatch(/^[0-9a-f-]{36}$/);
    expect(r).toMatchObject({ version_enregistrement: 1, cree_le: iso(T0), modifie_le: iso(T0), est_formation: false });
    expect(await db.module_table(ENFANTS).get(r.id)).toEqual(r);
    expect(await journal()).toMatchObject([
      { utilisateur: 'directrice', action: 'CREATION', cible: `${ENFANTS}:${r.id}`, details: 'version=1' },
    ]);
  });

  it('adds 1 to the version at each new operation and keeps cree_le and stored keys', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'A', importe: 'x' }, 'u');
    db.clock.advance(60_000);
    const r = await upsert_record(
      db,
      ENFANTS,
      { id: 'e1', op_uuid: 'op2', nom_enfant: 'B', cree_le: '1999-01-01T00:00:00.000Z', version_enregistrement: 40 },
      'u',
    );
    expect(r).toMatchObject({ version_enregistrement: 2, cree_le: iso(T0), modifie_le: iso(T0 + 60_000), importe: 'x', nom_enfant: 'B' });
    expect((await journal()).map((e) => [e.action, e.details])).toEqual([
      ['CREATION', 'version=1'],
      ['MODIFICATION', 'version=2'],
    ]);
  });

  it('names each version by the account that wrote it, whatever the record claimed', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'A', modifie_par: 'directrice' }, 'awa');
    expect(await db.module_table(ENFANTS).get('e1')).toMatchObject({ modifie_par: 'awa' });
    // The owner's form carries the stored record's keys back: its save is the owner's own.
    const r = await upsert_record(db, ENFANTS, { ...(await db.module_table(ENFANTS).get('e1')), op_uuid: 'op2', nom_enfant: 'B' }, 'directrice');
    expect(r).toMatchObject({ modifie_par: 'directrice', version_enregistrement: 2 });
  });

  it('takes the version the team server gives a member\'s change, up to the ceiling where it stays', async () => {
    const MAX = Number.MAX_SAFE_INTEGER;
    const cases: [unknown, number][] = [
      [undefined, 1],
      [0, 1],
      [5, 6],
      [MAX - 1, MAX],
      [MAX, MAX],
      [MAX + 1, MAX],
      ['5', 2],
      [2.5, 2],
      [-3, 2],
      [null, 2],
    ];
    for (const [stocke, attendue] of cases) {
      expect(next_version(stocke === undefined ? undefined : { version_enregistrement: stocke }), String(stocke)).toBe(attendue);
    }
    expect(next_version({})).toBe(2);
    // A record stored at the ceiling is saved again, at the ceiling.
    await db.module_table(ENFANTS).put({ id: 'e1', op_uuid: 'op1', version_enregistrement: MAX } as never);
    const r = await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op2', nom_enfant: 'B' }, 'u');
    expect(r.version_enregistrement).toBe(MAX);
  });

  it('writes nothing when an operation is replayed', async () => {
    const premier = await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'A' }, 'u');
    db.clock.advance(60_000);
    const avant = await snapshot();
    const rejoue = await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'Autre' }, 'u');
    expect(rejoue).toEqual(premier);
    expect(await snapshot()).toEqual(avant);
  });

  it('counts two overlapping saves of one record', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1' }, 'u');
    await Promise.all([
      upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op2' }, 'u'),
      upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op3' }, 'collab_wifi'),
    ]);
    expect((await db.module_table(ENFANTS).get('e1'))?.version_enregistrement).toBe(3);
    expect(await verify_journal_chain(db)).toEqual({ intact: true, total: 3 });
  });

  it('saves training records without journal or marker change', async () => {
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: [marker(ENFANTS, 'f1')] });
    const r = await upsert_record(db, ENFANTS, { id: 'f1', nom_enfant: 'Essai' }, 'u', true);
    expect(r).toMatchObject({ est_formation: true, version_enregistrement: 1 });
    expect(await journal()).toEqual([]);
    expect(await read_tombstones(db)).toEqual([marker(ENFANTS, 'f1')]);
  });

  it('removes the marker of the saved id only', async () => {
    const autres = [marker(ENFANTS, 'a'), marker(DONS, 'e1'), marker(ENFANTS, 'b')];
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: [autres[0], marker(ENFANTS, 'e1'), autres[1], autres[2]] });
    await upsert_record(db, ENFANTS, { id: 'e1' }, 'u');
    expect(await read_tombstones(db)).toEqual(autres);
  });

  it('changes neither table, markers nor journal when the chain hash fails', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'A' }, 'u');
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: [marker(ENFANTS, 'e2'), marker(ENFANTS, 'e1')] });
    const avant = await snapshot();
    digest.fail = true;
    await expect(upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op2', nom_enfant: 'B' }, 'u')).rejects.toThrow();
    await expect(upsert_record(db, ENFANTS, { id: 'e2', nom_enfant: 'C' }, 'u')).rejects.toThrow();
    expect(await snapshot()).toEqual(avant);
  });
});

describe('upsert_record over an expected base', () => {
  // The owner opens the record at version 1; `since` is what happens before the save.
  const ouvert = async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'Ama' }, 'directrice');
    db.clock.advance(1000);
  };
  it.each([
    {
      cas: 'an unchanged record is saved, with one journal entry',
      since: async () => undefined,
      base: 1,
      attendu: { etat: 'enregistre', record: { nom_enfant: 'Ama K.', version_enregistrement: 2 } },
      stocke: { nom_enfant: 'Ama K.', version_enregistrement: 2 },
      entrees: ['CREATION', 'MODIFICATION'],
    },
    {
      cas: "a member's change since comes back with its author, written over by nothing",
      since: () => upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op2', nom_enfant: 'Ama Kouadio' }, 'aline'),
      base: 1,
      attendu: { etat: 'modifiee', stocke: { nom_enfant: 'Ama Kouadio', version_enregistrement: 2 }, auteur: 'aline' },
      stocke: { nom_enfant: 'Ama Kouadio', version_enregistrement: 2 },
      entrees: ['CREATION', 'MODIFICATION'],
    },
    {
      cas: 'a deletion since comes back with its marker, and the record stays deleted',
      since: () => delete_records(db, ENFANTS, ['e1'], 'aline'),
      base: 1,
      attendu: { etat: 'supprimee', marqueur: { table: ENFANTS, id: 'e1', deleted_by: 'aline' } },
      stocke: undefined,
      entrees: ['CREATION', 'SUPPRESSION_GROUPEE'],
    },
    {
      cas: 'a deleted record is brought back only while it is still deleted, above the version it was deleted at',
      since: () => delete_records(db, ENFANTS, ['e1'], 'aline'),
      base: 'absente' as const,
      attendu: { etat: 'enregistre', record: { nom_enfant: 'Ama K.', version_enregistrement: 2 } },
      stocke: { nom_enfant: 'Ama K.' },
      entrees: ['CREATION', 'SUPPRESSION_GROUPEE', 'CREATION'],
    },
    {
      cas: 'a record expected deleted that is stored again is not written over',
      since: async () => undefined,
      base: 'absente' as const,
      attendu: { etat: 'modifiee', stocke: { nom_enfant: 'Ama', version_enregistrement: 1 }, auteur: 'directrice' },
      stocke: { nom_enfant: 'Ama', version_enregistrement: 1 },
      entrees: ['CREATION'],
    },
  ])('$cas', async ({ since, base, attendu, stocke, entrees }) => {
    await ouvert();
    await since();
    const r = await upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Ama K.' }, 'directrice', false, base);
    expect(r).toMatchObject(attendu);
    const apres = await db.module_table(ENFANTS).get('e1');
    if (stocke === undefined) expect(apres).toBeUndefined();
    else expect(apres).toMatchObject(stocke);
    expect((await journal()).map((e) => e.action)).toEqual(entrees);
    expect(await verify_journal_chain(db)).toMatchObject({ intact: true });
    // Brought back, the record loses its marker; refused, the marker stays.
    expect((await read_tombstones(db)).length).toBe(entrees.includes('SUPPRESSION_GROUPEE') && attendu.etat !== 'enregistre' ? 1 : 0);
  });

  it('lets one of two saves over the same base through and refuses the other', async () => {
    await ouvert();
    const r = await Promise.all([
      upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Poste' }, 'directrice', false, 1),
      upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Autre onglet' }, 'directrice', false, 1),
    ]);
    expect(r.map((x) => x.etat).sort()).toEqual(['enregistre', 'modifiee']);
    const gagnant = r.find((x) => x.etat === 'enregistre')!;
    expect(await db.module_table(ENFANTS).get('e1')).toEqual(gagnant.etat === 'enregistre' && gagnant.record);
    expect((await journal()).map((e) => e.action)).toEqual(['CREATION', 'MODIFICATION']);
  });

  it('names no author when no journal entry gives the stored version', async () => {
    await ouvert();
    await db.module_table(ENFANTS).put({ ...(await db.module_table(ENFANTS).get('e1'))!, version_enregistrement: 5, nom_enfant: 'Paquet' });
    const r = await upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Ama K.' }, 'directrice', false, 1);
    expect(r).toEqual({ etat: 'modifiee', stocke: expect.objectContaining({ version_enregistrement: 5 }) });
  });
});

describe('writes outside the module tables', () => {
  it.each(['comptes', 'journal', 'meta', 'parametres', 'formation', 'inconnue'])('are refused for %s', async (table) => {
    await upsert_record(db, ENFANTS, { id: 'e1' }, 'u');
    const avant = await snapshot();
    const comptes = await db.comptes.toArray();
    await expect(upsert_record(db, table, { id: 'x', role: 'proprietaire', cle: 'x' }, 'collab')).rejects.toThrow(
      `Table de fiches inconnue : ${table}`,
    );
    await expect(delete_records(db, table, [avant.journal[0].id, 'structure'], 'collab')).rejects.toThrow();
    expect(await snapshot()).toEqual(avant);
    expect(await db.comptes.toArray()).toEqual(comptes);
  });
});

describe('delete_records', () => {
  it('returns 0 for an empty list and journals nothing', async () => {
    expect(await delete_records(db, ENFANTS, [], 'u')).toBe(0);
    expect(await snapshot()).toMatchObject({ meta: [], journal: [] });
  });

  it('deletes, marks every given id with one time and journals the count', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1' }, 'u');
    db.clock.advance(5000);
    expect(await delete_records(db, ENFANTS, ['e1', 'absent'], 'gestion')).toBe(2);
    expect(await db.module_table(ENFANTS).count()).toBe(0);
    // The stored record's marker keeps the version it was deleted at.
    expect(await read_tombstones(db)).toEqual([
      { table: ENFANTS, id: 'e1', deleted_at: iso(T0 + 5000), deleted_by: 'gestion', version_enregistrement: 1 },
      { table: ENFANTS, id: 'absent', deleted_at: iso(T0 + 5000), deleted_by: 'gestion' },
    ]);
    expect((await journal()).at(-1)).toMatchObject({ utilisateur: 'gestion', action: 'SUPPRESSION_GROUPEE', cible: ENFANTS, details: 'nb=2' });
  });

  it('also marks and journals deletions in training mode', async () => {
    await upsert_record(db, ENFANTS, { id: 'f1' }, 'u', true);
    expect(await delete_records(db, ENFANTS, ['f1'], 'u')).toBe(1);
    expect((await read_tombstones(db)).map((m) => m.id)).toEqual(['f1']);
    expect((await journal()).map((e) => e.details)).toEqual(['nb=1']);
  });

  it('drops no marker to make room for others, and a deletion again updates its marker in place', async () => {
    const stockes = Array.from({ length: 2000 }, (_, i) => marker(ENFANTS, `m${i}`));
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: stockes });
    await delete_records(db, ENFANTS, ['nouveau'], 'u');
    let liste = await read_tombstones(db);
    expect(liste).toHaveLength(2001);
    expect([liste[0].id, liste.at(-1)!.id]).toEqual(['m0', 'nouveau']);
    db.clock.advance(1000);
    await delete_records(db, ENFANTS, ['m1', 'encore'], 'u');
    liste = await read_tombstones(db);
    expect(liste).toHaveLength(2002);
    expect(liste[1]).toEqual({ table: ENFANTS, id: 'm1', deleted_at: iso(T0 + 1000), deleted_by: 'u' });
    expect([liste[0].id, liste.at(-1)!.id]).toEqual(['m0', 'encore']);
  });

  it('changes neither table, markers nor journal when the chain hash fails', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1' }, 'u');
    await upsert_record(db, ENFANTS, { id: 'e2' }, 'u');
    await delete_records(db, DONS, ['x'], 'u');
    const avant = await snapshot();
    digest.fail = true;
    await expect(delete_records(db, ENFANTS, ['e1', 'e2'], 'u')).rejects.toThrow();
    expect(await snapshot()).toEqual(avant);
  });
});

describe('delete_records over the versions shown', () => {
  // e1 and e2 are on screen at version 1 when the deletion is asked for.
  const montres = () => new Map<string, number | 'absente'>([['e1', 1], ['e2', 1]]);
  beforeEach(async () => {
    await upsert_record(db, ENFANTS, { id: 'e1', op_uuid: 'op1', nom_enfant: 'Ama' }, 'directrice');
    await upsert_record(db, ENFANTS, { id: 'e2', op_uuid: 'op2', nom_enfant: 'Kofi' }, 'directrice');
    db.clock.advance(1000);
  });
  const ids = async () => (await db.module_table(ENFANTS).toArray()).map((r) => r.id);

  it.each([
    {
      cas: 'unchanged records are deleted as before: markers with their versions, one journal entry',
      since: async () => undefined,
      attendu: { etat: 'supprime', supprimes: ['e1', 'e2'], absents: [] },
      restants: [],
      marques: ['e1@1', 'e2@1'],
      entrees: ['nb=2'],
    },
    {
      cas: "a member's edit since refuses the whole deletion, naming the member and giving the new values",
      since: () => upsert_record(db, ENFANTS, { id: 'e2', op_uuid: 'op3', nom_enfant: 'Kofi Mensah' }, 'aline'),
      attendu: { etat: 'modifiee', changes: [{ stocke: { id: 'e2', nom_enfant: 'Kofi Mensah', version_enregistrement: 2 }, auteur: 'aline' }], absents: [] },
      restants: ['e1', 'e2'],
      marques: [],
      entrees: [],
    },
    {
      cas: 'a record gone since is neither counted, marked again nor journalled',
      since: () => delete_records(db, ENFANTS, ['e2'], 'aline'),
      attendu: { etat: 'supprime', supprimes: ['e1'], absents: ['e2'] },
      restants: [],
      marques: ['e2@1', 'e1@1'],
      entrees: ['nb=1', 'nb=1'],
    },
    {
      cas: 'records all gone since delete nothing and journal nothing',
      since: () => delete_records(db, ENFANTS, ['e1', 'e2'], 'aline'),
      attendu: { etat: 'supprime', supprimes: [], absents: ['e1', 'e2'] },
      restants: [],
      marques: ['e1@1', 'e2@1'],
      entrees: ['nb=2'],
    },
  ])('$cas', async ({ since, attendu, restants, marques, entrees }) => {
    await since();
    const marquesAvant = (await read_tombstones(db)).map((m) => m.deleted_by);
    expect(await delete_records(db, ENFANTS, ['e1', 'e2'], 'directrice', montres())).toMatchObject(attendu);
    expect(await ids()).toEqual(restants);
    const liste = await read_tombstones(db);
    expect(liste.map((m) => `${m.id}@${m.version_enregistrement}`)).toEqual(marques);
    // A marker already there keeps whom it names.
    expect(liste.slice(0, marquesAvant.length).map((m) => m.deleted_by)).toEqual(marquesAvant);
    expect((await journal()).filter((e) => e.action === 'SUPPRESSION_GROUPEE').map((e) => e.details)).toEqual(entrees);
    expect(await verify_journal_chain(db)).toMatchObject({ intact: true });
  });

  it('takes a record shown as absent only while it is still absent', async () => {
    const r = await delete_records(db, ENFANTS, ['e1', 'e3'], 'directrice', new Map([['e1', 'absente' as const]]));
    expect(r).toMatchObject({ etat: 'modifiee', changes: [{ stocke: { id: 'e1' } }], absents: ['e3'] });
    expect(await ids()).toEqual(['e1', 'e2']);
  });

  it('lets either the deletion or a save over the same version through, never both', async () => {
    const [sauve, supprime] = await Promise.all([
      upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Autre onglet' }, 'directrice', false, 1),
      delete_records(db, ENFANTS, ['e1'], 'directrice', new Map([['e1', 1]])),
    ]);
    expect([sauve.etat, supprime.etat].sort()).toEqual(sauve.etat === 'enregistre' ? ['enregistre', 'modifiee'] : ['supprime', 'supprimee']);
    expect(await ids()).toEqual(sauve.etat === 'enregistre' ? ['e1', 'e2'] : ['e2']);
  });
});

describe('versions of a record brought back', () => {
  const a_la_version = async (id: string, n: number) => {
    for (let i = 0; i < n; i++) await upsert_record(db, ENFANTS, { id, nom_enfant: `v${i + 1}` }, 'directrice');
  };

  it.each([
    ['a checked save that restores it', () => upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Restaurée' }, 'directrice', false, 'absente')],
    ['a plain save of the same id', () => upsert_record(db, ENFANTS, { id: 'e1', nom_enfant: 'Restaurée' }, 'directrice')],
  ])('go on above the version it was deleted at after %s, and its marker goes', async (_cas, restaurer) => {
    await a_la_version('e1', 3);
    await delete_records(db, ENFANTS, ['e1'], 'aline');
    await restaurer();
    expect(await db.module_table(ENFANTS).get('e1')).toMatchObject({ nom_enfant: 'Restaurée', version_enregistrement: 4 });
    expect(await read_tombstones(db)).toEqual([]);
    expect((await journal()).at(-1)).toMatchObject({ action: 'CREATION', details: 'version=4' });
  });

  it('keep the highest version a marker gave when another marker of the record comes', async () => {
    await a_la_version('e1', 5);
    await delete_records(db, ENFANTS, ['e1'], 'directrice');
    await merge_tombstones(db, [marker(ENFANTS, 'e1', iso(T0 + 9000), 'paquet')]);
    expect(await read_tombstones(db)).toEqual([{ ...marker(ENFANTS, 'e1', iso(T0 + 9000), 'paquet'), version_enregistrement: 5 }]);
  });

  it("keep on a package's marker the version the record it deleted here had", async () => {
    await a_la_version('e1', 4);
    await apply_remote_tombstones(db, [{ ...marker(ENFANTS, 'e1'), version_enregistrement: 2 }, marker(ENFANTS, 'absent')], 'directrice');
    expect((await read_tombstones(db)).map((m) => m.version_enregistrement)).toEqual([4, undefined]);
  });

  it('go on above an example edited, deleted, then loaded again', async () => {
    await load_sample_records(db, 'u');
    await upsert_record(db, ENFANTS, { id: 'ex-module1-1', nom_enfant: 'Modifié' }, 'u');
    await delete_records(db, ENFANTS, ['ex-module1-1'], 'u');
    expect(await load_sample_records(db, 'u')).toBe(1);
    expect(await db.module_table(ENFANTS).get('ex-module1-1')).toMatchObject({ version_enregistrement: 3, est_exemple: true });
  });
});

describe('merge and remote markers', () => {
  it('merges in place, appends new keys and skips markers that cannot be keyed', async () => {
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: [marker(ENFANTS, 'a'), marker(ENFANTS, 'b')] });
    const plus_recent = marker(ENFANTS, 'a', iso(T0), 'moi');
    const liste = await merge_tombstones(db, [null, 7, { table: 1, id: 'x' }, plus_recent, marker('inconnue', 'z')]);
    expect(liste).toEqual([plus_recent, marker(ENFANTS, 'b'), marker('inconnue', 'z')]);
    expect(await read_tombstones(db)).toEqual(liste);
  });

  it('reads a missing or broken list as empty', async () => {
    expect(await read_tombstones(db)).toEqual([]);
    await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: 'corrompu' });
    expect(await read_tombstones(db)).toEqual([]);
  });

  it('deletes existing records of module tables only and keeps every keyable marker', async () => {
    await upsert_record(db, ENFANTS, { id: 'e1' }, 'u');
    await upsert_record(db, DONS, { id: 'd1' }, 'u');
    await db.comptes.put({ id: 'e1' } as never);
    const marqueurs = [
      marker(ENFANTS, 'e1'),
      marker('comptes', 'e1'),
      marker(DONS, ''),
      marker(DONS, 'absent'),
      'texte',
      { table: DONS, id: 42 },
      null,
    ];
    expect(await apply_remote_tombstones(db, marqueurs, 'collab')).toBe(1);
    expect(await db.module_table(ENFANTS).count()).toBe(0);
    expect(await db.module_table(DONS).count()).toBe(1);
    expect(await db.comptes.count()).toBe(1);
    expect((await read_tombstones(db)).map((m) => `${m.table}|${m.id}`)).toEqual([
      `${ENFANTS}|e1`,
      'comptes|e1',
      `${DONS}|`,
      `${DONS}|absent`,
    ]);
    expect((await journal()).at(-1)).toMatchObject({ utilisateur: 'collab', action: 'SYNC_TOMBSTONES', cible: 'sync_locale', details: 'nb=1' });
  });

  it('journals nothing when no record went', async () => {
    expect(await apply_remote_tombstones(db, [], 'u')).toBe(0);
    expect(await apply_remote_tombstones(db, [marker(ENFANTS, 'absent')], 'u')).toBe(0);
    expect(await journal()).toEqual([]);
    expect(await read_tombstones(db)).toHaveLength(1);
  });
});

describe('examples', () => {
  it('loads 15 examples once, computed, and journals both loads', async () => {
    expect(await load_sample_records(db, 'u')).toBe(15);
    expect(await load_sample_records(db, 'u')).toBe(0);
    expect((await journal()).map((e) => [e.action, e.cible, e.details])).toEqual([
      ['GENERATION_EXEMPLES', 'tous_modules', 'nb=15'],
      ['GENERATION_EXEMPLES', 'tous_modules', 'nb=0'],
    ]);
    const dons = await db.module_table(DONS).toArray();
    expect(dons.map((r) => [r.id, r.reste_a_payer])).toEqual([
      ['ex-module5-1', 0],
      ['ex-module5-2', 150000],
      ['ex-module5-3', 0],
    ]);
    expect(dons[1]).toMatchObject({
      op_uuid: 'op-ex-module5-2',
      version_enregistrement: 1,
      cree_le: iso(T0),
      modifie_le: iso(T0),
      est_exemple: true,
      est_formation: false,
    });
  });

  it('drops the markers of the examples it writes again', async () => {
    await load_sample_records(db, 'u');
    await delete_records(db, ENFANTS, ['ex-module1-1'], 'u');
    await merge_tombstones(db, [marker(DONS, 'ex-module5-2'), marker(DONS, 'autre')]);
    expect(await load_sample_records(db, 'u')).toBe(1);
    expect(await read_tombstones(db)).toEqual([marker(DONS, 'ex-module5-2'), marker(DONS, 'autre')]);
  });

  it('erases only records flagged exactly true, without markers', async () => {
    await load_sample_records(db, 'u');
    await upsert_record(db, ENFANTS, { id: 'e1', est_exemple: false }, 'u');
    await db.module_table(ENFANTS).put({ ...(await db.module_table(ENFANTS).get('e1'))!, id: 'e2', est_exemple: 'true' as never });
    expect(await erase_sample_records(db, 'u')).toBe(15);
    expect((await db.module_table(ENFANTS).toArray()).map((r) => r.id)).toEqual(['e1', 'e2']);
    expect(await read_tombstones(db)).toEqual([]);
    expect((await journal()).at(-1)).toMatchObject({ action: 'EFFACEMENT_EXEMPLES', cible: 'tous_modules', details: 'nb=15' });
    expect(await erase_sample_records(db, 'u')).toBe(0);
  });

  it('never erases a record for its flag alone, nor an example edited since', async () => {
    await load_sample_records(db, 'u');
    const reelle = await upsert_record(db, ENFANTS, { id: 'b7c1d2e3-reelle', nom_enfant: 'Ama', est_exemple: false }, 'u');
    // Flagged by a synchronised or imported copy: still a real record.
    await db.module_table(ENFANTS).put({ ...reelle, est_exemple: true });
    await db.module_table(DONS).put({ ...(await db.module_table(DONS).get('ex-module5-3'))!, id: 'ex-module5-9' });
    await upsert_record(db, ENFANTS, { id: 'ex-module1-2', est_exemple: false }, 'u');
    expect(await erase_sample_records(db, 'u')).toBe(14);
    expect((await db.module_table(ENFANTS).toArray()).map((r) => r.id).sort()).toEqual(['b7c1d2e3-reelle', 'ex-module1-2']);
    expect((await db.module_table(DONS).toArray()).map((r) => r.id)).toEqual(['ex-module5-9']);
  });
});

describe('restore_backup_payload', () => {
  beforeEach(async () => {
    await load_sample_records(db, 'u');
    await write_structure_settings(db, { ...default_structure_settings(), nomOrganisme: 'Avant' });
  });

  it('replaces the tables the payload holds and leaves the others, counting no training row', async () => {
    const autres_avant = await db.module_table(ENFANTS).toArray();
    await merge_tombstones(db, [marker(DONS, 'r1'), marker(ENFANTS, 'z')]);
    const rows = [
      { id: 'r1', op_uuid: 'o1', version_enregistrement: 4, est_formation: true },
      { id: 'r2', op_uuid: 'o2', version_enregistrement: 1 },
    ];
    const r = await restore_backup_payload(db, { application: 'x', [DONS]: rows, [ENFANTS]: 'pas une liste' }, 'u');
    expect(r).toEqual({ tablesRestaurees: 1, lignesRestaurees: 1, structure: null, raccourcis: [] });
    expect(await db.module_table(DONS).toArray()).toEqual(rows);
    expect(await db.module_table(ENFANTS).toArray()).toEqual(autres_avant);
    expect((await read_structure_settings(db)).nomOrganisme).toBe('Avant');
    expect(await read_tombstones(db)).toEqual([marker(ENFANTS, 'z')]);
    expect((await journal()).at(-1)).toMatchObject({ action: 'RESTAURATION_SAUVEGARDE', cible: 'base_locale', details: 'tables=1;lignes=1' });
  });

  it('replaces the settings with the payload structure, laid over the defaults', async () => {
    const structure = { ...default_structure_settings(), nomOrganisme: 'Après' };
    const r = await restore_backup_payload(db, { structure: { nomOrganisme: 'Après' }, [ENFANTS]: [] }, 'u');
    expect(r).toEqual({ tablesRestaurees: 1, lignesRestaurees: 0, structure, raccourcis: [] });
    expect(await db.parametres.get('structure')).toEqual({ cle: 'structure', valeur: structure });
    expect(await db.module_table(ENFANTS).count()).toBe(0);
  });

  it('stores the settings cut to their lengths and without the keys they do not have', async () => {
    const r = await restore_backup_payload(
      db,
      { structure: { nomOrganisme: 'N'.repeat(1_000_000), villeSignature: 'Dolisie', cle_inconnue: 'x'.repeat(1000) } },
      'u',
    );
    expect(r.raccourcis).toEqual(['nomOrganisme']);
    const stocke = (await db.parametres.get('structure'))?.valeur as Record<string, unknown>;
    expect(stocke).toEqual({ ...default_structure_settings(), nomOrganisme: 'N'.repeat(STRUCTURE_TEXT_LIMITS.nomOrganisme), villeSignature: 'Dolisie' });
    expect(r.structure).toEqual(stocke);
  });

  it.each<[string, unknown]>([
    ['a row without id', { op_uuid: 'sans id' }],
    ['a row that is not an object', 'ligne'],
    ['a null row', null],
  ])('changes nothing when one table holds %s', async (_, mauvaise) => {
    const avant = await snapshot();
    const payload = {
      structure: { nomOrganisme: 'Après' },
      [ENFANTS]: [{ id: 'n1' }],
      [DONS]: [{ id: 'n2' }, mauvaise],
    };
    await expect(restore_backup_payload(db, payload, 'u')).rejects.toThrow();
    expect(await snapshot()).toEqual(avant);
  });
});
