// A flood of stale 60 KB edits of records the owner deleted does not hold back an honest member:
// its new record reaches the owner with the owner's next run while the owner stores the conflicts,
// each once. How long each takes is the benchmark's figure (bench/team_conflicts.bench.mjs).
import { assert, assertEqual, withHost } from './harness.mjs';
import { conflictFlood } from './conflict_flood.mjs';

export const tests = [
  {
    name: "200 stale edits of 60 KB become 200 conflicts on the owner, each written once, and an honest member's record arrives with the owner's next run",
    async run(browser) {
      await withHost(async (host) => {
        const f = await conflictFlood(browser, host, { stale: 200, size: 60_000, limitMs: 60_000 });
        console.log(`    conflicts stored ${f.conflictsMs} ms after the first edit, honest record ${f.honestMs} ms after acceptance, runs ${Math.round(f.runsMs)} ms, page stall ${Math.round(f.lagMs)} ms`);
        assertEqual(f.conflicts, 200, 'every stale edit is a conflict for the owner');
        assert(f.honestByFirstRun === true, `the honest record on the owner at the end of its first run after the record was accepted (${f.honestByFirstRun})`);
        assertEqual(f.conflictWrites, 200, 'each conflict written once');
      });
    },
  },
];
