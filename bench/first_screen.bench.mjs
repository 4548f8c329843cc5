// Time from navigation to the first screen (the wizard on a new device, the PIN lock once an owner
// exists) in headless chromium through the test host, and the size of the main script and style sheet.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/first_screen.bench.mjs [runs]'
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { ROOT, INVOKER_INIT_SCRIPT, launchBrowser, startTesthost } from '../tests/e2e/harness.mjs';

const RUNS = Number(process.argv[2] ?? 15);
const WIZARD = "Initialisation de l'appareil maître";
const LOCK = 'Déverrouiller l';

/** Milliseconds from the navigation's start until the text is in the page, measured by the page itself. */
async function timeToText(browser, url, text, storageState) {
  const context = await browser.newContext({ storageState, viewport: { width: 1280, height: 800 } });
  await context.addInitScript(INVOKER_INIT_SCRIPT);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'commit' });
  const at = async (t) =>
    (
      await page.waitForFunction(
        (wanted) => {
          const shown = document.getElementById('root')?.textContent ?? '';
          return shown.length > 0 && shown.includes(wanted) ? performance.now() : false;
        },
        t,
        { polling: 'raf', timeout: 30_000 },
      )
    ).jsonValue();
  const [scriptReady, screen] = [await at(''), await at(text)];
  await context.close();
  return { scriptReady, screen };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, p90 ${at(0.9).toFixed(0)} ms`;
}

function assetSizes() {
  const dist = join(ROOT, 'dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const script = /<script[^>]+src="\.\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
  const sheet = /<link[^>]+href="\.\/(assets\/[^"]+\.css)"/.exec(html)?.[1];
  const others = readdirSync(join(dist, 'assets')).filter((f) => `assets/${f}` !== script && `assets/${f}` !== sheet);
  const size = (file) => {
    const bytes = readFileSync(join(dist, file));
    return `${file}: ${bytes.length} bytes raw, ${gzipSync(bytes, { level: 9 }).length} bytes gzip`;
  };
  return { lines: [size(script), size(sheet)], others };
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const wizardRuns = [];
  for (let i = 0; i < RUNS; i++) wizardRuns.push(await timeToText(browser, host.url, WIZARD));
  const wizard = wizardRuns.map((r) => r.screen);
  const scriptReady = wizardRuns.map((r) => r.scriptReady);

  // One owner account, created through the wizard, then fresh windows over the same stored data.
  const context = await browser.newContext();
  await context.addInitScript(INVOKER_INIT_SCRIPT);
  const page = await context.newPage();
  await page.goto(host.url);
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill('135790');
  await page.getByLabel('Confirmez le code PIN *').fill('135790');
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
  const state = await context.storageState({ indexedDB: true });
  await context.close();
  const lock = [];
  for (let i = 0; i < RUNS; i++) lock.push((await timeToText(browser, host.url, LOCK, state)).screen);

  const { lines, others } = assetSizes();
  console.log(`chromium ${browser.version()}, ${RUNS} runs each, test host on loopback`);
  console.log(`navigation to the first rendered text (loading line): ${summary(scriptReady)}`);
  console.log(`navigation to the wizard: ${summary(wizard)}`);
  console.log(`navigation to the PIN lock: ${summary(lock)}`);
  for (const line of lines) console.log(line);
  console.log(`other script chunks (not counted): ${others.length ? others.join(', ') : 'none'}`);
} finally {
  await browser.close();
  await host.stop();
}
