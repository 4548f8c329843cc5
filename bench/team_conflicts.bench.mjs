// A flood of conflicts on the owner's device: 200 stale edits of 60 KB of records the owner
// deleted, then an honest member's new record. Prints how long the owner takes to store the
// conflicts, how long the honest record waits, and the longest stall of the owner's page.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/team_conflicts.bench.mjs [stale] [bytes] [limit s]'
import { launchBrowser, startTesthost } from '../tests/e2e/harness.mjs';
import { conflictFlood } from '../tests/e2e/conflict_flood.mjs';

const stale = Number(process.argv[2] ?? 200);
const size = Number(process.argv[3] ?? 60_000);
const limitMs = Number(process.argv[4] ?? 400) * 1000;
const s = (ms) => (ms === null ? `not within ${limitMs / 1000} s` : `${(ms / 1000).toFixed(1)} s`);

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const f = await conflictFlood(browser, host, { stale, size, limitMs });
  console.log(`stale edits: ${stale} of ${size} bytes, sent in ${s(f.sendMs)}`);
  console.log(`conflicts in the owner's open list: ${f.conflicts}; all of them after ${s(f.conflictsMs)} (from the first edit sent)`);
  console.log(`owner's runs: ${s(f.runsMs)} in all, longest ${s(f.longestRunMs)}`);
  console.log(`honest member's new record on the owner: ${s(f.honestMs)} after its acceptance (target < 10 s)`);
  console.log(`longest stall of the owner's page: ${f.lagMs.toFixed(0)} ms`);
} finally {
  await browser.close();
  await host.stop();
}
