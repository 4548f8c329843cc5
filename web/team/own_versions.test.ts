import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { waiting_of } from '../modules/waiting_word';
import { ConflictList } from './conflicts';
import { lay_own_versions, note_own_save, read_own_versions, settled_own_versions, without_withdrawn, type OwnVersion } from './own_versions';
import { CollaboratorSync } from './sync_collaborator';
import { install_browser_storage, phone_in_session, type FakeOwnerServer } from './testing';
import type { QueueOwner, QueuedMutation } from './offline_queue';

const TABLE = 'enfants_pensionnaires_orphelinat';
const AWA: QueueOwner = { compte: 'awa', maitre_id: 'maitre-1', maitre: 'http://192.168.1.10:47820' };
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as Account;

const row = (op: string, quantite: number, v = 3, par = 'awa') => ({ id: 'e1', quantite, op_uuid: op, version_enregistrement: v, modifie_par: par });
const OWNER = row('patron-3', 4, 3, 'directrice');
const entry = (chaine: string[], latest = row(chaine.at(-1)!, 55, 4)): OwnVersion => ({
  ...AWA,
  table: TABLE,
  id: 'e1',
  derniere: { op_uuid: latest.op_uuid, record: latest },
  chaine,
  retirees: [],
});
const waits = (op: string) => [{ table: TABLE, id: 'e1', op_uuid: op, record: row(op, 10) }];

describe('lay_own_versions', () => {
  it.each([
    { cas: 'an earlier version of hers served: her latest stands', rows: [row('awa-a', 10)], waiting: [], quantite: 55 },
    { cas: "the owner's record served while an earlier one of hers waits: her latest stands", rows: [OWNER], waiting: waits('awa-a'), quantite: 55 },
    { cas: 'her latest served: it stays as served', rows: [row('awa-b', 56, 5)], waiting: [], quantite: 56 },
    { cas: "another's version with nothing of hers named: it stands", rows: [OWNER], waiting: [], quantite: 4 },
    { cas: 'a version of someone else waiting, not hers: the served one stands', rows: [OWNER], waiting: waits('bintou-1'), quantite: 4 },
  ])('$cas', ({ rows, waiting, quantite }) => {
    const out = lay_own_versions({ [TABLE]: rows }, [entry(['awa-0', 'awa-a', 'awa-b'])], AWA, waiting);
    expect(out[TABLE].map((r) => r.quantite)).toEqual([quantite]);
  });

  it('lists no record that is not listed, and lays nothing of another account', () => {
    expect(lay_own_versions({ [TABLE]: [] as unknown[] }, [entry(['awa-a', 'awa-b'])], AWA, waits('awa-a'))[TABLE]).toEqual([]);
    const bintou = { ...AWA, compte: 'bintou' };
    expect(lay_own_versions({ [TABLE]: [row('awa-a', 10)] }, [entry(['awa-a', 'awa-b'])], bintou, [])[TABLE][0].quantite).toBe(10);
  });
});

describe('settled_own_versions', () => {
  const served = (r: unknown) => ({ [TABLE]: [r] });
  it.each([
    { cas: 'a read begun before her save proves nothing', fresh: false, pending: [], rows: served(OWNER), waiting: [], reste: 'entier' },
    { cas: 'still queued or just accepted', fresh: true, pending: ['awa-b'], rows: served(OWNER), waiting: [], reste: 'entier' },
    { cas: 'an earlier version of hers still served', fresh: true, pending: [], rows: served(row('awa-a', 10)), waiting: [], reste: 'entier' },
    { cas: 'an earlier version of hers still waits on the owner', fresh: true, pending: [], rows: served(OWNER), waiting: waits('awa-a'), reste: 'entier' },
    { cas: 'her latest served: her chain is kept, not her record', fresh: true, pending: [], rows: served(row('awa-b', 55, 4)), waiting: [], reste: 'chaine' },
    { cas: 'the owner kept another version: nothing of hers named', fresh: true, pending: [], rows: served(OWNER), waiting: [], reste: 'rien' },
  ])('$cas: $reste', ({ fresh, pending, rows, waiting, reste }) => {
    const out = settled_own_versions([entry(['awa-a', 'awa-b'])], AWA, rows, waiting, new Set(pending), () => fresh);
    const vu = out.length === 0 ? 'rien' : out[0].derniere?.record ? 'entier' : 'chaine';
    expect(vu).toBe(reste);
    if (out[0]) expect(out[0].chaine).toEqual(['awa-a', 'awa-b']);
  });

  it('keeps a withdrawal while the server still names a withdrawn version, not after', () => {
    const retrait: OwnVersion = { ...AWA, table: TABLE, id: 'e1', chaine: [], retirees: ['awa-a'] };
    expect(settled_own_versions([retrait], AWA, served(OWNER), waits('awa-a'), new Set(), () => true)).toHaveLength(1);
    expect(settled_own_versions([retrait], AWA, served(OWNER), [], new Set(), () => true)).toHaveLength(0);
  });
});

describe('note_own_save and without_withdrawn', () => {
  beforeEach(() => install_browser_storage());
  afterEach(() => vi.unstubAllGlobals());
  const upsert = (op: string, q: number): QueuedMutation => ({ op_uuid: op, type: 'upsert', table: TABLE, record: row(op, q), cree_le: '' });

  it('chains her saves of a record in order; a deletion of it ends the chain', () => {
    let l = note_own_save([], upsert('awa-a', 10), AWA);
    l = note_own_save(l, upsert('awa-b', 55), AWA);
    expect(l).toHaveLength(1);
    expect([l[0].chaine, l[0].derniere?.record?.quantite]).toEqual([['awa-a', 'awa-b'], 55]);
    expect(note_own_save(l, { op_uuid: 'awa-d', type: 'delete', table: TABLE, id: 'e1', cree_le: '' }, AWA)).toEqual([]);
  });

  it('drops only her withdrawn versions from those named as waiting', () => {
    const retrait: OwnVersion = { ...AWA, table: TABLE, id: 'e1', chaine: [], retirees: ['awa-a'] };
    expect(without_withdrawn([...waits('awa-a'), ...waits('awa-c')], [retrait], AWA).map((w) => w.op_uuid)).toEqual(['awa-c']);
  });
});

describe("a member's quick saves on a record whose earlier version the owner holds", () => {
  let server: FakeOwnerServer;
  let sync: CollaboratorSync;
  beforeEach(() => {
    ({ server, sync } = phone_in_session(COMPTE));
    server.rows.set('e1', { ...OWNER });
  });
  afterEach(() => vi.unstubAllGlobals());

  const shown = (s = sync) => s.state.tables[TABLE].find((r) => r.id === 'e1');
  /** A save from the form opened on what the phone shows now, as the record form builds it. */
  const save_from_shown = async (op: string, champs: Record<string, unknown>) => {
    const base = shown()!;
    return sync.push_collaborator_mutation({
      type: 'upsert',
      table: TABLE,
      record: { ...base, ...champs, op_uuid: op, version_enregistrement: Number(base.version_enregistrement) + 1 },
      base_version: Number(base.version_enregistrement),
      base_op: String(base.op_uuid),
    });
  };
  /** Her version of an operation as the server named it, numbered as the server numbered her other ones over the owner's record. */
  const hers = (op: string) => ({ table: TABLE, id: 'e1', op_uuid: op, auteur: 'awa', record: { ...(server.pulled.find((p) => p.op_uuid === op)!.record as object), version_enregistrement: 5 } });
  /** The owner's server serving `servie` (her latest accepted, or the owner's own record) with versions of hers named as waiting, her earlier one last. */
  const snapshot_naming = (servie: 'sienne' | 'patron', ...attente: string[]) => {
    if (servie === 'patron') server.rows.set('e1', { ...OWNER });
    server.attente = attente.map(hers);
  };

  it('shows and builds on her latest save, whatever an older snapshot says, with the owner up, down, and after a reload', async () => {
    await sync.collaborator_pull();
    expect((await save_from_shown('awa-a', { quantite: 10 })).ok).toBe(true);
    expect((await save_from_shown('awa-b', { quantite: 55 })).ok).toBe(true);
    // Her latest served, her earlier one named as held by the owner; then the owner's record with both named.
    snapshot_naming('sienne', 'awa-a');
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 55, op_uuid: 'awa-b' });
    snapshot_naming('patron', 'awa-b', 'awa-a');
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 55, op_uuid: 'awa-b' });
    expect(waiting_of(shown())).toBe('version');

    // The owner's host goes away: the phone keeps showing her latest.
    server.down = true;
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 55 });

    // Her next save, queued meanwhile, is made from her latest and names it.
    expect((await save_from_shown('awa-c', { nom_enfant: 'Ama' })).horsLigne).toBe(true);

    // A reload with the owner back and the same stale snapshot: still her latest, which the queued save carries.
    server.down = false;
    const apres = new CollaboratorSync(new ConflictList());
    server.before = (req) => {
      if (req.url.endsWith('/mutate')) expect(req.body).toMatchObject({ op_uuid: 'awa-c', depuis_op: 'awa-b', record: { quantite: 55, nom_enfant: 'Ama' } });
    };
    apres.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    await apres.flush_offline_queue();
    expect(server.pulled.at(-1)).toMatchObject({ op_uuid: 'awa-c', depuis_op: 'awa-b' });
    snapshot_naming('patron', 'awa-c', 'awa-b', 'awa-a');
    await apres.collaborator_pull();
    expect(shown(apres)).toMatchObject({ quantite: 55, nom_enfant: 'Ama', op_uuid: 'awa-c' });

    // The owner answers, keeping its own record: the phone shows it and keeps nothing more of hers.
    server.attente = undefined;
    server.rows.set('e1', { ...OWNER, version_enregistrement: 6 });
    await apres.collaborator_pull();
    expect(shown(apres)).toMatchObject({ quantite: 4, version_enregistrement: 6 });
    expect(read_own_versions()).toEqual([]);
  });

  it('a save the server refuses was not saved: her phone keeps showing her version before it', async () => {
    await sync.collaborator_pull();
    expect((await save_from_shown('awa-a', { quantite: 10 })).ok).toBe(true);
    server.override = (req) => (req.url.endsWith('/mutate') ? { status: 400, body: { ok: false, erreur: 'Valeur refusée pour le champ « quantite ».' } } : undefined);
    expect(await save_from_shown('awa-b', { quantite: 55 })).toMatchObject({ ok: false, message: 'Valeur refusée pour le champ « quantite ».' });
    expect(shown()).toMatchObject({ quantite: 10, op_uuid: 'awa-a' });
    server.override = undefined;
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 10, op_uuid: 'awa-a' });
  });

  it.each([
    { cas: "the owner's", par: 'directrice', mots: 'la version du poste patron est conservée' },
    { cas: "another member's", par: 'bintou', mots: 'la version de Bintou Sarr est conservée' },
  ])("taking $cas version while hers waits withdraws hers: the phone shows the version taken and an edit from it is stored", async ({ par, mots }) => {
    // Her earlier version waits on the owner; the record was changed since (v4).
    server.pulled.push({ op_uuid: 'awa-0', record: row('awa-0', 9, 3) });
    server.attente = [{ table: TABLE, id: 'e1', op_uuid: 'awa-0', auteur: 'awa', record: row('awa-0', 9, 3) }];
    server.rows.set('e1', { ...OWNER, version_enregistrement: 4, modifie_par: par });
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 9 });
    expect((await save_from_shown('awa-1', { quantite: 12 })).conflit).toBe(true);

    const message = await sync.resolve_wifi_conflict(sync.conflits.items[0], 'distant');
    expect(message).toContain(mots);
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 4, version_enregistrement: 4 });
    expect(waiting_of(shown())).toBeNull();

    const r = await save_from_shown('awa-2', { quantite: 20 });
    expect(r).toMatchObject({ ok: true });
    expect(server.rows.get('e1')).toMatchObject({ quantite: 20, op_uuid: 'awa-2', version_enregistrement: 5 });
  });
});
