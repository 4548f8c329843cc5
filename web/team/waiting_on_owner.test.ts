import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { waiting_of } from '../modules/waiting_word';
import type { CollaboratorSync } from './sync_collaborator';
import { phone_in_session, type FakeOwnerServer } from './testing';
import { members_held_in_conflicts } from './snapshot';
import type { SyncConflict } from './conflicts';
import { overlay_waiting_on_owner, read_waiting_changes } from './waiting_on_owner';

const TABLE = 'enfants_pensionnaires_orphelinat';
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as Account;
// The owner's own version 2, served once the server let go of Awa's version 2.
const OWNER_V2 = { id: 'e1', nom_enfant: 'Ama (patron)', quantite: 4, version_enregistrement: 2, op_uuid: 'patron-2', modifie_par: 'directrice' };
const HERS_V2 = { id: 'e1', nom_enfant: 'Ama', quantite: 9, version_enregistrement: 2, op_uuid: 'awa-1', modifie_par: 'awa' };

describe('read_waiting_changes', () => {
  it('keeps well-formed versions and deletions only; an owner that sends none gives none', () => {
    expect(read_waiting_changes(undefined)).toEqual([]);
    expect(read_waiting_changes('x')).toEqual([]);
    expect(
      read_waiting_changes([
        { table: TABLE, id: 'e1', op_uuid: 'awa-1', record: HERS_V2, auteur: 'awa' },
        { table: TABLE, id: 'e2', op_uuid: 'awa-2', suppression: true },
        { table: TABLE, id: 'e3', op_uuid: 'x', record: { id: 'autre' } },
        { table: TABLE, id: 'e4', op_uuid: 'y' },
        { id: 'e5', op_uuid: 'z', suppression: true },
        null,
      ]),
    ).toEqual([
      { table: TABLE, id: 'e1', op_uuid: 'awa-1', record: HERS_V2 },
      { table: TABLE, id: 'e2', op_uuid: 'awa-2', suppression: true },
    ]);
  });
});

describe('members_held_in_conflicts', () => {
  const held = (c: Partial<SyncConflict>): SyncConflict => ({
    id: 'e1',
    table: TABLE,
    local: OWNER_V2,
    distant: HERS_V2,
    source: 'wifi',
    versions: [
      { auteur: 'awa', record: HERS_V2, recu_le: '2026-12-16T10:00:00.000Z' },
      { auteur: 'awa', record: { ...HERS_V2, op_uuid: 'awa-2', version_enregistrement: 3 }, recu_le: '2026-12-16T10:05:00.000Z', base: 2 },
    ],
    ...c,
  });

  it("names each of a member's versions the owner holds over its own record, but none of a record deleted here, which no phone is shown", () => {
    const supprimee = held({ id: 'e2', local: { id: 'e2' }, suppression_locale: { table: TABLE, id: 'e2', deleted_at: '2026-12-16T09:00:00.000Z', deleted_by: 'directrice' } });
    expect(members_held_in_conflicts([held({}), supprimee, held({ formulaire: true })]).map((h) => [h.id, h.auteur, h.op_uuid, h.record?.quantite, h.base_version])).toEqual([
      ['e1', 'awa', 'awa-1', 9, undefined],
      ['e1', 'awa', 'awa-2', 9, 2],
    ]);
  });
});

describe('overlay_waiting_on_owner', () => {
  it('lists no record the owner does not serve (deleted on its side, her version waiting for its decision)', () => {
    const { tables } = overlay_waiting_on_owner({ [TABLE]: [] }, [{ table: TABLE, id: 'e1', op_uuid: 'awa-1', record: HERS_V2 }], 'awa');
    expect(tables![TABLE]).toEqual([]);
  });

  it.each([
    { cas: "the owner's record served: hers is shown", servie: OWNER_V2, montree: HERS_V2 },
    { cas: 'another member wrote a later version: hers is shown', servie: { ...OWNER_V2, version_enregistrement: 3, modifie_par: 'bintou' }, montree: HERS_V2 },
    { cas: 'her own later version is served (made from it): that one stays', servie: { ...HERS_V2, quantite: 10, version_enregistrement: 3, op_uuid: 'awa-2' }, montree: null },
  ])('$cas', ({ servie, montree }) => {
    const { tables, marks } = overlay_waiting_on_owner({ [TABLE]: [servie] }, [{ table: TABLE, id: 'e1', op_uuid: 'awa-1', record: HERS_V2 }], 'awa');
    expect((tables![TABLE] as unknown[])[0]).toEqual(montree ?? servie);
    expect([...marks]).toEqual([[`${TABLE}|e1`, 'version']]);
  });
});

describe("a member's phone while the owner holds her change in a conflict", () => {
  let server: FakeOwnerServer;
  let sync: CollaboratorSync;
  beforeEach(() => {
    ({ server, sync } = phone_in_session(COMPTE));
    server.rows.set('e1', { ...OWNER_V2 });
  });
  afterEach(() => vi.unstubAllGlobals());

  const shown = () => sync.state.tables[TABLE].find((r) => r.id === 'e1');

  it("shows her waiting version with its word, and an edit from it names that version; once answered, the owner's record", async () => {
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 4 });
    expect(waiting_of(shown())).toBeNull();

    server.attente = [{ table: TABLE, id: 'e1', op_uuid: 'awa-1', auteur: 'awa', record: HERS_V2 }];
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 9, op_uuid: 'awa-1' });
    expect(waiting_of(shown())).toBe('version');

    // Her edit starts from her waiting version: the owner learns it was made from it.
    const r = await sync.push_collaborator_mutation({
      type: 'upsert',
      table: TABLE,
      record: { id: 'e1', nom_enfant: 'Ama B', quantite: 9, op_uuid: 'awa-2', version_enregistrement: 3 },
      base_version: 2,
      base_op: 'awa-1',
    });
    expect(r.ok).toBe(true);
    expect(server.pulled.at(-1)).toMatchObject({ op_uuid: 'awa-2', depuis_op: 'awa-1' });
    // Served as her later version while her first still waits: the row shows the later one, still marked.
    expect(shown()).toMatchObject({ nom_enfant: 'Ama B', quantite: 9 });
    expect(waiting_of(shown())).toBe('version');

    server.attente = undefined;
    server.rows.set('e1', { ...OWNER_V2, version_enregistrement: 5 });
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 4, version_enregistrement: 5 });
    expect(waiting_of(shown())).toBeNull();
  });

  it('her deletion waiting on the owner leaves the record listed, marked as her deletion', async () => {
    server.attente = [{ table: TABLE, id: 'e1', op_uuid: 'awa-del', auteur: 'awa', suppression: true }];
    await sync.collaborator_pull();
    expect(shown()).toMatchObject({ quantite: 4 });
    expect(waiting_of(shown())).toBe('suppression');
  });

  it("a deletion she asks on a shown version names that version's operation", async () => {
    await sync.collaborator_pull();
    server.before = (req) => {
      if (req.url.endsWith('/mutate')) expect(req.body).toMatchObject({ type: 'delete', id: 'e1', base_version: 2, depuis_op: 'patron-2' });
    };
    expect((await sync.push_collaborator_mutation({ type: 'delete', table: TABLE, id: 'e1' })).ok).toBe(true);
    expect(server.order).toHaveLength(1);
  });
});
