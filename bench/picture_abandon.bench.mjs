// What a picture's decoding costs the machine once the application no longer wants it: the CPU
// time chromium's processes spend, second by second, after a progressive JPEG of 5,000 × 5,000
// picked as the logo is abandoned for a plain PNG picked 800 ms later (its worker is ended at
// once), and at the next start of the owner's device with a stamp stored that its first start
// refused as too slow. The CPU is read from /proc for the processes this run started; the
// figures are printed, never compared.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/picture_abandon.bench.mjs [seconds]'
import { readFileSync, readdirSync } from 'node:fs';
import { createOwner, putRows, readStores, until } from '../tests/e2e/app_steps.mjs';
import { progressiveJpeg } from '../tests/e2e/costly_pictures.mjs';
import { launchBrowser, openPage, startTesthost } from '../tests/e2e/harness.mjs';
import { noisyPng } from '../tests/e2e/png_fixtures.mjs';

const SECONDS = Number(process.argv[2] ?? 30);
const TICK_MS = 1000 / 100;

/** CPU milliseconds used so far by chromium's processes started by this run. */
function chromiumCpuMs() {
  const processes = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      processes.set(Number(name), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // Ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid, i = 0; p > 1 && i < 64; p = processes.get(p)?.parent ?? 0, i += 1) if (p === process.pid) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, p] of processes) if (pid !== process.pid && /chrom/.test(p.comm) && ours(pid)) ticks += p.ticks;
  return ticks * TICK_MS;
}

/** The CPU chromium spends over the next seconds, in steps of three. */
async function cpuFollowing(what) {
  const steps = [];
  let last = chromiumCpuMs();
  for (let s = 3; s <= SECONDS; s += 3) {
    await new Promise((r) => setTimeout(r, 3000));
    const now = chromiumCpuMs();
    steps.push(Math.round(now - last));
    last = now;
  }
  console.log(`${what}: CPU ms each 3 s: ${steps.join(' ')} (total ${steps.reduce((a, b) => a + b, 0)} ms in ${SECONDS} s)`);
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  {
    const { context, page } = await openPage(browser, host.url);
    await createOwner(page);
    await cpuFollowing('idle owner, nothing picked');
    await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
    const picker = page.getByTestId('import-logoDataUrl');
    await picker.setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(5000, 5000) });
    await page.getByTestId('lecture-logoDataUrl').getByText("Lecture de l'image…").waitFor();
    await page.waitForTimeout(800);
    await picker.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: noisyPng(240, 120) });
    await page.getByAltText('Aperçu logo').waitFor({ timeout: 60_000 });
    await cpuFollowing('after the progressive logo is abandoned (its worker ended)');
    await context.close();
  }
  {
    const { context, page } = await openPage(browser, host.url);
    await createOwner(page);
    const cachet = `data:image/jpeg;base64,${progressiveJpeg(5000, 5000, { rounds: 2 }).toString('base64')}`;
    await putRows(page, 'parametres', [{ cle: 'structure', valeur: { nomOrganisme: 'Foyer', apposerCachet: true, cachetDataUrl: cachet } }]);
    await page.reload();
    await until('the stamp refused', async () => (await readStores(page, ['meta'])).meta.some((m) => m.cle === 'images_trop_lentes'), Boolean, 600);
    await cpuFollowing('first start with a stamp of 5,293 scans stored, after its refusal');
    await page.reload();
    await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 60_000 });
    await cpuFollowing('next start, the stamp remembered as too slow');
    await context.close();
  }
} finally {
  await browser.close();
  await host.stop();
}
