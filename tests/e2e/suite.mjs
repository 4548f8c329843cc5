// The browser tests as the runner sees them: every tests/e2e/*.e2e.mjs file exports `tests`, a
// list of { name, run(browser), timeout? }. A test gets TEST_LIMIT_MS unless it declares its own
// `timeout`; a test is meant to take well under a third of its limit on a quiet machine, so that a
// shared or two-core one still finishes it.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { BUILD, ROOT } from './harness.mjs';

export const TEST_LIMIT_MS = 90_000;

export const E2E_FOLDER = join(ROOT, 'tests', 'e2e');
/** Each test's duration in its last passing run on this machine. */
export const DURATIONS_FILE = join(BUILD, 'e2e-durations.json');

/**
 * Every test whose "file › name" holds `filter` (all without one), in file order. `key` names the
 * test among the runners sharing the work: the file and the test's place in it.
 * @returns {Promise<{ key: string, file: string, index: number, name: string, label: string, limit: number, test: { name: string, run: Function, timeout?: number } }[]>}
 */
export async function collectTests(filter = '') {
  const files = readdirSync(E2E_FOLDER)
    .filter((name) => name.endsWith('.e2e.mjs'))
    .sort();
  const found = [];
  for (const file of files) {
    const { tests } = await import(pathToFileURL(join(E2E_FOLDER, file)).href);
    if (!Array.isArray(tests)) throw new Error(`${file} exports no list named tests`);
    tests.forEach((test, index) => {
      if (typeof test?.name !== 'string' || typeof test.run !== 'function') throw new Error(`${file}: test ${index} needs a name and a run(browser)`);
      if (test.timeout !== undefined && !(Number.isInteger(test.timeout) && test.timeout > 0)) throw new Error(`${file} › ${test.name}: timeout must be a number of milliseconds`);
      const label = `${file} › ${test.name}`;
      if (filter && !label.includes(filter)) return;
      found.push({ key: `${file}.${index}`, file, index, name: test.name, label, limit: test.timeout ?? TEST_LIMIT_MS, test });
    });
  }
  const labels = new Set();
  for (const t of found) {
    if (labels.has(t.label)) throw new Error(`two tests are named ${t.label}`);
    labels.add(t.label);
  }
  return found;
}

/**
 * The tests in the order runners take them, so that none ends alone with a long one: the longest of
 * the last run first; before them the tests it did not time (new ones, or every one on a fresh
 * build), those with the longest limit first, since a test declares a longer limit for a longer story.
 */
export function in_claim_order(tests, last = last_durations()) {
  const known = (t) => (typeof last[t.label] === 'number' ? last[t.label] : Infinity);
  return tests
    .map((t, i) => ({ t, i }))
    .sort((a, b) => known(b.t) - known(a.t) || (known(a.t) === Infinity ? b.t.limit - a.t.limit : 0) || a.i - b.i)
    .map(({ t }) => t);
}

function last_durations() {
  try {
    return JSON.parse(readFileSync(DURATIONS_FILE, 'utf8'));
  } catch {
    // No run before this one here.
    return {};
  }
}
