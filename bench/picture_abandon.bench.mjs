// What a picture's decoding costs the machine, counted until the processor is idle again: the CPU
// time chromium's processes spend after a picture is picked, abandoned for another pick or refused,
// and at a start of the owner's device with pictures stored that an earlier version kept as their
// files were. A JPEG of thousands of scans is refused from its bytes and never decoded; what still
// reaches the decoder is measured too: a progressive JPEG of 5,000 × 5,000 in nearly as many scans as the
// bound allows, and a 16-bit interlaced PNG of 5,000 × 5,000, each abandoned 800 ms after its pick
// (the engine decodes on after its worker is ended). The CPU is read from /proc for the processes
// this run started, second by second, until three seconds in a row use less than a tenth of a core
// more than the idle page; the figures are printed, never compared.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/picture_abandon.bench.mjs [longest seconds]'
import { createOwner, putRows, readStores, until } from '../tests/e2e/app_steps.mjs';
import { deepInterlacedPng, progressiveJpeg } from '../tests/e2e/costly_pictures.mjs';
import { launchBrowser, openPage, startTesthost } from '../tests/e2e/harness.mjs';
import { noisyPng } from '../tests/e2e/png_fixtures.mjs';
import { descendantsCpuMs, idleFigure, recordCpu, untilIdle } from './process_cpu.mjs';

const LONGEST_S = Number(process.argv[2] ?? 300);
const recording = recordCpu(() => descendantsCpuMs(/chrom/));
let idle = 0;

/** Prints what the step begun at `from` cost until the processor is idle, once it is. */
async function cpuUntilIdle(what, from) {
  console.log(idleFigure(what, await untilIdle(recording, from, idle, LONGEST_S)));
}

async function ownerOnSettings(browser, url) {
  const { context, page } = await openPage(browser, url);
  await createOwner(page);
  await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
  return { context, page, picker: page.getByTestId('import-logoDataUrl') };
}

// What still reaches the decoder, at its most costly.
const pictures = [
  ['a progressive JPEG of 5,000 × 5,000 in 97 scans', 'logo.jpg', 'image/jpeg', () => progressiveJpeg(5000, 5000, { bands: 32, bits: 1 })],
  ['a 16-bit interlaced PNG of 5,000 × 5,000', 'logo.png', 'image/png', () => deepInterlacedPng(5000)],
];

const host = await startTesthost();
const browser = await launchBrowser();
try {
  {
    const { context, page, picker } = await ownerOnSettings(browser, host.url);
    const calm = Date.now();
    await new Promise((r) => setTimeout(r, 10_000));
    const r = recording.readings.filter(([t]) => t >= calm);
    idle = (r.at(-1)[1] - r[0][1]) / ((r.at(-1)[0] - r[0][0]) / 1000);
    console.log(`idle owner page: ${Math.round(idle)} ms of CPU each second`);

    const scans = Date.now();
    await picker.setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(5000, 5000) });
    await page.getByTestId('message-parametres').waitFor({ timeout: 60_000 });
    await cpuUntilIdle('a progressive JPEG of 5,000 × 5,000 in 2,647 scans picked (refused from its bytes)', scans);
    await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();

    for (const [what, name, mimeType, make] of pictures) {
      const buffer = make();
      const since = Date.now();
      await picker.setInputFiles({ name, mimeType, buffer });
      await page.getByTestId('lecture-logoDataUrl').getByText("Lecture de l'image…").waitFor();
      await page.waitForTimeout(800);
      await picker.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: noisyPng(240, 120) });
      await page.getByTestId('message-parametres').waitFor({ timeout: 60_000 });
      await cpuUntilIdle(`${what}, abandoned 800 ms after its pick for a small PNG`, since);
      await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();
    }
    for (const [what, name, mimeType, make] of pictures) {
      const since = Date.now();
      await picker.setInputFiles({ name, mimeType, buffer: make() });
      await page.getByTestId('message-parametres').waitFor({ timeout: 60_000 });
      const message = (await page.getByTestId('message-parametres').locator('span').first().innerText()).slice(0, 30);
      await cpuUntilIdle(`${what}, picked and read to its end (« ${message}… »)`, since);
      await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();
    }
    await context.close();
  }
  {
    const { context, page } = await openPage(browser, host.url);
    await createOwner(page);
    const url = (bytes) => `data:image/jpeg;base64,${bytes.toString('base64')}`;
    const valeur = {
      nomOrganisme: 'Foyer',
      afficherLogo: true,
      apposerSignature: true,
      apposerCachet: true,
      logoDataUrl: url(progressiveJpeg(5000, 5000)),
      signatureDataUrl: url(progressiveJpeg(5000, 5000, { rounds: 2 })),
      cachetDataUrl: url(progressiveJpeg(5000, 5000, { rounds: 3 })),
    };
    await putRows(page, 'parametres', [{ cle: 'structure', valeur }]);
    const first = Date.now();
    await page.reload();
    await until('the three pictures refused', async () => (await readStores(page, ['meta'])).meta.find((m) => m.cle === 'images_trop_lentes')?.valeur?.length === 3, Boolean, 600);
    await cpuUntilIdle('first start with three JPEGs of 5,000 × 5,000 in 2,647 to 7,939 scans stored', first);
    const next = Date.now();
    await page.reload();
    await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 60_000 });
    await cpuUntilIdle('next start, the three remembered', next);
    await context.close();
  }
} finally {
  recording.stop();
  await browser.close();
  await host.stop();
}
