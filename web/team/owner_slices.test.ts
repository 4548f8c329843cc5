import { describe, expect, it, vi } from 'vitest';
import { test_database } from '../storage/testing';
import { default_structure_settings } from '../storage/settings';
import { keep_owner_conflicts, OWNER_CONFLICT_TABLES } from './conflict_store';
import { ConflictList, type SyncConflict } from './conflicts';
import { SnapshotBuilder } from './snapshot';
import { owner_sync_of } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';
const fiche = (op: string, id: string) => ({ type: 'upsert', table: TABLE, op_uuid: op, utilisateur: 'awa', record: { id, nom_enfant: `Enfant ${id}`, op_uuid: op, version_enregistrement: 1 } });

/** A server's queue handed over `taille` changes at a time, "encore" while more remain, until confirmed. */
function sliced_server(changes: ReturnType<typeof fiche>[], taille: number) {
  const file = [...changes];
  const vus = { pulls: 0, confirmations: [] as string[][] };
  return {
    file,
    vus,
    pull: async () => {
      vus.pulls += 1;
      return { mutations: file.slice(0, taille), encore: file.length > taille, sessions: [], revision: 1 };
    },
    confirm: async (ops: readonly string[]) => {
      vus.confirmations.push([...ops]);
      file.splice(0, file.length, ...file.filter((m) => !ops.includes(m.op_uuid)));
      return { ok: true, restantes: file.length };
    },
  };
}

function owner_of(db: ReturnType<typeof test_database>, server: { pull: () => Promise<unknown>; confirm: (ops: readonly string[]) => Promise<unknown> }) {
  const pushed: string[] = [];
  const owner = owner_sync_of(db, new ConflictList(), {
    pull: server.pull,
    confirm: server.confirm,
    push: async (t) => {
      pushed.push(t);
      return { ok: true, revision: 1 };
    },
  });
  return { owner, pushed };
}

const ids_in = (texte: string) => ((JSON.parse(texte).tables[TABLE] ?? []) as { id: string }[]).map((r) => r.id).sort();

describe("the owner's run over a queue handed over in slices", () => {
  it('takes every slice in one run, confirming each, and pushes one snapshot holding them all', async () => {
    const db = test_database();
    const server = sliced_server(['e1', 'e2', 'e3', 'e4', 'e5'].map((id, i) => fiche(`op${i}`, id)), 2);
    const { owner, pushed } = owner_of(db, server);
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(server.vus.confirmations).toEqual([['op0', 'op1'], ['op2', 'op3'], ['op4']]);
    expect(server.file).toEqual([]);
    expect(pushed).toHaveLength(1);
    expect(ids_in(pushed[0])).toEqual(['e1', 'e2', 'e3', 'e4', 'e5']);
  });

  it('an older server that never says more remains is read once a run, and everything still arrives', async () => {
    const db = test_database();
    const server = sliced_server(['e1', 'e2', 'e3'].map((id, i) => fiche(`op${i}`, id)), 2);
    const { owner } = owner_of(db, { ...server, pull: async () => ({ ...(await server.pull()), encore: undefined }) });
    await owner.owner_pull_and_push();
    expect(server.vus.pulls).toBe(1);
    await owner.owner_pull_and_push();
    expect((await db.table(TABLE).toArray()).map((r) => r.id).sort()).toEqual(['e1', 'e2', 'e3']);
  });

  it.each([
    ['refused', async () => ({ ok: false })],
    ['lost', () => Promise.reject(new Error('coupure'))],
  ])('a %s confirmation ends the run after its slice, which the next run takes in once', async (_n, refus) => {
    const db = test_database();
    const server = sliced_server(['e1', 'e2', 'e3'].map((id, i) => fiche(`op${i}`, id)), 2);
    const confirm = vi.fn(refus);
    const { owner } = owner_of(db, { pull: server.pull, confirm });
    expect(await owner.owner_pull_and_push()).toBe(true);
    expect(server.vus.pulls).toBe(1);
    expect((await db.table(TABLE).toArray()).map((r) => r.id).sort()).toEqual(['e1', 'e2']);
    const { owner: suivant } = owner_of(db, server);
    await suivant.owner_pull_and_push();
    expect((await db.table(TABLE).toArray()).map((r) => r.id).sort()).toEqual(['e1', 'e2', 'e3']);
    expect((await db.journal.toArray()).filter((e) => e.action === 'CREATION')).toHaveLength(3);
  });
});

describe("the snapshot's reading of open conflicts", () => {
  const conflit = (id: string, nom: string): SyncConflict => ({
    table: TABLE,
    id,
    local: { id, op_uuid: `local-${id}` },
    distant: { id, nom_enfant: nom, op_uuid: `op-${id}-${nom}` },
    source: 'wifi',
    versions: [{ auteur: 'awa', record: { id, nom_enfant: nom, op_uuid: `op-${id}-${nom}` }, recu_le: '' }],
  });
  const shown = { structure: default_structure_settings(), invitations: [] };

  it('reads again only the rows written since the last text, and carries what they hold now', async () => {
    const db = test_database();
    await db.transaction('rw', OWNER_CONFLICT_TABLES(db), () => keep_owner_conflicts(db, [conflit('e1', 'Ama'), conflit('e2', 'Ali')]));
    const builder = new SnapshotBuilder(db);
    await builder.build(shown);
    const lectures = vi.spyOn(db.conflits_proprietaire, 'get');
    await db.transaction('rw', OWNER_CONFLICT_TABLES(db), () => keep_owner_conflicts(db, [conflit('e2', 'Alioune')]));
    lectures.mockClear();
    const texte = await builder.build(shown);
    expect(lectures.mock.calls.map((c) => c[0])).toEqual([[TABLE, 'e2']]);
    const portees = (JSON.parse(texte).conflits_membres as { record?: { nom_enfant?: string } }[]).map((t) => t.record?.nom_enfant);
    expect(portees.sort()).toEqual(['Ali', 'Alioune', 'Ama']);

    await db.conflits_proprietaire.delete([TABLE, 'e1']);
    const apres = JSON.parse(await builder.build(shown)).conflits_membres as { id: string }[];
    expect(apres.map((t) => t.id)).toEqual(['e2', 'e2']);
  });
});
