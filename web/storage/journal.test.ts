import { describe, expect, it } from 'vitest';
import { append_journal_entry, chained_text, GENESIS_HASH, verify_journal_chain, type JournalEntry } from './journal';
import { sha256_hex, sha256_hex_sync } from './security';
import { test_database } from './testing';

const GOLDEN = '8e09262bfbd44b6677af7bfeec78a384cad9d51cce966362d2bc505a289ad2cd';
const T0 = Date.parse('2026-01-01T00:00:00.000Z');

async function journal_of(n: number) {
  const db = test_database();
  db.clock.set(T0);
  for (let i = 0; i < n; i++) {
    await append_journal_entry(db, 'proprietaire', 'CREATION', `t:${i + 1}`, 'version=1');
    db.clock.advance(1000);
  }
  return db;
}

const ordered = (db: Awaited<ReturnType<typeof journal_of>>) => db.journal.orderBy('horodatage').toArray();

describe('chain hash', () => {
  const texte = `${'0'.repeat(64)}|2026-01-01T00:00:00.000Z|proprietaire|CREATION|t:1|version=1`;

  it('matches the golden vector, with the platform digest and the synchronous one', async () => {
    expect(await sha256_hex(texte)).toBe(GOLDEN);
    expect(sha256_hex_sync(texte)).toBe(GOLDEN);
  });

  it('is what the first append of an empty journal stores', async () => {
    const db = test_database();
    db.clock.set(T0);
    const e = await append_journal_entry(db, 'proprietaire', 'CREATION', 't:1', 'version=1');
    expect(e).toMatchObject({
      horodatage: '2026-01-01T00:00:00.000Z',
      hash_precedent: GENESIS_HASH,
      hash_courant: GOLDEN,
    });
    expect(chained_text(e)).toBe(texte);
    expect(await db.journal.get(e.id)).toEqual(e);
  });

  it('chains each entry on the previous one', async () => {
    const [a, b] = await ordered(await journal_of(2));
    expect(b.hash_precedent).toBe(a.hash_courant);
  });
});

describe('verify_journal_chain', () => {
  it('reports an empty journal intact with total 0', async () => {
    expect(await verify_journal_chain(test_database())).toEqual({ intact: true, total: 0 });
  });

  it.each<[string, number, (e: JournalEntry) => Partial<JournalEntry>]>([
    ['horodatage', 2, (e) => ({ horodatage: new Date(Date.parse(e.horodatage) + 1).toISOString() })],
    ['utilisateur', 3, () => ({ utilisateur: 'gestionnaire' })],
    ['action', 0, () => ({ action: 'MODIFICATION' })],
    ['cible', 4, () => ({ cible: 't:99' })],
    ['details', 1, () => ({ details: 'version=2' })],
    ['hash_precedent', 2, () => ({ hash_precedent: 'f'.repeat(64) })],
    ['hash_courant', 3, () => ({ hash_courant: GOLDEN })],
  ])('stops at the entry whose %s changed', async (_, index, changer) => {
    const db = await journal_of(5);
    const e = (await ordered(db))[index];
    await db.journal.put({ ...e, ...changer(e) });
    expect(await verify_journal_chain(db)).toEqual({ intact: false, total: 5, anomalieIndex: index });
  });

  it('stops at the entry after a removed one', async () => {
    const db = await journal_of(5);
    await db.journal.delete((await ordered(db))[2].id);
    expect(await verify_journal_chain(db)).toEqual({ intact: false, total: 4, anomalieIndex: 2 });
  });

  it('recomputes a rewritten entry and still finds the break at the next one', async () => {
    const db = await journal_of(4);
    const e = (await ordered(db))[1];
    const refait = { ...e, details: 'version=9' };
    await db.journal.put({ ...refait, hash_courant: sha256_hex_sync(chained_text(refait)) });
    expect(await verify_journal_chain(db)).toEqual({ intact: false, total: 4, anomalieIndex: 2 });
  });
});

describe('append_journal_entry', () => {
  it.each<[string, (clock: { advance(ms: number): void }) => void]>([
    ['a frozen clock', () => {}],
    ['a clock set back', (clock) => clock.advance(-60_000)],
  ])('keeps 50 appends under %s in order and intact', async (_, tick) => {
    const db = test_database();
    const ecrites: JournalEntry[] = [];
    for (let i = 0; i < 50; i++) {
      ecrites.push(await append_journal_entry(db, 'proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`));
      tick(db.clock);
    }
    expect(await verify_journal_chain(db)).toEqual({ intact: true, total: 50 });
    expect((await ordered(db)).map((e) => e.id)).toEqual(ecrites.map((e) => e.id));
    for (let i = 1; i < 50; i++) {
      expect(Date.parse(ecrites[i].horodatage) - Date.parse(ecrites[i - 1].horodatage)).toBe(1);
    }
  });

  it('takes the clock again once it is past the newest entry', async () => {
    const db = test_database();
    await append_journal_entry(db, 'u', 'A', 'c', 'd');
    db.clock.advance(5000);
    const e = await append_journal_entry(db, 'u', 'A', 'c', 'd');
    expect(e.horodatage).toBe(new Date(db.clock()).toISOString());
  });

  it('keeps the chain when appends overlap', async () => {
    const db = test_database();
    await Promise.all(Array.from({ length: 20 }, (_, i) => append_journal_entry(db, 'u', 'CREATION', `t:${i}`, 'version=1')));
    expect(await verify_journal_chain(db)).toEqual({ intact: true, total: 20 });
  });

  it('follows an older journal whose last entries share a time', async () => {
    const db = test_database();
    db.clock.set(T0);
    const base = { horodatage: '2026-01-01T00:00:00.000Z', utilisateur: 'u', action: 'A', cible: 'c', details: 'd' };
    const a = { ...base, id: 'a', hash_precedent: GENESIS_HASH };
    const a_h = { ...a, hash_courant: sha256_hex_sync(chained_text(a)) };
    const b = { ...base, id: 'b', hash_precedent: a_h.hash_courant };
    await db.journal.bulkAdd([a_h, { ...b, hash_courant: sha256_hex_sync(chained_text(b)) }]);
    const c = await append_journal_entry(db, 'u', 'A', 'c', 'd');
    expect(c.horodatage).toBe('2026-01-01T00:00:00.001Z');
    expect(await verify_journal_chain(db)).toEqual({ intact: true, total: 3 });
  });
});
