import { describe, expect, it } from 'vitest';
import { upsert_record } from '../storage/records';
import { test_database } from '../storage/testing';
import { conflict_versions, read_owner_conflicts } from './conflict_store';
import { ConflictList, type SyncConflict } from './conflicts';
import { owner_sync_of } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';

const version_de = (auteur: string, op: string, nom: string) => ({ type: 'upsert', table: TABLE, op_uuid: op, utilisateur: auteur, record: { id: 'e1', nom_enfant: nom, op_uuid: op, version_enregistrement: 2 } });
const retrait = (auteur: string, ops: unknown, op = `r-${auteur}`, id = 'e1') => ({ type: 'retrait', table: TABLE, op_uuid: op, id, utilisateur: auteur, retire_ops: ops });

/** An owner whose "e1" moved on here (version 2 of its own), so that every member's version of it waits in a conflict. */
async function owner_with_record() {
  const db = test_database();
  const conflits = new ConflictList();
  const pulls: unknown[][] = [];
  const confirmed: string[] = [];
  const owner = owner_sync_of(db, conflits, {
    pull: async () => ({ mutations: pulls.shift() ?? [] }),
    confirm: async (ops) => {
      confirmed.push(...ops);
      return { ok: true, restantes: 0 };
    },
    push: async () => {},
  });
  const v1 = await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Ama' }, 'patron');
  await upsert_record(db, TABLE, { ...v1, op_uuid: 'patron-2', nom_enfant: 'Ama (patron)' }, 'patron');
  const run = async (...mutations: unknown[]) => {
    pulls.push(mutations);
    expect(await owner.owner_pull_and_push()).toBe(true);
  };
  const offered = async () => (await read_owner_conflicts(db)).flatMap((c) => conflict_versions(c).map((v) => `${v.auteur}:${String(v.record.op_uuid)}`));
  return { db, conflits, run, offered, confirmed };
}

describe('a member withdrawing her versions on the owner', () => {
  it.each([
    // label, pulled before, pulled with the withdrawal, offered after
    ['hers goes, another member’s stays', [version_de('awa', 'a1', 'Awa'), version_de('ali', 'b1', 'Ali')], [retrait('awa', ['a1'])], ['ali:b1']],
    ['her chain goes whole', [version_de('awa', 'a1', 'Awa'), { ...version_de('awa', 'a2', 'Awa 2'), depuis_op: 'a1' }, version_de('ali', 'b1', 'Ali')], [retrait('awa', ['a1', 'a2'])], ['ali:b1']],
    ['her only version closes the conflict', [version_de('awa', 'a1', 'Awa')], [retrait('awa', ['a1'])], []],
    ['taken in the same pull as her version', [], [version_de('awa', 'a1', 'Awa'), version_de('ali', 'b1', 'Ali'), retrait('awa', ['a1'])], ['ali:b1']],
    ['another member cannot withdraw hers', [version_de('awa', 'a1', 'Awa')], [retrait('ali', ['a1'])], ['awa:a1']],
    ['a withdrawal naming nothing changes nothing', [version_de('awa', 'a1', 'Awa')], [retrait('awa', []), retrait('awa', 'a1', 'r2')], ['awa:a1']],
  ])('%s', async (_label, avant, avec, reste) => {
    const t = await owner_with_record();
    if (avant.length) await t.run(...avant);
    await t.run(...avec);
    expect(await t.offered()).toEqual(reste);
    // The list shown holds what is stored, and no withdrawn version is applied.
    expect(t.conflits.items).toEqual(await read_owner_conflicts(t.db));
    expect(await t.db.table(TABLE).get('e1')).toMatchObject({ nom_enfant: 'Ama (patron)', version_enregistrement: 2 });
    expect(t.confirmed).toEqual(expect.arrayContaining(avec.map((m) => m.op_uuid)));
  });

  it('the compared version becomes the newest one left, and a withdrawal pulled again changes nothing more', async () => {
    const t = await owner_with_record();
    await t.run(version_de('ali', 'b1', 'Ali'), version_de('awa', 'a1', 'Awa'));
    expect(t.conflits.items[0]).toMatchObject({ auteur: 'awa', distant: { nom_enfant: 'Awa' } });
    await t.run(retrait('awa', ['a1']));
    expect(t.conflits.items).toMatchObject([{ auteur: 'ali', distant: { nom_enfant: 'Ali' } }]);
    // The owner's page was closed before it confirmed: the server hands it over again.
    await t.run(retrait('awa', ['a1']), version_de('ali', 'b2', 'Ali 2'));
    expect(await t.offered()).toEqual(['ali:b1', 'ali:b2']);
  });

  it('a conflict stored before versions were listed loses her version too', async () => {
    const t = await owner_with_record();
    const ancien: SyncConflict = { id: 'e1', table: TABLE, source: 'wifi', local: { id: 'e1', op_uuid: 'patron-2' }, distant: { id: 'e1', nom_enfant: 'Awa', op_uuid: 'a1' }, auteur: 'awa' };
    await t.db.conflits_proprietaire.put({ table: TABLE, id: 'e1', rang: 0, local_op: 'patron-2', conflit: ancien });
    await t.run(retrait('ali', ['a1']));
    expect(await t.offered()).toEqual(['awa:a1']);
    await t.run(retrait('awa', ['a1']));
    expect(await t.offered()).toEqual([]);
  });
});
