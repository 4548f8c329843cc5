// Test support: a private in-memory database per case, a clock the test moves by hand, and accounts.
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import type { Account } from './accounts';
import { open_database, type FoyoraDatabase } from './db';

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
