import { describe, expect, it } from 'vitest';
import { SYNC_PERIODS, sync_periods } from './sync_periods';

describe('sync_periods', () => {
  it('without a test setting, the users’ periods', () => {
    expect(sync_periods(undefined)).toEqual({ ownerTickMs: 2_000, collaboratorTickMs: 4_000, joinPollMs: 1_200 });
    expect(sync_periods()).toEqual(SYNC_PERIODS);
  });

  it.each([
    ['shorter periods are taken', { ownerTickMs: 400, collaboratorTickMs: 800, joinPollMs: 300 }, { ownerTickMs: 400, collaboratorTickMs: 800, joinPollMs: 300 }],
    ['a period not given keeps its value', { collaboratorTickMs: 1_000 }, { ...SYNC_PERIODS, collaboratorTickMs: 1_000 }],
    ['a period longer than the users’ is refused', { ownerTickMs: 60_000 }, SYNC_PERIODS],
    ['a period too short to leave the page any time is refused', { ownerTickMs: 0, collaboratorTickMs: 99 }, SYNC_PERIODS],
    ['only whole numbers of milliseconds', { ownerTickMs: '500', collaboratorTickMs: 700.5, joinPollMs: Number.NaN }, SYNC_PERIODS],
    ['anything but an object is no setting', 'ownerTickMs=500', SYNC_PERIODS],
  ])('%s', (_, asked, expected) => {
    expect(sync_periods(asked)).toEqual(expected);
  });

  it('the setting a page finds is the one defined before it started', () => {
    const g = globalThis as { __TALVEK_TEST_PERIODS__?: unknown };
    g.__TALVEK_TEST_PERIODS__ = { ownerTickMs: 500 };
    try {
      expect(sync_periods().ownerTickMs).toBe(500);
    } finally {
      delete g.__TALVEK_TEST_PERIODS__;
    }
  });
});
