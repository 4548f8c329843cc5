// The browser tests' results from every runner, as one summary: the failures, the tests no runner
// reported (a runner that died), the slowest tests against their limits, and the counts.
//   node tests/e2e/summary.mjs <results file>...
// Keeps each passed test's duration in build/e2e-durations.json, so the next run starts the longest
// first. Exits 1 unless every test of the suite passed exactly once.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { limit_report } from '../limits.mjs';
import { DURATIONS_FILE, collectTests } from './suite.mjs';

const expected = await collectTests();
const results = process.argv
  .slice(2)
  .filter((file) => existsSync(file))
  .flatMap((file) =>
    readFileSync(file, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line)),
  );

const seen = new Map();
for (const r of results) seen.set(r.test, (seen.get(r.test) ?? 0) + 1);
const missing = expected.filter((t) => !seen.has(t.label));
const twice = [...seen].filter(([, n]) => n > 1).map(([name]) => name);
const passed = results.filter((r) => r.ok);
const failed = results.filter((r) => !r.ok);

if (failed.length > 0) console.log(`failed:\n${failed.map((r) => `  ✗ ${r.test}: ${r.error}`).join('\n')}`);
if (missing.length > 0) console.log(`not run (a runner ended early?):\n${missing.map((t) => `  - ${t.label}`).join('\n')}`);
if (twice.length > 0) console.log(`run more than once:\n${twice.map((name) => `  - ${name}`).join('\n')}`);
console.log(limit_report(results).join('\n'));

let durations = {};
try {
  durations = JSON.parse(readFileSync(DURATIONS_FILE, 'utf8'));
} catch {
  // The first run here.
}
for (const r of passed) durations[r.test] = r.ms;
writeFileSync(DURATIONS_FILE, `${JSON.stringify(durations, null, 1)}\n`);

console.log(`${passed.length} passed, ${failed.length} failed, ${missing.length} not run, of ${expected.length} browser tests`);
process.exit(failed.length === 0 && missing.length === 0 && twice.length === 0 && expected.length > 0 ? 0 : 1);
