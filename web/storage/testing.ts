// Test support: a private in-memory database per case, a clock the test moves by hand, and accounts.
import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import type { Account } from './accounts';
import { database_name, database_schema, open_database, type FoyoraDatabase, type KeyValueRow } from './db';

export interface ManualClock {
  (): number;
  set(ms: number): void;
  advance(ms: number): void;
}

export function manual_clock(start = Date.parse('2026-11-20T08:00:00.000Z')): ManualClock {
  let t = start;
  const clock = (() => t) as ManualClock;
  clock.set = (ms) => {
    t = ms;
  };
  clock.advance = (ms) => {
    t += ms;
  };
  return clock;
}

export function test_database(clock: ManualClock = manual_clock()): FoyoraDatabase & { clock: ManualClock } {
  return open_database({ indexedDB: new IDBFactory(), IDBKeyRange, clock }) as FoyoraDatabase & { clock: ManualClock };
}

/**
 * A database as the first version of the application left it, holding these `meta` rows, then
 * opened by today's code (which brings it up to date).
 */
export async function test_database_from_first_version(meta: KeyValueRow[], clock: ManualClock = manual_clock()): Promise<FoyoraDatabase & { clock: ManualClock }> {
  const indexedDB = new IDBFactory();
  const premiere = new Dexie(database_name(), { indexedDB, IDBKeyRange });
  premiere.version(1).stores(database_schema());
  await premiere.table('meta').bulkPut(meta);
  premiere.close();
  const db = open_database({ indexedDB, IDBKeyRange, clock }) as FoyoraDatabase & { clock: ManualClock };
  await db.open();
  return db;
}

/** An active account named by its identifier (whose PIN no test types), with what the case changes. */
export function test_account(identifiant: string, role: string, changes: Partial<Account> = {}): Account {
  return {
    id: `id-${identifiant}`,
    identifiant,
    nom_affiche: identifiant,
    nom_complet: identifiant,
    role,
    sel_hex: '00',
    pin_hash_hex: 'ff',
    actif: true,
    cree_le: '2026-11-20T08:00:00.000Z',
    ...changes,
  };
}
