// Test support: a private in-memory database per case and a clock the test moves by hand.
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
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
