// Time from starting talvek-foyora to its first screen being drawn in the real window, under Xvfb:
// 5 cold starts (each with a fresh data folder), 5 warm ones (the data folder of an earlier start)
// and 5 where an owner account and 5,000 records are stored. The application is watched from
// outside, through the X display's frame buffer (see xvfb_screen.mjs): the first screen (the
// wizard, or the PIN lock) is drawn once its accent-coloured header logo and buttons appear; the
// static loading line before it has no accent colour.
// After building (bash scripts/build.sh):  node bench/window_start.bench.mjs [runs]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { DB_NAME, ECONOMAT_TABLE, PIN, economatRows } from '../tests/e2e/app_steps.mjs';
import { BUILD, homeEnvironment } from '../tests/e2e/harness.mjs';
import { startXvfb } from './xvfb_screen.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const WIDTH = 1200;
const HEIGHT = 800;
const TIMEOUT_MS = 30_000;
const ACCENT = [0x1d, 0x3f, 0x91];

/**
 * What the screen shows now: how many pixels are not the empty screen's black (the window is
 * mapped), how many are dark text on the page near its top-left corner (the loading line), and
 * how many have the accent colour (the first screen).
 */
function screenState(screen) {
  const bytes = screen.capture();
  const px = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const state = { lit: 0, text: 0, accent: 0 };
  for (let p = 0; p < px.length; p += 1) {
    const [r, g, b] = [(px[p] >> 16) & 0xff, (px[p] >> 8) & 0xff, px[p] & 0xff];
    if (r + g + b > 0) state.lit += 1;
    if (Math.abs(r - ACCENT[0]) < 12 && Math.abs(g - ACCENT[1]) < 12 && Math.abs(b - ACCENT[2]) < 12) state.accent += 1;
    if (p % WIDTH < 400 && p / WIDTH < 120 && r + g + b < 200 && state.lit > 0) state.text += 1;
  }
  return state;
}

async function oneStart(screen, home) {
  const env = {
    ...homeEnvironment(home),
    DISPLAY: screen.display,
    // Lets a run compare WebKit's own switches (WEBKIT_DISABLE_COMPOSITING_MODE=1 and the like).
    ...Object.fromEntries(Object.entries(process.env).filter(([k]) => k.startsWith('WEBKIT_') || k.startsWith('LIBGL_'))),
  };
  const t0 = performance.now();
  const app = spawn(join(BUILD, 'talvek-foyora'), [], { env, stdio: 'ignore' });
  const times = { window: NaN, loading: NaN, screen: NaN };
  try {
    while (performance.now() - t0 < TIMEOUT_MS) {
      if (app.exitCode !== null) throw new Error(`talvek-foyora exited (${app.exitCode})`);
      const s = screenState(screen);
      const t = performance.now() - t0;
      if (Number.isNaN(times.window) && s.lit > WIDTH * 100) times.window = t;
      if (Number.isNaN(times.loading) && s.text > 50) times.loading = t;
      if (s.accent > 400) return { ...times, screen: t };
      // A capture is a copy of the frame buffer file and a pass over it (a few ms): polling
      // every 10 ms.
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error('no first screen within 30 s');
  } finally {
    app.kill('SIGTERM');
    await new Promise((r) => (app.exitCode !== null ? r() : app.once('exit', r)));
  }
}

/**
 * A probe script for the window: the first-run wizard filled as a user would (its inputs are
 * React-controlled, so each value goes through the element's own setter and an input event), then
 * the rows put straight into the economat's IndexedDB table.
 */
function ownerScript(rows) {
  return `
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test) => {
  for (let i = 0; i < 300; i++) { if (test()) return; await sleep(100); }
  throw new Error('not seen: ' + what);
};
const type = (id, value) => {
  const input = document.getElementById(id);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
try {
  await until('wizard', () => document.getElementById('assistant-identifiant'));
  type('assistant-identifiant', 'Directrice');
  type('assistant-pin', ${JSON.stringify(PIN)});
  type('assistant-pin-confirmation', ${JSON.stringify(PIN)});
  await sleep(100);
  [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Créer le compte et démarrer')).click();
  await until('dashboard', () => document.getElementById('root').textContent.includes('Tableau de bord'));
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open(${JSON.stringify(DB_NAME)});
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction(${JSON.stringify(ECONOMAT_TABLE)}, 'readwrite');
    for (const row of ${JSON.stringify(rows)}) tx.objectStore(${JSON.stringify(ECONOMAT_TABLE)}).put(row);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return JSON.stringify({ owner: true, records: ${rows.length} });
} catch (error) {
  return JSON.stringify({ owner: false, error: String(error) });
}
`;
}

function summary(runs, key = 'screen') {
  const sorted = runs.map((r) => r[key]).filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return 'not seen';
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms`;
}

const xvfb = await startXvfb(WIDTH, HEIGHT, tmpdir());
const homes = [];
const freshHome = () => {
  const home = mkdtempSync(join(tmpdir(), 'talvek-start-'));
  homes.push(home);
  return home;
};
try {
  if (screenState(xvfb).accent !== 0) throw new Error('the empty screen already shows the accent colour');
  const cold = [];
  for (let i = 0; i < RUNS; i++) cold.push(await oneStart(xvfb, freshHome()));
  const warmHome = freshHome();
  await oneStart(xvfb, warmHome);
  const warm = [];
  for (let i = 0; i < RUNS; i++) warm.push(await oneStart(xvfb, warmHome));
  // A director's start: the owner account exists and the records are there, so the first screen
  // is the PIN lock. The data folder is prepared in the real window by the window probe tool.
  const ownerHome = freshHome();
  const script = join(ownerHome, 'owner.js');
  writeFileSync(script, ownerScript(economatRows(5000)));
  const prepared = spawnSync(join(BUILD, 'tests', 'talvek-window-smoke'), [script, join(ownerHome, 'owner.png')], {
    env: { ...homeEnvironment(ownerHome), DISPLAY: xvfb.display },
    encoding: 'utf8',
    timeout: 120_000,
  });
  if (!prepared.stdout.includes('"owner":true')) throw new Error(`owner set-up failed: ${prepared.stdout} ${prepared.stderr}`);
  await oneStart(xvfb, ownerHome);
  const owner = [];
  for (let i = 0; i < RUNS; i++) owner.push(await oneStart(xvfb, ownerHome));
  console.log(`talvek-foyora under Xvfb ${WIDTH}x${HEIGHT}, process start -> first screen drawn, ${RUNS} runs each:`);
  for (const [name, runs] of [
    ['cold (fresh data folder)', cold],
    ['warm (data folder reused)', warm],
    ['warm, owner and 5,000 records (PIN lock)', owner],
  ]) {
    console.log(`  ${name}: first screen ${summary(runs)}  [${runs.map((r) => r.screen.toFixed(0)).join(', ')}]`);
    console.log(`    window drawn ${summary(runs, 'window')}; loading line ${summary(runs, 'loading')}`);
  }
} finally {
  xvfb.stop();
  for (const h of homes) rmSync(h, { recursive: true, force: true });
}
