// A flood of stale 60 KB edits of records the owner deleted does not hold back an honest member:
// its new record reaches the owner within 10 s while the owner stores the conflicts, each once.
import { assert, assertEqual, withHost } from './harness.mjs';
import { conflictFlood } from './conflict_flood.mjs';

export const tests = [
  {
    name: "200 stale edits of 60 KB become 200 conflicts on the owner, and an honest member's record arrives within 10 s",
    async run(browser) {
      await withHost(async (host) => {
        const f = await conflictFlood(browser, host, { stale: 200, size: 60_000, limitMs: 30_000 });
        console.log(`    conflicts stored ${f.conflictsMs} ms after the first edit, honest record ${f.honestMs} ms after acceptance, runs ${Math.round(f.runsMs)} ms, page stall ${Math.round(f.lagMs)} ms`);
        assertEqual(f.conflicts, 200, 'every stale edit is a conflict for the owner');
        assert(f.honestMs !== null && f.honestMs <= 10_000, `the honest record within 10 s (${f.honestMs} ms)`);
        // The page keeps answering: no stall near the length of a whole run of old.
        assert(f.lagMs < 2_000, `the owner's page stalled ${Math.round(f.lagMs)} ms`);
      });
    },
  },
];
