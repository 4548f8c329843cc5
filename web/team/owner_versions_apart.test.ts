import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { APART_MARK, RECORD_APART_CHARS } from '../storage/conflict_records';
import { database_name, database_schema, open_database, type FoyoraDatabase } from '../storage/db';
import { default_structure_settings } from '../storage/settings';
import { manual_clock, test_database } from '../storage/testing';
import { read_owner_conflicts } from './conflict_store';
import { ConflictList, type SyncConflict } from './conflicts';
import { resolve_owner_conflict } from './owner_choices';
import { build_team_snapshot } from './snapshot';
import { owner_sync_of } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';
const ID = 'e1';
/** A value well past what stays in a conflict's row, told apart by its start. */
const large = (marque: string) => `${marque}-${'x'.repeat(RECORD_APART_CHARS * 2)}`;
const stored = { id: ID, nom_enfant: 'Ama', observations: 'court', op_uuid: 'patron-2', version_enregistrement: 2, cree_le: '', modifie_le: '', est_exemple: false, est_formation: false };

/** A member's edit of the record made from v1, with her text; `depuis`: her earlier version it was made from. */
const edit = (auteur: string, op: string, depuis?: string) => ({
  type: 'upsert',
  table: TABLE,
  op_uuid: op,
  utilisateur: auteur,
  base_version: 1,
  ...(depuis ? { depuis_op: depuis } : {}),
  record: { id: ID, nom_enfant: 'Ama', observations: large(op), op_uuid: op, version_enregistrement: 2 },
});

/** The owner's run, its page's conflict list, and a queue the test fills before each run. */
function owner_of(db: FoyoraDatabase) {
  const file: unknown[] = [];
  const conflits = new ConflictList();
  const owner = owner_sync_of(db, conflits, {
    pull: async () => ({ mutations: file.splice(0), sessions: [], revision: 1 }),
    confirm: async () => ({ ok: true }),
    push: async () => ({ ok: true, revision: 1 }),
  });
  return { file, conflits, run: () => owner.owner_pull_and_push() };
}

/** Counts the rows each write puts into the store of versions kept apart, by operation. */
function watch_apart_writes(db: FoyoraDatabase) {
  const ecrits: string[] = [];
  db.versions_a_part.hook('creating', (_k, l) => void ecrits.push(JSON.parse(l.cle)[3]));
  db.versions_a_part.hook('updating', (_m, _k, l) => void ecrits.push(JSON.parse(l.cle)[3]));
  return ecrits;
}

const ops_apart = async (db: FoyoraDatabase) => (await db.versions_a_part.toArray()).map((l) => l.record.op_uuid).sort();
const row_chars = async (db: FoyoraDatabase) => JSON.stringify(await db.conflits_proprietaire.get([TABLE, ID])).length;
const texts = (c: SyncConflict | undefined) => (c?.versions ?? []).map((v) => `${v.auteur}:${String(v.record.observations).slice(0, 12)}:${String(v.record.observations).length}`);

describe("the owner's conflicts keep each member's large version in a row of its own", () => {
  it('a run writes only the versions it took in; the page, a reload and the snapshot see every version whole', async () => {
    const db = test_database();
    await db.module_table(TABLE).put(stored);
    const { file, conflits, run } = owner_of(db);
    const ecrits = watch_apart_writes(db);
    const envoyes: string[] = [];
    for (const [i, auteur] of ['awa', 'ali', 'awa', 'ali'].entries()) {
      const op = `op-${i}`;
      file.push(edit(auteur, op));
      envoyes.push(`${auteur}:${op}`);
      ecrits.length = 0;
      expect(await run()).toBe(true);
      expect(ecrits).toEqual([op]);
    }
    const entiers = envoyes.map((s) => `${s.split(':')[0]}:${large(s.split(':')[1]).slice(0, 12)}:${large('op-0').length}`);
    expect(await ops_apart(db)).toEqual(['op-0', 'op-1', 'op-2', 'op-3']);
    // The conflict's row holds stand-ins, never the values.
    expect(await row_chars(db)).toBeLessThan(RECORD_APART_CHARS);
    expect(texts(conflits.items[0])).toEqual(entiers);
    expect(conflits.items[0].distant.observations).toBe(large('op-3'));
    // A page opened afresh reads them whole.
    const relus = await read_owner_conflicts(db);
    expect(texts(relus[0])).toEqual(entiers);
    expect(JSON.stringify(relus)).not.toContain(APART_MARK);
    // A server that lacks them is sent each whole.
    const membres = JSON.parse(await build_team_snapshot(db, { structure: default_structure_settings(), invitations: [] })).conflits_membres as { op_uuid: string; record: { observations: string } }[];
    expect(membres.map((m) => [m.op_uuid, m.record.observations.length])).toEqual(['op-0', 'op-1', 'op-2', 'op-3'].map((op) => [op, large(op).length]));
  });

  it("a member's later version made from her earlier one takes its place and its row, across runs", async () => {
    const db = test_database();
    await db.module_table(TABLE).put(stored);
    const { file, conflits, run } = owner_of(db);
    for (const m of [edit('awa', 'a1'), edit('ali', 'b1'), edit('awa', 'a2', 'a1'), edit('awa', 'a3', 'a2')]) {
      file.push(m);
      expect(await run()).toBe(true);
    }
    expect(await ops_apart(db)).toEqual(['a3', 'b1']);
    const attendus = [`awa:${large('a3').slice(0, 12)}:${large('a3').length}`, `ali:${large('b1').slice(0, 12)}:${large('b1').length}`];
    expect(texts(conflits.items[0])).toEqual(attendus);
    expect(texts((await read_owner_conflicts(db))[0])).toEqual(attendus);
  });

  it.each([
    ['a version kept apart', { auteur: 'ali' }, 'b1'],
    ['the local version', 'local' as const, null],
  ])('choosing %s writes it whole and forgets the conflict with every row it kept apart', async (_nom, choix, op) => {
    const db = test_database();
    await db.module_table(TABLE).put(stored);
    const { file, conflits, run } = owner_of(db);
    file.push(edit('awa', 'a1'), edit('ali', 'b1'));
    await run();
    const issue = await resolve_owner_conflict(db, conflits.items[0], choix, 'patron');
    expect(issue.etat).toBe('resolu');
    expect((await db.module_table(TABLE).get(ID))?.observations).toBe(op ? large(op) : 'court');
    expect(await db.conflits_proprietaire.count()).toBe(0);
    expect(await db.versions_a_part.count()).toBe(0);
  });

  it('a database of the previous release keeps every version: its whole conflict rows are split once opened', async () => {
    const indexedDB = new IDBFactory();
    const avant = new Dexie(database_name(), { indexedDB, IDBKeyRange });
    avant.version(1).stores(database_schema());
    avant.version(2).stores({ conflits_proprietaire: '[table+id], rang, [table+id+local_op]', operations_recues: 'op_uuid, rang', reception_equipe: '++rang, op_uuid' });
    const version = (auteur: string, op: string, observations: string) => ({ auteur, record: { id: ID, nom_enfant: 'Ama', observations, op_uuid: op, version_enregistrement: 2 }, recu_le: '2026-11-20T08:00:00.000Z', base: 1 });
    const versions = [version('awa', 'a1', large('a1')), version('ali', 'b1', 'petite note'), version('ali', 'b2', large('b2'))];
    const conflit = { id: ID, table: TABLE, source: 'wifi', local: stored, distant: versions[2].record, auteur: 'ali', versions };
    await avant.table('conflits_proprietaire').bulkPut([
      { table: TABLE, id: ID, rang: 0, local_op: 'patron-2', conflit },
      { table: TABLE, id: 'e2', rang: 1, local_op: 'p', conflit: { ...conflit, id: 'e2', versions: [versions[1]], distant: versions[1].record } },
    ]);
    avant.close();
    const db = open_database({ indexedDB, IDBKeyRange, clock: manual_clock() });
    await db.open();
    expect(await ops_apart(db)).toEqual(['a1', 'b2']);
    expect(await row_chars(db)).toBeLessThan(RECORD_APART_CHARS);
    const relus = await read_owner_conflicts(db);
    expect(relus.map((c) => c.id)).toEqual([ID, 'e2']);
    expect(relus[0]).toEqual(conflit);
    expect(relus[1].versions).toEqual([versions[1]]);
  });
});
