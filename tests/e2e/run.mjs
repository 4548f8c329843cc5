// Runs the browser tests (tests/e2e/*.e2e.mjs, see suite.mjs for their form and their limit):
//   node tests/e2e/run.mjs [substring of "file › test name"]
// Each test runs in a worker process (run_worker.mjs) holding one browser. A test that outlives its
// limit, or whose worker dies, fails, and the worker is ended with everything it started (browser,
// test hosts), so the next test starts clean in a fresh one; a failed test ends its worker too.
// With TALVEK_E2E_CLAIMS naming a folder shared by several runners, each runner takes one test at a
// time that no other runner has taken, the longest of the last run first. TALVEK_E2E_RESULTS names
// a file where each result is added as a line of JSON, for summary.mjs.
import { fork } from 'node:child_process';
import { appendFileSync, closeSync, mkdirSync, openSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { SCREENSHOTS } from './harness.mjs';
import { E2E_FOLDER, collectTests, in_claim_order } from './suite.mjs';
// Waits for the worker's own steps, never a test's: starting, screenshots, closing.
const WORKER_START_MS = 120_000;
const SHOOT_MS = 20_000;
const CLOSE_MS = 30_000;

const filter = process.argv[2] ?? '';
const claims = process.env.TALVEK_E2E_CLAIMS;
const results = process.env.TALVEK_E2E_RESULTS;
mkdirSync(SCREENSHOTS, { recursive: true });

/** Whether this runner takes the test: always alone, else only when no other runner took it first. */
function claim(test) {
  if (!claims) return true;
  try {
    closeSync(openSync(join(claims, test.key), 'wx'));
    return true;
  } catch {
    return false;
  }
}

/** Every process below `pid`, read from /proc. */
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

function kill_tree(pid) {
  // Twice: a process may have started a child while the first pass went by.
  for (let pass = 0; pass < 2; pass += 1) {
    for (const p of [pid, ...descendants(pid)]) {
      try {
        process.kill(p, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
  }
}

/** A worker process and the one message or end each step waits for. */
class Worker {
  constructor() {
    this.waiting = null;
    this.strays = [];
    this.ended = null;
    this.child = fork(join(E2E_FOLDER, 'run_worker.mjs'), [], {
      stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
    });
    this.exit = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    this.child.on('message', (message) => {
      if (message.stray) this.strays.push(message.stray);
      else this.waiting?.(message);
    });
    // A send to a worker that has just died is seen by its end.
    this.child.on('error', () => {});
    void this.exit.then((end) => {
      this.ended = end;
      this.waiting?.({ exited: end });
    });
  }

  /** The worker's next message or its end, or { late: true } after `ms`. */
  next(ms) {
    if (this.ended) return Promise.resolve({ exited: this.ended });
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve({ late: true }), ms);
      this.waiting = (message) => {
        clearTimeout(timer);
        this.waiting = null;
        resolve(message);
      };
    });
  }

  kill() {
    kill_tree(this.child.pid);
  }
}

const exit_text = ({ code, signal }) => (signal ? `signal ${signal}` : `code ${code}`);

let worker = null;
async function ready_worker() {
  if (worker && !worker.ended) return worker;
  const w = new Worker();
  const first = await w.next(WORKER_START_MS);
  if (!first.ready) {
    w.kill();
    throw new Error(first.exited ? `the test worker ended before it was ready (${exit_text(first.exited)})` : `the test worker was not ready within ${WORKER_START_MS} ms`);
  }
  worker = w;
  return w;
}

function end_worker() {
  worker?.kill();
  worker = null;
}

/**
 * Runs one test in the worker: { ok, ms, error? }. `ms` is the test's own time, the one its limit
 * bounds: a fresh worker's start (a browser to launch) is not the test's.
 */
async function run_one(test) {
  let w;
  const asked = Date.now();
  try {
    w = await ready_worker();
  } catch (error) {
    return { ok: false, ms: Date.now() - asked, error: String(error.message) };
  }
  w.strays = [];
  const started = Date.now();
  w.child.send({ run: test.key });
  const outcome = await w.next(test.limit);
  const ms = Date.now() - started;
  if (outcome.done === test.key) {
    if (w.strays.length > 0) {
      end_worker();
      return { ok: false, ms, error: `a promise it left behind failed:\n${w.strays.join('\n')}` };
    }
    if (!outcome.ok) end_worker();
    return { ok: outcome.ok, ms, error: outcome.error };
  }
  if (outcome.late) {
    w.child.send({ shoot: `timeout-${test.key}` });
    const shot = await w.next(SHOOT_MS);
    end_worker();
    const pages = shot.shot?.length ? `; its open pages: ${shot.shot.join(', ')}` : '';
    return { ok: false, ms, error: `timed out after ${test.limit} ms, its limit${pages}` };
  }
  end_worker();
  const why = outcome.exited ? `its worker process ended (${exit_text(outcome.exited)})` : `its worker said ${JSON.stringify(outcome)}`;
  return { ok: false, ms, error: `${why}${w.strays.length ? `\n${w.strays.join('\n')}` : ''}` };
}

let passed = 0;
let failed = 0;
try {
  for (const test of in_claim_order(await collectTests(filter))) {
    if (!claim(test)) continue;
    const { ok, ms, error } = await run_one(test);
    if (ok) {
      passed += 1;
      console.log(`  ✓ ${test.label} (${ms} ms)`);
    } else {
      failed += 1;
      console.log(`  ✗ ${test.label} (${ms} ms)\n    ${String(error).split('\n').join('\n    ')}`);
    }
    if (results) appendFileSync(results, `${JSON.stringify({ test: test.label, ok, ms, limit: test.limit, ...(ok ? {} : { error: String(error).split('\n')[0] }) })}\n`);
  }
} finally {
  if (worker) {
    const w = worker;
    w.child.send({ close: true });
    await Promise.race([w.exit, new Promise((resolve) => setTimeout(resolve, CLOSE_MS))]);
    w.kill();
  }
}
console.log(`${passed} passed, ${failed} failed`);
// A runner that shares the tests may find every one taken; the runners' sum must still count some.
process.exit(failed === 0 && (passed > 0 || claims) ? 0 : 1);
