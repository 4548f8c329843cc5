import { describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import type { ModuleRecord } from '../storage/db';
import { delete_records, upsert_record } from '../storage/records';
import { test_database, test_database_from_first_version } from '../storage/testing';
import { send_team_mutation } from './client';
import { conflict_versions, local_op_of, owner_conflict_store, read_owner_conflicts } from './conflict_store';
import { conflict_heading } from './conflict_rows';
import { ConflictList, type SyncConflict } from './conflicts';
import { arrived_since, resolve_owner_conflict, resolved_message } from './owner_choices';
import { read_tombstones, TOMBSTONES_META_KEY } from '../storage/tombstones';
import { FakeOwnerServer, install_fetch, resolved } from './testing';
import type { Invitation } from './invitations';
import { build_team_snapshot } from './snapshot';
import { merge_pulled_accounts, merge_pulled_invitations, OwnerSync, owner_conflict_for, PENDING_PULL_META_KEY, RECEIVED_OPERATIONS_KEPT, type OwnerSyncDeps } from './sync_owner';
import { default_structure_settings } from '../storage/settings';

const TABLE = 'enfants_pensionnaires_orphelinat';
const compte = (o: Partial<Account>): Account =>
  ({ id: 'm1', identifiant: 'awa', nom_affiche: 'awa', nom_complet: 'Awa', role: 'operateur', sel_hex: 's0', pin_hash_hex: 'p0', actif: true, premier_acces: true, cree_le: 'x', ...o }) as Account;

describe('merge_pulled_accounts', () => {
  it('takes only salts, hashes, first access and reconnect secret; a withdrawal made here stays', () => {
    const locaux = [compte({ actif: false, role: 'gestionnaire', reconnect_secret: '' }), compte({ id: 'm2', identifiant: 'ali' })];
    const recus = [
      { ...locaux[0], actif: true, role: 'lecteur', sel_hex: 's1', pin_hash_hex: 'p1', mot_de_passe_hash_hex: 'h1', premier_acces: false, reconnect_secret: 'r1' },
      { id: 'inconnu', identifiant: 'zz', actif: true },
      'pas un compte',
    ];
    expect(merge_pulled_accounts(locaux, recus)).toEqual([
      { ...locaux[0], sel_hex: 's1', pin_hash_hex: 'p1', mot_de_passe_hash_hex: 'h1', premier_acces: false },
    ]);
  });

  it('gives the secret to an active member and reports nothing when nothing differs', () => {
    const l = compte({});
    expect(merge_pulled_accounts([l], [{ ...l, reconnect_secret: 'r9' }])).toEqual([{ ...l, reconnect_secret: 'r9' }]);
    expect(merge_pulled_accounts([l], [{ ...l }])).toEqual([]);
  });
});

describe('merge_pulled_invitations', () => {
  it('takes statuses by code and keeps invitations made here meanwhile', () => {
    const inv = (code: string, statut: string) => ({ code, statut, collaborateur_id: 'm1' }) as Invitation;
    const locales = [inv('333333', 'active'), inv('222222', 'active'), inv('111111', 'active')];
    expect(merge_pulled_invitations(locales, [inv('222222', 'consommee'), inv('111111', 'active'), inv('999999', 'reservee')])).toEqual([
      inv('333333', 'active'),
      inv('222222', 'consommee'),
      inv('111111', 'active'),
    ]);
    expect(merge_pulled_invitations(locales, [])).toEqual(locales);
  });
});

describe('owner_conflict_for', () => {
  const stocke = { id: 'e1', op_uuid: 'local', version_enregistrement: 4, modifie_le: '2026-12-14T10:00:00.000Z' } as ModuleRecord;
  const marqueur = { table: TABLE, id: 'e1', deleted_at: '2026-12-14T10:00:00.000Z', deleted_by: 'patron' };
  it.each([
    ['newer pulled version', stocke, { id: 'e1', op_uuid: 'c', version_enregistrement: 5 }, undefined, false],
    ['same version, other operation', stocke, { id: 'e1', op_uuid: 'c', version_enregistrement: 4 }, undefined, true],
    ['older pulled version', stocke, { id: 'e1', op_uuid: 'c', version_enregistrement: 3 }, undefined, true],
    ['replay of the stored operation', stocke, { id: 'e1', op_uuid: 'local', version_enregistrement: 4 }, undefined, false],
    ['deleted here after the pulled edit', undefined, { id: 'e1', op_uuid: 'c', version_enregistrement: 5, modifie_le: '2026-12-14T09:59:59.000Z' }, marqueur, true],
    // The server dates an edit when it receives it: a stale offline edit looks newer than the deletion.
    ['deleted here before the pulled edit was received', undefined, { id: 'e1', op_uuid: 'c', version_enregistrement: 5, modifie_le: '2026-12-14T10:00:01.000Z' }, marqueur, true],
    ['new record', undefined, { id: 'e9', op_uuid: 'c', version_enregistrement: 1 }, undefined, false],
  ])('%s', (_n, s, recu, m, conflit) => {
    expect(owner_conflict_for(TABLE, s, recu, m) !== null).toBe(conflit);
  });

  it.each<[string, ModuleRecord | undefined, { ouvert?: boolean; decision_proprietaire?: boolean }, boolean]>([
    ['held back by the server for the owner, the record held here at a lower version', stocke, { decision_proprietaire: true }, true],
    ['the record held here at a lower version, its conflict open', stocke, { ouvert: true }, true],
    ['deleted here without a marker, its deletion conflict open', undefined, { ouvert: true }, true],
    ['the record held here at a lower version', stocke, {}, false],
  ])('a newer pulled version, %s', (_n, s, quoi, conflit) => {
    const recu = { id: 'e1', op_uuid: 'c', version_enregistrement: 9 };
    const ouvert = quoi.ouvert ? { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: {}, source: 'wifi' as const, suppression_locale: s ? undefined : marqueur } : undefined;
    const version = { auteur: 'awa', record: recu, recu_le: '' };
    const c = owner_conflict_for(TABLE, s, recu, undefined, { version, ouvert, decision_proprietaire: quoi.decision_proprietaire });
    expect(c !== null).toBe(conflit);
    if (c) expect({ ...c }).toEqual({ id: 'e1', table: TABLE, source: 'wifi', local: s ?? { id: 'e1' }, distant: recu, auteur: 'awa', versions: [version], ...(s ? {} : { suppression_locale: marqueur }) });
  });
});

function owner_setup(pulls: unknown[]) {
  const db = test_database();
  const conflits = new ConflictList();
  const pushed: string[] = [];
  const confirmed: string[][] = [];
  const seen = { comptes: null as Account[] | null, invitations: null as Invitation[] | null, status: {} as Record<string, unknown>, changed: 0 };
  let failOnce = false;
  const owner = new OwnerSync({
    db,
    conflits,
    status: () => ({ actif: true }),
    shown: () => ({ structure: default_structure_settings(), invitations: [] }),
    on_status: (p) => Object.assign(seen.status, p),
    on_accounts: (c) => (seen.comptes = c),
    on_invitations: (l) => (seen.invitations = l),
    on_records_changed: () => (seen.changed += 1),
    has_native: () => true,
    pull: async () => pulls.shift() ?? { mutations: [], sessions: [], revision: 1 },
    confirm: async (ops) => {
      confirmed.push([...ops]);
      return { ok: true, restantes: 0 };
    },
    push: async (t) => pushed.push(t),
    after_pull: () => {
      if (failOnce) {
        failOnce = false;
        throw new Error('coupure');
      }
    },
  });
  return { db, conflits, owner, pushed, confirmed, seen, failNext: () => (failOnce = true) };
}

/** The dependencies an owner was built with, which a test swaps midway. */
const deps_of = (owner: OwnerSync) => (owner as unknown as { deps: OwnerSyncDeps }).deps;

const upsert = (op: string, record: Record<string, unknown>, utilisateur?: string, table = TABLE) => ({ type: 'upsert', table, op_uuid: op, record, ...(utilisateur ? { utilisateur } : {}) });

describe('owner_pull_and_push', () => {
  it('stores a pulled record as no example, whatever flag came with it', async () => {
    const { db, owner } = owner_setup([
      { mutations: [upsert('op1', { id: 'e1', nom_enfant: 'Ama', op_uuid: 'op1', version_enregistrement: 2, est_exemple: true }, 'awa')], revision: 2 },
    ]);
    await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Ama', est_exemple: false }, 'patron');
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama', est_exemple: false, version_enregistrement: 2 });
  });

  it('applies pulled changes through the record store under the member, skips other tables, and pushes', async () => {
    const { db, owner, pushed, seen } = owner_setup([
      {
        mutations: [
          upsert('op1', { id: 'e1', nom_enfant: 'Ama', op_uuid: 'op1', version_enregistrement: 1, modifie_le: '2026-12-14T10:00:00.000Z' }, 'awa'),
          upsert('op2', { id: 'x', role: 'proprietaire' }, 'awa', 'comptes'),
          { type: 'delete', table: TABLE, op_uuid: 'op3', id: 'absent' },
        ],
        sessions: [{ token: 't' }],
        demandes: [],
        revision: 7,
        comptes_maj: null,
        invitations_maj: null,
      },
    ]);
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama', version_enregistrement: 1 });
    expect(await db.comptes.count()).toBe(0);
    const journal = await db.journal.orderBy('horodatage').toArray();
    // The deletion of a record this device never held leaves no trace.
    expect(journal.map((e) => [e.utilisateur, e.action])).toEqual([['awa', 'CREATION']]);
    expect(await read_tombstones(db)).toEqual([]);
    expect(seen.status).toEqual({ sessions: [{ token: 't' }], demandes: [], revision: 7 });
    expect(seen.changed).toBe(1);
    expect(JSON.parse(pushed[0]).tables[TABLE].map((r: { id: string }) => r.id)).toEqual(['e1']);
    expect(await db.meta.get(PENDING_PULL_META_KEY)).toBeUndefined();
  });

  it('a batch pulled by a run that fails is applied exactly once by the next run', async () => {
    const batch = { mutations: [upsert('op1', { id: 'e1', nom_enfant: 'Ama', op_uuid: 'op1', version_enregistrement: 1 }, 'awa'), { type: 'delete', table: TABLE, op_uuid: 'op2', id: 'z', utilisateur: 'awa', base_version: 1 }] };
    const { db, owner, pushed, failNext } = owner_setup([batch]);
    await upsert_record(db, TABLE, { id: 'z' }, 'patron');
    failNext();
    expect(await owner.owner_pull_and_push()).toBe(false);
    expect(pushed).toEqual([]);
    expect((await db.table(TABLE).toArray()).map((r) => r.id)).toEqual(['z']);
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect((await db.journal.toArray()).map((e) => [e.utilisateur, e.action]).sort()).toEqual([['awa', 'CREATION'], ['awa', 'SUPPRESSION_GROUPEE'], ['patron', 'CREATION']]);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ version_enregistrement: 1 });
  });

  it('a pulled edit older than a local one becomes a conflict kept with the data, instead of overwriting it', async () => {
    const { db, owner, conflits } = owner_setup([]);
    const local = await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Local' }, 'patron');
    await upsert_record(db, TABLE, { ...local, op_uuid: 'op-local-2', nom_enfant: 'Local 2' }, 'patron');
    deps_of(owner).pull = async () => ({ mutations: [upsert('opc', { id: 'e1', nom_enfant: 'Collab', op_uuid: 'opc', version_enregistrement: 2 }, 'awa')] });
    await owner.owner_pull_and_push();
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Local 2', version_enregistrement: 2 });
    expect(conflits.view).toMatchObject({ ouvert: true, items: [{ id: 'e1', source: 'wifi', auteur: 'awa', local: { nom_enfant: 'Local 2' }, distant: { nom_enfant: 'Collab' } }] });
    expect(await read_owner_conflicts(db)).toEqual(conflits.items);
    expect(await db.meta.get(PENDING_PULL_META_KEY)).toBeUndefined();
  });

  it('a stale edit of a record deleted here opens the deletion conflict, which outlasts a reload, whatever the times', async () => {
    const { db, owner, conflits } = owner_setup([]);
    const phone = new FakeOwnerServer();
    const avant = await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Ama' }, 'patron');
    phone.rows.set('e1', avant);
    // The owner deletes the record; a phone that never saw it saves its offline edit later.
    await delete_records(db, TABLE, ['e1'], 'patron');
    phone.rows.delete('e1');
    phone.deleted.add('e1');
    install_fetch(phone.handler);
    await send_team_mutation(phone.token, { op_uuid: 'op-stale', type: 'upsert', table: TABLE, record: { ...avant, op_uuid: 'op-stale', nom_enfant: 'Ama (téléphone)' }, base_version: 1, cree_le: '' });
    deps_of(owner).pull = async () => ({ mutations: phone.pulled.splice(0) });
    await owner.owner_pull_and_push();
    vi.unstubAllGlobals();
    expect(await db.table(TABLE).get('e1')).toBeUndefined();
    expect(conflits.items).toMatchObject([{ id: 'e1', suppression_locale: { deleted_by: 'patron' }, distant: { nom_enfant: 'Ama (téléphone)' } }]);

    // A reload: a new list reads the stored conflict back.
    const relu = new ConflictList();
    await relu.attach(owner_conflict_store(db));
    expect(relu.view).toMatchObject({ ouvert: true, items: [{ id: 'e1' }] });
    const fait = await resolve_owner_conflict(db, relu.items[0], 'distant', 'patron');
    expect(resolved_message(resolved(fait))).toBe('Conflit résolu sur « Fiche Enfant accueilli — e1 » (fiche restaurée avec la version de awa).');
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (téléphone)' });
    expect((await read_tombstones(db)).some((t) => t.id === 'e1')).toBe(false);
    expect(await read_owner_conflicts(db)).toEqual([]);
  });

  it('keeping the deletion writes nothing back and forgets the conflict', async () => {
    const { db, owner } = owner_setup([]);
    await delete_records(db, TABLE, ['e1'], 'patron');
    deps_of(owner).pull = async () => ({ mutations: [upsert('opc', { id: 'e1', nom_enfant: 'Collab', op_uuid: 'opc', version_enregistrement: 2, modifie_le: '2099-01-01T00:00:00.000Z' }, 'awa')] });
    await owner.owner_pull_and_push();
    const [c] = await read_owner_conflicts(db);
    await resolve_owner_conflict(db, c, 'local', 'patron');
    expect(await db.table(TABLE).get('e1')).toBeUndefined();
    expect((await read_tombstones(db)).map((t) => t.id)).toEqual(['e1']);
    expect(await read_owner_conflicts(db)).toEqual([]);
  });

  it('skips and reports a change that breaks the record rules, and applies the ones after it', async () => {
    const { db, owner } = owner_setup([]);
    await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Stocké' }, 'patron');
    await db.comptes.put(compte({ identifiant: 'awa', nom_complet: 'Awa Mabika' }));
    const refus: string[] = [];
    deps_of(owner).on_refused = (m: string) => refus.push(m);
    deps_of(owner).pull = async () => ({
      mutations: [
        upsert('op1', { id: 'e1', op_uuid: 'op1', version_enregistrement: 1e300, nom_enfant: 'Verrou' }, 'awa'),
        upsert('op2', { id: 'e2', op_uuid: 'op2', version_enregistrement: 1, cout_mensuel_charge: 1e308 }, 'awa'),
        upsert('op3', { id: 'e3', op_uuid: 'op3', version_enregistrement: 1, nom_enfant: { $ne: '' } }, 'awa'),
        upsert('op4', { id: 'e4', op_uuid: 'op4', version_enregistrement: 1, observations: 'x'.repeat(1_100_000) }, 'awa'),
        upsert('op5', { id: 'e5', op_uuid: 'op5', version_enregistrement: 1, nom_enfant: 'Ama' }, 'awa'),
      ],
    });
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Stocké', version_enregistrement: 1 });
    expect((await db.table(TABLE).toArray()).map((r) => r.id).sort()).toEqual(['e1', 'e5']);
    expect(refus).toEqual([
      'Modification de « Awa Mabika » refusée sur « Fiche Enfant accueilli — e1 » — Numéro de version de la fiche invalide.',
      'Modification de « Awa Mabika » refusée sur « Fiche Enfant accueilli — e2 » — Le champ « Budget mensuel estimé » ne peut pas dépasser 999\u00A0999\u00A0999\u00A0999\u00A0999.',
      'Modification de « Awa Mabika » refusée sur « Fiche Enfant accueilli — e3 » — Le champ « Nom et prénom de l\'enfant » contient une valeur non prise en charge.',
      'Modification de « Awa Mabika » refusée sur « Fiche Enfant accueilli — e4 » — Fiche trop volumineuse : réduisez les textes saisis.',
    ]);
    expect(await db.meta.get(PENDING_PULL_META_KEY)).toBeUndefined();
    expect((await db.journal.orderBy('horodatage').toArray()).map((e) => [e.utilisateur, e.action, e.cible])).toEqual([
      ['patron', 'CREATION', `${TABLE}:e1`],
      ['awa', 'CREATION', `${TABLE}:e5`],
    ]);
  });

  it('takes back the server accounts by the merge rule and keeps a withdrawal', async () => {
    const { db, owner, seen } = owner_setup([]);
    await db.comptes.put(compte({ actif: false }));
    deps_of(owner).pull = async () => ({ mutations: [], comptes_maj: [compte({ actif: true, sel_hex: 's1', pin_hash_hex: 'p1', premier_acces: false })], invitations_maj: [] });
    await owner.owner_pull_and_push();
    expect(await db.comptes.get('m1')).toMatchObject({ actif: false, sel_hex: 's1', pin_hash_hex: 'p1', premier_acces: false });
    expect(seen.comptes).toHaveLength(1);
  });

  it('sends an unchanged snapshot again only when the server moved on since it acknowledged it', async () => {
    const { db, owner, pushed } = owner_setup([]);
    let revision = 7;
    deps_of(owner).pull = async () => ({ mutations: [], revision });
    deps_of(owner).push = async (t: string) => {
      pushed.push(t);
      return { ok: true, revision };
    };
    await owner.owner_pull_and_push();
    await owner.owner_pull_and_push();
    expect(pushed).toHaveLength(1);
    revision = 8;
    await owner.owner_pull_and_push();
    expect(pushed).toHaveLength(2);
    await upsert_record(db, TABLE, { id: 'e5', nom_enfant: 'Nouvelle' }, 'patron');
    await owner.owner_pull_and_push();
    expect(pushed).toHaveLength(3);
    expect(JSON.parse(pushed[2]).tables[TABLE].map((r: { id: string }) => r.id)).toEqual(['e5']);
    deps_of(owner).push = async (t: string) => {
      pushed.push(t);
      return { ok: false };
    };
    revision = 9;
    await owner.owner_pull_and_push();
    await owner.owner_pull_and_push();
    expect(pushed).toHaveLength(5);
  });

  it('does not run without an active server or while a run is in progress', async () => {
    const { owner, pushed } = owner_setup([]);
    const a = owner.owner_pull_and_push();
    expect(await owner.owner_pull_and_push()).toBe(false);
    await a;
    expect(pushed).toHaveLength(1);
  });
});

describe('each pulled change taken in once, and forgotten by the server only once stored', () => {
  const fiche = (op: string, id: string, nom_enfant: string, version_enregistrement = 1) => upsert(op, { id, nom_enfant, op_uuid: op, version_enregistrement }, 'awa');
  const creations = async (db: ReturnType<typeof test_database>) =>
    (await db.journal.orderBy('horodatage').toArray()).filter((e) => e.utilisateur === 'awa').map((e) => [e.action, e.cible]);

  it.each<[string, unknown[][]]>([
    ['twice in one batch', [[fiche('op1', 'e1', 'Ama'), fiche('op1', 'e1', 'Ama')]]],
    ['again in the next pull, before it was applied', [[fiche('op1', 'e1', 'Ama')], [fiche('op1', 'e1', 'Ama')]]],
    ['again in the next pull, after it was applied', [[fiche('op1', 'e1', 'Ama')], [], [fiche('op1', 'e1', 'Ama')]]],
  ])('a change handed over %s is applied once', async (_n, pulls) => {
    const { db, owner, failNext } = owner_setup([]);
    // The first run fails after keeping what it pulled, so that the next pull meets it still waiting.
    if (pulls.length === 2) failNext();
    for (const mutations of pulls) {
      deps_of(owner).pull = async () => ({ mutations });
      await owner.owner_pull_and_push();
    }
    await owner.owner_pull_and_push();
    expect(await creations(db)).toEqual([['CREATION', `${TABLE}:e1`]]);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama', version_enregistrement: 1 });
    expect(await db.reception_equipe.count()).toBe(0);
  });

  it('a change handed over again after a newer one overwrote it leaves the newer one in place', async () => {
    const { db, owner, conflits } = owner_setup([{ mutations: [fiche('op1', 'e1', 'Ama')] }, { mutations: [fiche('op2', 'e1', 'Ama B.', 2)] }]);
    await owner.owner_pull_and_push();
    await owner.owner_pull_and_push();
    await upsert_record(db, TABLE, { ...(await db.table(TABLE).get('e1')), op_uuid: 'op-patron', nom_enfant: 'Ama Bongo' }, 'patron');
    // The server never heard the first two were stored: it hands them over again.
    deps_of(owner).pull = async () => ({ mutations: [fiche('op1', 'e1', 'Ama'), fiche('op2', 'e1', 'Ama B.', 2)] });
    await owner.owner_pull_and_push();
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama Bongo', version_enregistrement: 3, op_uuid: 'op-patron' });
    expect(await creations(db)).toEqual([['CREATION', `${TABLE}:e1`], ['MODIFICATION', `${TABLE}:e1`]]);
    // Nor is an old change taken for a member's edit the owner must arbitrate.
    expect(await read_owner_conflicts(db)).toEqual([]);
    expect(conflits.items).toEqual([]);
  });

  it('confirms a pull only once its changes are stored, naming each of them once', async () => {
    const { db, owner, confirmed } = owner_setup([{ mutations: [fiche('op1', 'e1', 'Ama'), fiche('op2', 'e2', 'Ali'), fiche('op1', 'e1', 'Ama')] }]);
    const held: unknown[] = [];
    deps_of(owner).confirm = async (ops) => {
      confirmed.push([...ops]);
      held.push((await db.reception_equipe.toArray()).map((l) => l.op_uuid));
      return { ok: true, restantes: 0 };
    };
    // The run dies right after the confirmation: what was confirmed is in the database.
    deps_of(owner).after_pull = () => Promise.reject(new Error('coupure'));
    expect(await owner.owner_pull_and_push()).toBe(false);
    expect(confirmed).toEqual([['op1', 'op2']]);
    expect(held).toEqual([['op1', 'op2']]);
    deps_of(owner).after_pull = undefined;
    await owner.owner_pull_and_push();
    expect((await db.table(TABLE).toArray()).map((r) => r.id).sort()).toEqual(['e1', 'e2']);
    // Nothing new pulled, nothing to confirm.
    expect(confirmed).toHaveLength(1);
  });

  it('confirms nothing when the pulled batch could not be stored, and takes it in when it comes again', async () => {
    const { db, owner, confirmed } = owner_setup([]);
    const batch = { mutations: [fiche('op1', 'e1', 'Ama')] };
    deps_of(owner).pull = async () => batch;
    const put = vi.spyOn(db.reception_equipe, 'add').mockRejectedValueOnce(new Error('QuotaExceededError'));
    expect(await owner.owner_pull_and_push()).toBe(false);
    expect(confirmed).toEqual([]);
    expect(await db.table(TABLE).count()).toBe(0);
    put.mockRestore();
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(confirmed).toEqual([['op1']]);
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama' });
  });

  it('a lost confirmation does not stop the run: the changes are applied, and recognised when they come again', async () => {
    const { db, owner } = owner_setup([]);
    deps_of(owner).pull = async () => ({ mutations: [fiche('op1', 'e1', 'Ama')] });
    deps_of(owner).confirm = () => Promise.reject('Commande inconnue');
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(await creations(db)).toEqual([['CREATION', `${TABLE}:e1`]]);
  });

  it('remembers the newest operations only, forgetting the oldest', async () => {
    const { db, owner } = owner_setup([]);
    await db.operations_recues.bulkPut(Array.from({ length: RECEIVED_OPERATIONS_KEPT }, (_, i) => ({ op_uuid: `ancienne-${i}`, rang: i + 1 })));
    deps_of(owner).pull = async () => ({ mutations: [fiche('op1', 'e1', 'Ama'), fiche('op2', 'e2', 'Ali')] });
    await owner.owner_pull_and_push();
    expect(await db.operations_recues.count()).toBe(RECEIVED_OPERATIONS_KEPT);
    expect(await db.operations_recues.bulkGet(['ancienne-0', 'ancienne-1', 'ancienne-2', 'op1', 'op2'])).toEqual([
      undefined,
      undefined,
      expect.objectContaining({ op_uuid: 'ancienne-2' }),
      expect.objectContaining({ op_uuid: 'op1' }),
      expect.objectContaining({ op_uuid: 'op2' }),
    ]);
  });

  it('stores each new conflict once, whatever is already open', async () => {
    const { db, owner, conflits } = owner_setup([]);
    const ids = Array.from({ length: 30 }, (_, i) => `e${i}`);
    for (const id of ids) await upsert_record(db, TABLE, { id, nom_enfant: id }, 'patron');
    await delete_records(db, TABLE, ids, 'patron');
    const ecrits: string[] = [];
    db.conflits_proprietaire.hook('creating', (_k, ligne) => void ecrits.push(ligne.id));
    db.conflits_proprietaire.hook('updating', (_m, k) => void ecrits.push(String(k)));
    for (let debut = 0; debut < ids.length; debut += 10) {
      deps_of(owner).pull = async () => ({ mutations: ids.slice(debut, debut + 10).map((id) => fiche(`op-${id}`, id, `${id} (téléphone)`)) });
      await owner.owner_pull_and_push();
    }
    expect(ecrits).toEqual(ids);
    expect((await read_owner_conflicts(db)).map((c) => c.id)).toEqual(ids);
    expect(conflits.items.map((c) => c.id)).toEqual(ids);
  });
});

describe("every member's version, kept until the owner chooses", () => {
  // Two members share a name: messages name that one with the identifier too.
  const comptes = [
    compte({ id: 'ma', identifiant: 'ali', nom_complet: 'Ali Diallo' }),
    compte({ id: 'md', identifiant: 'ali.d', nom_complet: 'Ali Diallo' }),
    compte({ id: 'mb', identifiant: 'bintou', nom_complet: 'Bintou Sarr' }),
  ];
  const ALI = 'Ali Diallo (ali)';
  const LABEL = 'Fiche Enfant accueilli — FYR-ENF-001';
  const edit = (auteur: string, op: string, nom_enfant: string, version_enregistrement: number, extra: Record<string, unknown> = {}) => ({
    ...upsert(op, { id: 'e1', num_dossier: 'FYR-ENF-001', nom_enfant, op_uuid: op, version_enregistrement, modifie_le: '2026-12-14T10:00:00.000Z' }, auteur),
    ...extra,
  });
  const decision = { decision_proprietaire: true };

  /** The owner's record e1 (deleted afterwards unless kept), then the pulled batches, one run each. */
  async function owner_with(batches: unknown[][], { supprimee = true } = {}) {
    const t = owner_setup([]);
    await t.db.comptes.bulkPut(comptes);
    await upsert_record(t.db, TABLE, { id: 'e1', num_dossier: 'FYR-ENF-001', nom_enfant: 'Ama' }, 'patron');
    if (supprimee) await delete_records(t.db, TABLE, ['e1'], 'patron');
    const run = async (batch: unknown[]) => {
      deps_of(t.owner).pull = async () => ({ mutations: batch });
      expect(await t.owner.owner_pull_and_push()).toBe(true);
    };
    for (const b of batches) await run(b);
    const versions = (c: SyncConflict | undefined) => (c?.versions ?? []).map((v) => [v.auteur, v.nom, v.record.nom_enfant]);
    const last_snapshot = () => JSON.parse(t.pushed.at(-1)!) as { tables: Record<string, { id: string; nom_enfant: string; version_enregistrement: number }[]>; tombstones: { id: string }[] };
    return { ...t, run, versions, last_snapshot };
  }

  it("keeps A's then B's versions of a deleted record; A's later version made from her first takes only its place; nothing is served meanwhile", async () => {
    const t = await owner_with([
      [edit('ali', 'a1', 'Ama (Ali)', 2, decision)],
      [edit('bintou', 'b1', 'Ama (Bintou)', 4, decision)],
      [edit('ali', 'a2', 'Ama (Ali, 2)', 3, { ...decision, depuis_op: 'a1' })],
    ]);
    const [stocke, ...autres] = await read_owner_conflicts(t.db);
    expect(autres).toEqual([]);
    expect(stocke.suppression_locale).toMatchObject({ id: 'e1', deleted_by: 'patron' });
    expect(t.versions(stocke)).toEqual([
      ['ali', ALI, 'Ama (Ali, 2)'],
      ['bintou', 'Bintou Sarr', 'Ama (Bintou)'],
    ]);
    expect(t.conflits.items.map(t.versions)).toEqual([t.versions(stocke)]);
    expect(conflict_heading(t.conflits.items[0], 1, 'proprietaire').versions.map((v) => v.bouton)).toEqual([
      `Restaurer avec la version de ${ALI}`,
      'Restaurer avec la version de Bintou Sarr',
    ]);
    expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    expect(t.last_snapshot().tables[TABLE]).toEqual([]);
    expect(t.last_snapshot().tombstones.map((m) => m.id)).toEqual(['e1']);
  });

  it("keeps both of a member's versions when the later one was not made from the earlier, each chosen by its own button", async () => {
    // Ali's first version (quantity 9) waits in the conflict; her phone then showed the owner's record
    // and she edited that one: her first values must stay offered until the owner answers them.
    const t = await owner_with([[edit('ali', 'a1', 'Ama (Ali)', 2, decision)], [edit('ali', 'a2', 'Ama (Ali, du patron)', 3, { ...decision, depuis_op: 'patron-1', base_version: 2 })]]);
    const [stocke] = await read_owner_conflicts(t.db);
    expect(t.versions(stocke)).toEqual([
      ['ali', ALI, 'Ama (Ali)'],
      ['ali', ALI, 'Ama (Ali, du patron)'],
    ]);
    const colonnes = conflict_heading(t.conflits.items[0], 1, 'proprietaire').versions;
    expect(colonnes.map((v) => [v.entete, v.choix])).toEqual([
      [`Version de ${ALI} (v2)`, { auteur: 'ali', op: 'a1' }],
      [`Version de ${ALI} (v3, depuis la v2 du poste patron)`, { auteur: 'ali', op: 'a2' }],
    ]);
    // The record is deleted here: no phone is shown a version of it, so the snapshot names none.
    await t.run([]);
    expect(JSON.parse(t.pushed.at(-1)!)).not.toHaveProperty('conflits_membres');
    // Her first version is the one restored when chosen by its button.
    const fait = await resolve_owner_conflict(t.db, t.conflits.items[0], colonnes[0].choix, 'patron');
    expect(fait.etat).toBe('resolu');
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (Ali)' });
    await t.run([]);
    expect(JSON.parse(t.pushed.at(-1)!)).not.toHaveProperty('conflits_membres');
  });

  it("a member's version sent again, or made from one she sent, never adds a column; one of an older phone (no origin) is kept beside", async () => {
    const t = await owner_with([[edit('ali', 'a1', 'Ama (Ali)', 2, decision)], [edit('ali', 'a2', 'Ama (Ali, 2)', 3, decision)], [edit('ali', 'a3', 'Ama (Ali, 3)', 4, { ...decision, depuis_op: 'a2' })]]);
    expect(t.versions((await read_owner_conflicts(t.db))[0])).toEqual([
      ['ali', ALI, 'Ama (Ali)'],
      ['ali', ALI, 'Ama (Ali, 3)'],
    ]);
  });

  // Three saves in a row, each made from the one before, however the pulls hand them over.
  const s1 = () => edit('ali', 'a1', 'Ama (Ali)', 2, decision);
  const s2 = () => edit('ali', 'a2', 'Ama (Ali, 2)', 3, { ...decision, depuis_op: 'a1' });
  const s3 = () => edit('ali', 'a3', 'Ama (Ali, 3)', 4, { ...decision, depuis_op: 'a2' });
  it.each([
    { cas: 'one pull', batches: () => [[s1(), s2(), s3()]] },
    { cas: 'the first alone, then the next two together', batches: () => [[s1()], [s2(), s3()]] },
    { cas: 'the first two together, then the third', batches: () => [[s1(), s2()], [s3()]] },
    { cas: 'newest first, one pull', batches: () => [[s3(), s2(), s1()]] },
    { cas: 'the middle one last', batches: () => [[s1()], [s3()], [s2()]] },
  ])("a member's three saves in a row leave only her newest to the owner: $cas", async ({ batches }) => {
    const t = await owner_with(batches());
    const [stocke] = await read_owner_conflicts(t.db);
    expect(t.versions(stocke)).toEqual([['ali', ALI, 'Ama (Ali, 3)']]);
    expect(t.conflits.items.map(t.versions)).toEqual([t.versions(stocke)]);
  });

  it("joins every later edit of a record in conflict instead of applying it; 'keep local' on a dialog that has not shown an edit made here meanwhile asks again, then keeps it", async () => {
    const t = await owner_with([[edit('ali', 'a1', 'Ama (Ali)', 1)]], { supprimee: false });
    expect(t.versions(t.conflits.items[0])).toEqual([['ali', ALI, 'Ama (Ali)']]);
    // A newer version would be applied if no conflict were open.
    await t.run([edit('bintou', 'b1', 'Ama (Bintou)', 9)]);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama', version_enregistrement: 1 });
    expect(t.versions(t.conflits.items[0])).toEqual([
      ['ali', ALI, 'Ama (Ali)'],
      ['bintou', 'Bintou Sarr', 'Ama (Bintou)'],
    ]);
    // The owner edits the record while the conflict is open: the dialog shows it after a run...
    const stocke = (await t.db.table(TABLE).get('e1')) as ModuleRecord;
    await upsert_record(t.db, TABLE, { ...stocke, op_uuid: 'patron-2', nom_enfant: 'Ama (patron)' }, 'patron');
    await t.run([]);
    expect(t.conflits.items[0].local).toMatchObject({ nom_enfant: 'Ama (patron)', version_enregistrement: 2 });
    // ... and "local" on a dialog that has not shown an edit no run has seen writes nothing and asks again over it.
    await upsert_record(t.db, TABLE, { ...stocke, op_uuid: 'patron-3', nom_enfant: 'Ama (patron, 2)' }, 'patron');
    const revu = await resolve_owner_conflict(t.db, t.conflits.items[0], 'local', 'patron');
    expect(revu).toMatchObject({ etat: 'a_revoir', conflit: { local: { nom_enfant: 'Ama (patron, 2)', version_enregistrement: 3 } } });
    expect(arrived_since(t.conflits.items[0], revu.etat === 'a_revoir' ? revu.conflit : t.conflits.items[0])).toEqual(['une modification de cette fiche sur ce poste (v3)']);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (patron, 2)', version_enregistrement: 3 });
    expect(await read_owner_conflicts(t.db)).toHaveLength(1);
    const fait = await resolve_owner_conflict(t.db, revu.etat === 'a_revoir' ? revu.conflit : t.conflits.items[0], 'local', 'patron');
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (patron, 2)', version_enregistrement: 10 });
    expect(resolved_message(resolved(fait))).toBe(`Conflit résolu sur « ${LABEL} » (version du poste patron conservée).`);
    expect(await read_owner_conflicts(t.db)).toEqual([]);
  });

  it.each([
    {
      choix: 'local' as const,
      fiche: undefined,
      marqueurs: ['e1'],
      journal: ['CONFLIT_RESOLU_LOCAL', `fiche « ${LABEL} » ; suppression conservée`],
      message: `Conflit résolu sur « ${LABEL} » (suppression conservée).`,
    },
    {
      choix: { auteur: 'ali' },
      fiche: { nom_enfant: 'Ama (Ali)', version_enregistrement: 5 },
      marqueurs: [],
      journal: ['CONFLIT_RESOLU_DISTANT', `fiche « ${LABEL} » ; version=5 ; restaurée avec la version de ${ALI}`],
      message: `Conflit résolu sur « ${LABEL} » (fiche restaurée avec la version de ${ALI}).`,
    },
    {
      choix: { auteur: 'bintou' },
      fiche: { nom_enfant: 'Ama (Bintou)', version_enregistrement: 5 },
      marqueurs: [],
      journal: ['CONFLIT_RESOLU_DISTANT', `fiche « ${LABEL} » ; version=5 ; restaurée avec la version de Bintou Sarr`],
      message: `Conflit résolu sur « ${LABEL} » (fiche restaurée avec la version de Bintou Sarr).`,
    },
  ])('the choice $choix is carried out, journalled by record and member, and served at the next read', async ({ choix, fiche, marqueurs, journal, message }) => {
    const t = await owner_with([[edit('ali', 'a1', 'Ama (Ali)', 2, decision), edit('bintou', 'b1', 'Ama (Bintou)', 4, decision)]]);
    const fait = await resolve_owner_conflict(t.db, t.conflits.items[0], choix, 'patron');
    expect(resolved_message(resolved(fait))).toBe(message);
    const stocke = await t.db.table(TABLE).get('e1');
    if (fiche) expect(stocke).toMatchObject({ ...fiche, est_exemple: false });
    else expect(stocke).toBeUndefined();
    expect((await read_tombstones(t.db)).map((m) => m.id)).toEqual(marqueurs);
    const derniere = (await t.db.journal.orderBy('horodatage').toArray()).at(-1)!;
    expect([derniere.utilisateur, derniere.action, derniere.cible, derniere.details]).toEqual(['patron', journal[0], `${TABLE}:e1`, journal[1]]);
    expect(await read_owner_conflicts(t.db)).toEqual([]);
    // The phones read the owner's result: the record as kept, or still gone.
    await t.run([]);
    expect(t.last_snapshot().tables[TABLE].map((r) => [r.nom_enfant, r.version_enregistrement])).toEqual(fiche ? [[fiche.nom_enfant, fiche.version_enregistrement]] : []);
    expect(t.last_snapshot().tombstones.map((m) => m.id)).toEqual(marqueurs);
  });

  it.each(['local', 'distant'] as const)('a conflict stored with one version, as before, still reads, takes new versions and resolves: %s', async (choix) => {
    const t = await owner_with([]);
    const [suppression] = await read_tombstones(t.db);
    const ancien = { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: { id: 'e1', nom_enfant: 'Ama (Ali)', version_enregistrement: 2 }, source: 'wifi', auteur: 'ali', suppression_locale: suppression };
    await t.db.conflits_proprietaire.put({ table: TABLE, id: 'e1', rang: 0, local_op: local_op_of(ancien), conflit: ancien });
    const [lu] = await owner_conflict_store(t.db).read();
    expect(t.versions(lu)).toEqual([['ali', ALI, 'Ama (Ali)']]);
    expect(conflict_heading(lu, 1, 'proprietaire').versions.map((v) => v.origine.split(' · ')[0])).toEqual([`Appareil de ${ALI}`]);
    if (choix === 'distant') {
      // Resolved as it was stored.
      const fait = await resolve_owner_conflict(t.db, ancien as SyncConflict, 'distant', 'patron');
      expect(resolved(fait)).toMatchObject({ garde: 'version', restauree: true, source: `de ${ALI}` });
      expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (Ali)', version_enregistrement: 3 });
    } else {
      await t.run([edit('bintou', 'b1', 'Ama (Bintou)', 2, decision)]);
      expect(t.versions((await read_owner_conflicts(t.db))[0])).toEqual([
        ['ali', undefined, 'Ama (Ali)'],
        ['bintou', 'Bintou Sarr', 'Ama (Bintou)'],
      ]);
      // Shown before Bintou's version came, the choice is asked again over both.
      const revu = await resolve_owner_conflict(t.db, ancien as SyncConflict, 'local', 'patron');
      expect(revu.etat === 'a_revoir' && arrived_since(ancien as SyncConflict, revu.conflit)).toEqual(['la version de Bintou Sarr (v2)']);
      expect(resolved(await resolve_owner_conflict(t.db, revu.etat === 'a_revoir' ? revu.conflit : (ancien as SyncConflict), 'local', 'patron'))).toMatchObject({ garde: 'suppression' });
      expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    }
    expect(await read_owner_conflicts(t.db)).toEqual([]);
  });

  it('conflicts and a pulled batch kept as lists by an earlier version are taken over in their order, then read, joined, resolved and applied', async () => {
    const suppression = { table: TABLE, id: 'e1', deleted_at: '2026-12-14T09:00:00.000Z', deleted_by: 'patron' };
    const ancien = { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: { id: 'e1', nom_enfant: 'Ama (Ali)', version_enregistrement: 2 }, source: 'wifi', auteur: 'ali', suppression_locale: suppression };
    const local = { id: 'e2', op_uuid: 'op-l', nom_enfant: 'Local', version_enregistrement: 3 };
    const recent = { id: 'e2', table: TABLE, local, distant: { id: 'e2', nom_enfant: 'Awa', version_enregistrement: 3 }, source: 'wifi', auteur: 'awa', versions: [{ auteur: 'awa', record: { id: 'e2', nom_enfant: 'Awa', version_enregistrement: 3 }, recu_le: 'x' }] };
    const db = await test_database_from_first_version([
      { cle: 'conflits_sync', valeur: [ancien, 'illisible', recent] },
      { cle: TOMBSTONES_META_KEY, valeur: [suppression] },
      // A batch pulled, not yet applied, when the earlier version stopped.
      { cle: PENDING_PULL_META_KEY, valeur: { mutations: [upsert('op-n', { id: 'e3', nom_enfant: 'Nouvelle', op_uuid: 'op-n', version_enregistrement: 1 }, 'awa')], comptes_maj: null, invitations_maj: null } },
    ]);
    await db.table(TABLE).put(local);
    expect(await db.meta.get('conflits_sync')).toBeUndefined();
    expect((await read_owner_conflicts(db)).map((c) => [c.id, c.auteur])).toEqual([['e1', 'ali'], ['e2', 'awa']]);

    const owner = new OwnerSync({ ...deps_of(owner_setup([]).owner), db, pull: async () => ({ mutations: [upsert('op-b', { id: 'e2', nom_enfant: 'Bintou', op_uuid: 'op-b', version_enregistrement: 3 }, 'bintou')] }) });
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect((await read_owner_conflicts(db)).map((c) => conflict_versions(c).map((v) => v.auteur))).toEqual([['ali'], ['awa', 'bintou']]);
    expect(await db.table(TABLE).get('e3')).toMatchObject({ nom_enfant: 'Nouvelle' });
    expect(await db.meta.get(PENDING_PULL_META_KEY)).toBeUndefined();
    const fait = await resolve_owner_conflict(db, ancien as SyncConflict, 'distant', 'patron');
    expect(resolved(fait)).toMatchObject({ garde: 'version', restauree: true });
    expect(await db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (Ali)', version_enregistrement: 3 });
    expect((await read_owner_conflicts(db)).map((c) => c.id)).toEqual(['e2']);
  });

  it.each([
    { cas: "Bintou's version", arrive: edit('bintou', 'b1', 'Ama (Bintou)', 4, decision), texte: 'la version de Bintou Sarr (v4)' },
    { cas: "Ali's later version in place of the one shown", arrive: edit('ali', 'a2', 'Ama (Ali, 2)', 3, decision), texte: `la version de ${ALI} (v3)` },
  ])("a choice of Ali's version on a dialog shown before $cas arrived writes nothing and asks again; chosen again, Ali's version as shown is restored", async ({ arrive, texte }) => {
    const t = await owner_with([[edit('ali', 'a1', 'Ama (Ali)', 2, decision)]]);
    const vu = t.conflits.items[0];
    expect(conflict_heading(vu, 1, 'proprietaire').versions.map((v) => [v.bouton, v.choix])).toEqual([[`Restaurer avec la version de ${ALI}`, 'distant']]);
    // Stored by the next run while the dialog still shows Ali's only.
    await t.run([arrive]);
    const revu = await resolve_owner_conflict(t.db, vu, 'distant', 'patron');
    if (revu.etat !== 'a_revoir') throw new Error('carried out over a version never shown');
    expect(arrived_since(vu, revu.conflit)).toEqual([texte]);
    expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    expect((await read_tombstones(t.db)).map((m) => m.id)).toEqual(['e1']);
    expect(t.versions((await read_owner_conflicts(t.db))[0])).toEqual(t.versions(revu.conflit));
    // The dialog shows the conflict as it now stands; the owner takes the version of Ali shown there.
    const ali = conflict_versions(revu.conflit).find((v) => v.auteur === 'ali')!;
    const choix = conflict_versions(revu.conflit).length > 1 ? { auteur: 'ali' } : ('distant' as const);
    const fait = resolved(await resolve_owner_conflict(t.db, revu.conflit, choix, 'patron'));
    expect(resolved_message(fait)).toBe(`Conflit résolu sur « ${LABEL} » (fiche restaurée avec la version de ${ALI}).`);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: ali.record.nom_enfant, version_enregistrement: fait.version });
    expect(await read_owner_conflicts(t.db)).toEqual([]);
  });

  it('a record restored with a member\'s stale version goes on above the version it was deleted at, and the snapshot serves that version', async () => {
    const t = await owner_with([], { supprimee: false });
    for (const n of ['Ama 2', 'Ama 3', 'Ama 4', 'Ama 5']) await upsert_record(t.db, TABLE, { id: 'e1', nom_enfant: n }, 'patron');
    await delete_records(t.db, TABLE, ['e1'], 'patron');
    // The member's edit was made from version 1, long before the deletion.
    await t.run([edit('ali', 'a1', 'Ama (Ali)', 2, decision)]);
    const fait = resolved(await resolve_owner_conflict(t.db, t.conflits.items[0], 'distant', 'patron'));
    expect(fait).toMatchObject({ garde: 'version', restauree: true, version: 6 });
    await t.run([]);
    expect(t.last_snapshot().tables[TABLE].map((r) => [r.nom_enfant, r.version_enregistrement])).toEqual([['Ama (Ali)', 6]]);
  });

  it('deletions of 2,001 identifiers it never held leave no marker and no journal entry; a stale edit of the really deleted record still asks the owner', async () => {
    const t = await owner_with([], { supprimee: false });
    const inconnues = Array.from({ length: 2001 }, (_, i) => ({ type: 'delete', table: TABLE, op_uuid: `d${i}`, id: `jamais-${i}`, utilisateur: 'ali' }));
    await t.run([{ type: 'delete', table: TABLE, op_uuid: 'd-vraie', id: 'e1', utilisateur: 'ali', base_version: 1 }, ...inconnues]);
    expect((await read_tombstones(t.db)).map((m) => [m.id, m.deleted_by])).toEqual([['e1', 'ali']]);
    expect((await t.db.journal.orderBy('horodatage').toArray()).map((e) => [e.utilisateur, e.action, e.cible])).toEqual([
      ['patron', 'CREATION', `${TABLE}:e1`],
      ['ali', 'SUPPRESSION_GROUPEE', TABLE],
    ]);
    await t.run([edit('bintou', 'b1', 'Ama (Bintou)', 2)]);
    expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    expect(t.conflits.items).toMatchObject([{ id: 'e1', suppression_locale: { deleted_by: 'ali' } }]);
  });
});

describe("a member's deletion, applied only over the version it was made from", () => {
  const AWA = compte({ id: 'ma', identifiant: 'awa', nom_complet: 'Awa Diallo', role: 'gestionnaire' });
  const BINTOU = compte({ id: 'mb', identifiant: 'bintou', nom_complet: 'Bintou Sarr' });
  const removal = (base_version?: number, op = 'op-suppr') => ({ type: 'delete', table: TABLE, op_uuid: op, id: 'e1', utilisateur: 'awa', ...(base_version === undefined ? {} : { base_version }) });

  /** The owner's record e1, edited here `edits` times after its creation (v1 + edits). */
  async function owner_holding(edits: number) {
    const t = owner_setup([]);
    await t.db.comptes.bulkPut([AWA, BINTOU]);
    let r = await upsert_record(t.db, TABLE, { id: 'e1', num_dossier: 'FYR-ENF-001', nom_enfant: 'Ama' }, 'patron');
    for (let i = 1; i <= edits; i += 1) r = await upsert_record(t.db, TABLE, { ...r, op_uuid: `op-patron-${i}`, nom_enfant: `Ama (poste ${i})` }, 'patron');
    const run = async (batch: unknown[]) => {
      deps_of(t.owner).pull = async () => ({ mutations: batch });
      expect(await t.owner.owner_pull_and_push()).toBe(true);
    };
    const journal = async () => (await t.db.journal.orderBy('horodatage').toArray()).filter((e) => e.action !== 'CREATION').map((e) => [e.utilisateur, e.action]);
    return { ...t, run, journal };
  }

  it.each([
    ['made from the version stored here', 1, 1, false],
    ['made from a later version than the one stored here (one the owner refused)', 1, 3, false],
    ['made from an earlier version: the owner edited since', 2, 1, true],
    ['naming no version: nothing shows the owner did not edit since', 1, undefined, true],
  ])('%s', async (_cas, version_stockee, base, conflit) => {
    const t = await owner_holding(version_stockee - 1);
    await t.run([removal(base)]);
    const stocke = await t.db.table(TABLE).get('e1');
    const [ouvert, ...autres] = await read_owner_conflicts(t.db);
    expect(autres).toEqual([]);
    if (!conflit) {
      expect(stocke).toBeUndefined();
      expect(ouvert).toBeUndefined();
      expect((await read_tombstones(t.db)).map((m) => [m.id, m.deleted_by])).toEqual([['e1', 'awa']]);
      expect((await t.journal()).filter(([, a]) => a === 'SUPPRESSION_GROUPEE')).toEqual([['awa', 'SUPPRESSION_GROUPEE']]);
      return;
    }
    // The owner's record stays as it is, and the member's deletion waits for the owner's choice, by name.
    expect(stocke).toMatchObject({ version_enregistrement: version_stockee });
    expect(await read_tombstones(t.db)).toEqual([]);
    expect((await t.journal()).some(([, a]) => a === 'SUPPRESSION_GROUPEE')).toBe(false);
    expect(ouvert).toMatchObject({ id: 'e1', local: { version_enregistrement: version_stockee }, auteur: 'awa' });
    expect(ouvert.versions).toEqual([
      { auteur: 'awa', nom: 'Awa Diallo', record: { id: 'e1', op_uuid: 'op-suppr', ...(base === undefined ? {} : { version_enregistrement: base }) }, recu_le: expect.any(String), suppression: true },
    ]);
    expect(t.conflits.view).toMatchObject({ ouvert: true, items: [{ id: 'e1' }] });
    const tete = conflict_heading(t.conflits.items[0], 1, 'proprietaire');
    expect([tete.locale.bouton, ...tete.versions.map((v) => v.bouton)]).toEqual(['Garder ma version locale', 'Accepter la suppression de Awa Diallo']);
    // The snapshot still serves the owner's version.
    expect(JSON.parse(t.pushed.at(-1)!).tables[TABLE]).toMatchObject([{ id: 'e1', version_enregistrement: version_stockee }]);
  });

  it.each([
    ['the record unchanged since: applied once', 0, false],
    ['the record edited here since: the owner is asked, by the version it was made from', 1, true],
  ])('stored without its version by an earlier version, it takes the one the server remembers; %s', async (_cas, edits, conflit) => {
    const t = await owner_holding(edits);
    // What an earlier version left after a power cut: the deletion kept unapplied, without its version.
    await t.db.reception_equipe.add({ op_uuid: 'op-suppr', mutation: removal() });
    // Told so by the snapshot, the server keeps the deletion's awaited marker, and names its version at each pull.
    expect(JSON.parse(await t.owner.snapshot()).suppressions_retenues).toEqual(['op-suppr']);
    const attendues = [
      { base_version: 1, op_uuid: 'op-suppr' },
      { base_version: 4, op_uuid: 'op-autre' },
    ];
    for (let tour = 0; tour < 2; tour += 1) {
      deps_of(t.owner).pull = async () => ({ mutations: [], suppressions_attendues: attendues });
      expect(await t.owner.owner_pull_and_push()).toBe(true);
    }
    expect(await t.db.reception_equipe.count()).toBe(0);
    expect(JSON.parse(t.pushed.at(-1)!).suppressions_retenues).toBeUndefined();
    const suppressions = (await t.journal()).filter(([, a]) => a === 'SUPPRESSION_GROUPEE');
    if (!conflit) {
      expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
      expect(suppressions).toEqual([['awa', 'SUPPRESSION_GROUPEE']]);
      expect(await read_owner_conflicts(t.db)).toEqual([]);
      return;
    }
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (poste 1)', version_enregistrement: 2 });
    expect(suppressions).toEqual([]);
    const tete = conflict_heading(t.conflits.items[0], 1, 'proprietaire');
    expect(tete.versions.map((v) => [v.entete, v.bouton])).toEqual([['Suppression de Awa Diallo (depuis v1)', 'Accepter la suppression de Awa Diallo']]);
  });

  it('waiting through a stop of the whole device, it meets the edit the owner made before sharing came back', async () => {
    const t = await owner_holding(0);
    // Kept with the data, then the device stops before applying it.
    t.failNext();
    deps_of(t.owner).pull = async () => ({ mutations: [removal(1)] });
    expect(await t.owner.owner_pull_and_push()).toBe(false);
    expect(await t.db.reception_equipe.count()).toBe(1);
    const stocke = (await t.db.table(TABLE).get('e1'))!;
    await upsert_record(t.db, TABLE, { ...stocke, op_uuid: 'op-apres', nom_enfant: 'Ama (après la coupure)' }, 'patron');
    // Sharing back on: the server hands the same deletion over again.
    await t.run([removal(1)]);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (après la coupure)', version_enregistrement: 2 });
    expect(await t.db.reception_equipe.count()).toBe(0);
    expect((await read_owner_conflicts(t.db)).map((c) => [c.id, conflict_versions(c).map((v) => [v.auteur, v.suppression])])).toEqual([['e1', [['awa', true]]]]);
  });

  it("the owner keeps its record: written above every version in play, served again, and the member's deletion dropped", async () => {
    const t = await owner_holding(1);
    await t.run([removal(1)]);
    const fait = resolved(await resolve_owner_conflict(t.db, t.conflits.items[0], 'local', 'patron'));
    expect(resolved_message(fait)).toBe('Conflit résolu sur « Fiche Enfant accueilli — FYR-ENF-001 » (version du poste patron conservée).');
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (poste 1)', version_enregistrement: 3 });
    expect(await read_tombstones(t.db)).toEqual([]);
    expect(await read_owner_conflicts(t.db)).toEqual([]);
    expect(await t.journal()).toEqual([
      ['patron', 'MODIFICATION'],
      ['patron', 'CONFLIT_RESOLU_LOCAL'],
    ]);
    // The server keeps a member's deletion marked until the owner's data holds the record above the version it removed.
    await t.run([]);
    const servi = JSON.parse(t.pushed.at(-1)!);
    expect(servi.tables[TABLE]).toMatchObject([{ id: 'e1', version_enregistrement: 3 }]);
    expect(servi.tombstones).toEqual([]);
    // A later member edit made from the served version is applied as usual.
    await t.run([upsert('op-b', { id: 'e1', num_dossier: 'FYR-ENF-001', nom_enfant: 'Ama (Bintou)', op_uuid: 'op-b', version_enregistrement: 4 }, 'bintou')]);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (Bintou)', version_enregistrement: 4 });
    expect(await read_owner_conflicts(t.db)).toEqual([]);
  });

  it('the owner takes the deletion: the record is deleted and journalled under the member, as an applied deletion', async () => {
    const t = await owner_holding(1);
    await t.run([removal(1)]);
    const fait = resolved(await resolve_owner_conflict(t.db, t.conflits.items[0], 'distant', 'patron'));
    expect(resolved_message(fait)).toBe('Conflit résolu sur « Fiche Enfant accueilli — FYR-ENF-001 » (suppression de Awa Diallo appliquée).');
    expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    expect((await read_tombstones(t.db)).map((m) => [m.id, m.deleted_by, m.version_enregistrement])).toEqual([['e1', 'awa', 2]]);
    expect(await read_owner_conflicts(t.db)).toEqual([]);
    expect(await t.journal()).toEqual([
      ['patron', 'MODIFICATION'],
      ['awa', 'SUPPRESSION_GROUPEE'],
      ['patron', 'CONFLIT_RESOLU_DISTANT'],
    ]);
    const details = (await t.db.journal.toArray()).find((e) => e.action === 'CONFLIT_RESOLU_DISTANT')!.details;
    expect(details).toBe('fiche « Fiche Enfant accueilli — FYR-ENF-001 » ; suppression de Awa Diallo appliquée');
    await t.run([]);
    const servi = JSON.parse(t.pushed.at(-1)!);
    expect(servi.tables[TABLE]).toEqual([]);
    expect(servi.tombstones.map((m: { id: string; deleted_by: string }) => [m.id, m.deleted_by])).toEqual([['e1', 'awa']]);
  });

  it("joins the record's open conflict, whatever version it names, as one choice among the members' versions", async () => {
    const t = await owner_holding(1);
    // Bintou's edit made from v1 meets the owner's v2: a conflict opens.
    await t.run([upsert('op-b', { id: 'e1', num_dossier: 'FYR-ENF-001', nom_enfant: 'Ama (Bintou)', op_uuid: 'op-b', version_enregistrement: 2 }, 'bintou')]);
    await t.run([removal(2)]);
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (poste 1)', version_enregistrement: 2 });
    const [ouvert, ...autres] = await read_owner_conflicts(t.db);
    expect(autres).toEqual([]);
    expect(conflict_versions(ouvert).map((v) => [v.auteur, v.suppression ?? false])).toEqual([
      ['bintou', false],
      ['awa', true],
    ]);
    const tete = conflict_heading(t.conflits.items[0], 1, 'proprietaire');
    expect(tete.versions.map((v) => [v.entete, v.bouton, v.choix])).toEqual([
      ['Version de Bintou Sarr (v2)', 'Prendre la version de Bintou Sarr', { auteur: 'bintou' }],
      ['Suppression de Awa Diallo (depuis v2)', 'Accepter la suppression de Awa Diallo', { auteur: 'awa' }],
    ]);
    // A dialog that showed only Bintou's version asks again before anything is written.
    const avant = { ...ouvert, versions: ouvert.versions!.slice(0, 1) };
    const encore = await resolve_owner_conflict(t.db, avant, { auteur: 'bintou' }, 'patron');
    expect(encore.etat === 'a_revoir' && arrived_since(avant, encore.conflit)).toEqual(['la suppression de Awa Diallo']);
    resolved(await resolve_owner_conflict(t.db, t.conflits.items[0], { auteur: 'awa' }, 'patron'));
    expect(await t.db.table(TABLE).get('e1')).toBeUndefined();
    expect((await read_tombstones(t.db)).map((m) => m.deleted_by)).toEqual(['awa']);
  });
});

describe('the snapshot', () => {
  it('holds no training record and fills the invitation expiry', async () => {
    const { db } = owner_setup([]);
    await upsert_record(db, TABLE, { id: 'r', nom_enfant: 'Vrai' }, 'p');
    await upsert_record(db, TABLE, { id: 'f', nom_enfant: 'Fictif' }, 'p', true);
    await db.meta.put({ cle: 'invitations_equipe', valeur: [{ code: '123456', expire_le: '2026-12-14T09:15:00.000Z' }] });
    const s = JSON.parse(await build_team_snapshot(db, { structure: default_structure_settings(), invitations: [] }));
    expect(Object.keys(s)).toEqual(['app_nom', 'app_version', 'identifiant_paquet', 'structure', 'comptes', 'invitations', 'tables', 'tombstones', 'identifiant_maitre', 'versions_tenues']);
    expect(s.tables[TABLE].map((r: { id: string }) => r.id)).toEqual(['r']);
    expect(s.invitations[0].expire_le_ms).toBe(Date.parse('2026-12-14T09:15:00.000Z'));
    expect(Object.keys(s.tables)).toHaveLength(5);
  });

  it("names the server's last confirmation only once every change the owner stored is applied", async () => {
    const mutation = { type: 'upsert', table: TABLE, op_uuid: 'op-1', record: { id: 'e1', nom_enfant: 'Ama', version_enregistrement: 1 }, utilisateur: 'awa' };
    const t = owner_setup([{ mutations: [mutation], sessions: [], revision: 4, revision_confirmation: 3 }]);
    deps_of(t.owner).confirm = async () => ({ ok: true, restantes: 0, revision_confirmation: 5 });
    const cle = async () => JSON.parse(await t.owner.snapshot()).confirmations_appliquees;
    expect(await cle()).toBeUndefined();
    // Stored and confirmed, then stopped before it was applied: a snapshot built now holds the
    // record as it was, and must not say it holds what was confirmed.
    t.failNext();
    expect(await t.owner.owner_pull_and_push()).toBe(false);
    expect(await t.db.reception_equipe.count()).toBe(1);
    expect(await cle()).toBeUndefined();
    expect(await t.owner.owner_pull_and_push()).toBe(true);
    const pushed = JSON.parse(t.pushed.at(-1)!);
    expect(pushed.tables[TABLE].map((r: { id: string }) => r.id)).toEqual(['e1']);
    expect(pushed.confirmations_appliquees).toBe(5);
    // A pull tells the server's last confirmation too, once nothing waits here.
    deps_of(t.owner).pull = async () => ({ mutations: [], sessions: [], revision: 9, revision_confirmation: 8 });
    expect(await t.owner.owner_pull_and_push()).toBe(true);
    expect(JSON.parse(t.pushed.at(-1)!).confirmations_appliquees).toBe(8);
  });

  it('is kept while nothing changes and always equals a fresh build', async () => {
    const { db, owner } = owner_setup([]);
    const shown = { structure: default_structure_settings(), invitations: [] as unknown[] };
    const fresh = () => build_team_snapshot(db, shown);
    await upsert_record(db, TABLE, { id: 'a' }, 'p');
    const t1 = await owner.snapshot(shown);
    expect(t1).toBe(await fresh());
    expect(await owner.snapshot(shown)).toBe(t1);
    const steps: (() => Promise<unknown>)[] = [
      () => upsert_record(db, TABLE, { id: 'b' }, 'p'),
      () => delete_records(db, TABLE, ['a'], 'p'),
      () => db.comptes.put(compte({})),
      () => db.meta.put({ cle: 'invitations_equipe', valeur: [{ code: '1' }] }),
      () => db.parametres.put({ cle: 'structure', valeur: { nomOrganisme: 'Foyer' } }),
    ];
    for (const step of steps) {
      const avant = await owner.snapshot(shown);
      await step();
      const apres = await owner.snapshot(shown);
      expect(apres).not.toBe(avant);
      expect(apres).toBe(await fresh());
    }
    const avant = await owner.snapshot(shown);
    await db.parametres.delete('structure');
    shown.structure = { ...shown.structure, nomOrganisme: 'Autre' };
    expect(await owner.snapshot(shown)).not.toBe(avant);
    expect(await owner.snapshot(shown)).toBe(await fresh());
  });
});
