// A picture picked while another is still read: the picker says it reads, the last pick wins, and
// the picture picked before it is neither stored nor announced, even once its reading would have
// ended (the first pick's worker is held, so it is still read whatever the machine). A stored
// picture refused as too slow to decode is not decoded at a start, and the settings still name it.
import { canvasPicture, createOwner, putRows, readStores, screenshotsInThemes, until } from './app_steps.mjs';
import { describePicture, drawnByApplication, holdPictureWorkers, progressiveJpeg, watchPictureWorkers } from './costly_pictures.mjs';
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { noisyPng } from './png_fixtures.mjs';

const IMPORTED = 'Visuel importé et activé pour vos documents A4.';
const READING = "Lecture de l'image…";

export const storedSettings = async (page) => (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure')?.valeur ?? {};
const messageText = async (page) => {
  const message = page.getByTestId('message-parametres');
  return (await message.count()) ? (await message.locator('span').first().innerText()).trim() : '';
};

/** A new owner, on the settings screen. */
export async function ownerOnSettings(browser, host) {
  const { context, page } = await openPage(browser, host.url);
  await createOwner(page);
  await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
  await page.getByTestId('import-logoDataUrl').waitFor({ state: 'attached' });
  return { context, page };
}

/** The picker shows it reads: its words in its status line, its button busy. */
async function readingShown(page, cle, button) {
  await page.getByTestId(`lecture-${cle}`).getByText(READING).waitFor();
  assertEqual(await page.getByRole('button', { name: button }).getAttribute('aria-busy'), 'true', 'the button is busy');
  assertEqual(await page.getByTestId(`lecture-${cle}`).getAttribute('role'), 'status', 'its words are a status line');
}

export const tests = [
  {
    name: 'a logo still read then a plain one 800 ms later: the picker says it reads, the plain one is stored, and nothing is said or stored of the first',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerOnSettings(browser, host);
        const workers = watchPictureWorkers(page);
        await holdPictureWorkers(page);
        const picker = page.getByTestId('import-logoDataUrl');
        await picker.setInputFiles({ name: 'logo-progressif.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }) });
        await readingShown(page, 'logoDataUrl', 'Importer mon logo');
        // Its worker (the one held) is started before the plain logo is picked: on a loaded machine
        // its bytes may still be read 800 ms after the pick, and the plain logo's worker be held instead.
        await until("the slow logo's worker started", async () => workers.length, (n) => n >= 1);
        await page.waitForTimeout(800);
        await picker.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: noisyPng(240, 120) });
        await page.getByTestId('message-parametres').waitFor({ timeout: 30_000 });
        assertEqual(await messageText(page), IMPORTED, 'the plain logo is announced');
        await page.getByAltText('Aperçu logo').waitFor();
        assertEqual(await page.getByTestId('lecture-logoDataUrl').innerText(), '', 'the picker no longer says it reads');
        assertEqual(await page.getByRole('button', { name: 'Importer mon logo' }).getAttribute('aria-busy'), 'false', 'nor is it busy');

        // Held until the slow logo's worker has ended, however it ends (abandoned, read, or refused as too slow), then a little more.
        await until('the plain logo started', async () => workers.length, (n) => n >= 2);
        await workers[0].ended;
        await page.waitForTimeout(1500);
        assertEqual(await messageText(page), IMPORTED, 'no message about the slow logo');
        const stored = await storedSettings(page);
        const d = describePicture(stored.logoDataUrl);
        assert(drawnByApplication(d) && d.format === 'png' && d.width === 240, `the plain logo stays stored: ${JSON.stringify(d)}`);
        const journal = (await readStores(page, ['journal'])).journal.filter((e) => e.action === 'MAJ_PARAMETRES');
        assertEqual(journal.length, 1, 'one write: the plain logo');
        assertEqual(workers.length, 2, 'one worker a pick');
        await context.close();
      });
    },
  },
  {
    name: 'the logo and the signature read together are both stored; each picker says it reads on its own',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerOnSettings(browser, host);
        await page.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: noisyPng(300, 150) });
        await page.getByTestId('import-signatureDataUrl').setInputFiles({ name: 'signature.png', mimeType: 'image/png', buffer: noisyPng(200, 60) });
        await page.getByAltText('Aperçu logo').waitFor({ timeout: 30_000 });
        await page.getByAltText('Aperçu signature').waitFor({ timeout: 30_000 });
        const stored = await until('both stored', () => storedSettings(page), (s) => s.logoDataUrl && s.signatureDataUrl);
        assertEqual([describePicture(stored.logoDataUrl).width, describePicture(stored.signatureDataUrl).width, stored.afficherLogo, stored.apposerSignature], [300, 200, true, true], 'both stored and shown');
        await context.close();
      });
    },
  },
  {
    name: 'the picker reading a picture, in both themes, at 390x844 and 1280x800',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerOnSettings(browser, host);
        await page.getByTestId('param-tab-visuels').click();
        await page.getByTestId('import-cachetDataUrl').setInputFiles({ name: 'cachet.png', mimeType: 'image/png', buffer: noisyPng(120, 120) });
        await page.getByAltText('Aperçu cachet').waitFor({ timeout: 30_000 });
        await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();
        await holdPictureWorkers(page);
        await page.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo-progressif.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }) });
        await readingShown(page, 'logoDataUrl', 'Importer mon logo');
        await screenshotsInThemes(page, 'visuel-lecture');
        assertEqual(await page.getByTestId('lecture-logoDataUrl').innerText(), READING, 'still reading after the screenshots');
        await context.close();
      });
    },
  },
  {
    name: 'a stored stamp of thousands of scans is refused at a start without a worker, stays stored and named; an ordinary progressive logo beside it is drawn',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await createOwner(page);
        // 15,877 scans of 5,000 × 5,000: far beyond the time allowed on any machine.
        const cachet = `data:image/jpeg;base64,${progressiveJpeg(5000, 5000, { rounds: 6 }).toString('base64')}`;
        const settings = (logoDataUrl) => ({
          cle: 'structure',
          valeur: { nomOrganisme: 'Foyer Espérance', paysCode: 'CG', devise: 'FCFA', afficherLogo: true, apposerCachet: true, logoDataUrl, cachetDataUrl: cachet },
        });
        // Each start also finds a logo an earlier version kept as its file was: drawn again, it marks the start's drawing as over.
        // The first is a photo in libjpeg's progressive script (10 scans).
        const photo = `data:image/jpeg;base64,${progressiveJpeg(2400, 1800, { bands: 1, bits: 3 }).toString('base64')}`;
        await putRows(page, 'parametres', [settings(photo)]);
        const workers = watchPictureWorkers(page);
        await page.reload();
        const remembered = await until(
          'the stamp remembered as too slow',
          async () => (await readStores(page, ['meta'])).meta.find((m) => m.cle === 'images_trop_lentes')?.valeur,
          (v) => Array.isArray(v) && v.length === 1,
          300,
        );
        const first = await until('the photo drawn again', () => storedSettings(page), (s) => s.logoDataUrl !== photo);
        const d = describePicture(first.logoDataUrl);
        assert(drawnByApplication(d) && d.format === 'jpeg' && d.width === 1600, `the progressive photo is drawn as the application's JPEG: ${JSON.stringify(d)}`);
        assertEqual(workers.length, 1, 'the first start decodes the logo only: the stamp is refused from its scans');
        assertEqual(first.cachetDataUrl, cachet, 'the stamp stays stored');

        const logo = await canvasPicture(page, 'image/jpeg', 800, 500);
        await putRows(page, 'parametres', [settings(logo)]);
        const before = workers.length;
        await page.reload();
        const stored = await until('the logo drawn again', () => storedSettings(page), (s) => s.logoDataUrl !== logo);
        assert(drawnByApplication(describePicture(stored.logoDataUrl)), 'the logo is drawn');
        assertEqual(workers.length - before, 1, 'the next start decodes the logo only');
        assertEqual(stored.cachetDataUrl, cachet, 'the stamp stays stored');
        assertEqual((await readStores(page, ['meta'])).meta.find((m) => m.cle === 'images_trop_lentes')?.valeur, remembered, 'still remembered');

        await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
        await page.getByTestId('a-reprendre-cachetDataUrl').waitFor();
        assert((await page.getByTestId('visuels-a-reprendre').innerText()).includes('«\u00A0Cachet\u00A0»'), 'the settings name the stamp');
        await context.close();
      });
    },
  },
];
