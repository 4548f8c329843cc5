// How often the team's pages talk to the owner's server. A browser test may shorten these periods
// by defining `__TALVEK_TEST_PERIODS__` before the page starts (its harness does, through an init
// script); the application never defines it, so users always get the periods below.

export interface SyncPeriods {
  /** The owner's page: pull the members' changes and push its snapshot. */
  ownerTickMs: number;
  /** A member's page: send her queue and read the snapshot. */
  collaboratorTickMs: number;
  /** The join screen: ask whether the owner accepted the request. */
  joinPollMs: number;
}

export const SYNC_PERIODS: Readonly<SyncPeriods> = Object.freeze({ ownerTickMs: 2_000, collaboratorTickMs: 4_000, joinPollMs: 1_200 });

/** Below this a page would spend its time asking. */
const SHORTEST_MS = 100;

/** The periods in force: each one a test asked for, when it is a whole number of ms between the shortest and the users' own. */
export function sync_periods(asked: unknown = (globalThis as { __TALVEK_TEST_PERIODS__?: unknown }).__TALVEK_TEST_PERIODS__): SyncPeriods {
  const periods = { ...SYNC_PERIODS };
  if (typeof asked !== 'object' || asked === null) return periods;
  for (const key of Object.keys(periods) as (keyof SyncPeriods)[]) {
    const value = (asked as Record<string, unknown>)[key];
    if (Number.isInteger(value) && (value as number) >= SHORTEST_MS && (value as number) <= SYNC_PERIODS[key]) periods[key] = value as number;
  }
  return periods;
}
