// A record sheet saved as PDF with a 1,600 px logo, signature and stamp that have transparency, as
// the settings' pickers store them. The PDF engine works on the page's thread and would decode such
// pictures pixel by pixel to split off their transparency; the saved file shows what it was handed:
// pictures it embedded as they came (RGB, no soft mask), laid over white. The page answers all along.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createOwner, readStores, screenshotsInThemes, startHeartbeat, stopHeartbeat } from './app_steps.mjs';
import { describePicture, drawnByApplication } from './costly_pictures.mjs';
import { SCREENSHOTS, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { answers, installProbes } from './page_probes.mjs';
import { transparentLogoPng } from './png_fixtures.mjs';

const DONS = 'Dons Financiers, Parrainages & Caisse Économe';
const PICTURES = [
  ['logoDataUrl', 'Aperçu logo'],
  ['signatureDataUrl', 'Aperçu signature'],
  ['cachetDataUrl', 'Aperçu cachet'],
];

export const tests = [
  {
    name: 'a record sheet with a 1,600 px logo, signature and stamp with transparency is saved with each picture embedded as it is, over white; the page answers all along',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await createOwner(page);
        await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
        await page.getByTestId('btn-generer-exemples').click();
        await page.getByTestId('message-parametres').waitFor();

        const file = transparentLogoPng(1600);
        for (const [cle, apercu] of PICTURES) {
          await page.getByTestId(`import-${cle}`).setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: file });
          await page.getByAltText(apercu).waitFor({ timeout: 45_000 });
        }
        const stored = (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure').valeur;
        for (const [cle] of PICTURES) {
          const d = describePicture(stored[cle]);
          assert(drawnByApplication(d) && d.width === 1600, `${cle}: the application's own 1,600 px drawing: ${JSON.stringify(d)}`);
          // Stored with its transparency, for the screens: colour type 6, RGBA.
          assertEqual(Buffer.from(stored[cle].split(',')[1], 'base64')[25], 6, `${cle}: stored as RGBA`);
        }
        await page.getByTestId('param-tab-visuels').click();
        await screenshotsInThemes(page, 'visuels-logo-transparent');
        await page.setViewportSize({ width: 1280, height: 800 });

        await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: DONS }).click();
        await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
        await installProbes(page);
        await startHeartbeat(page);
        await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        const dialog = page.getByRole('dialog', { name: /^Visualiseur PDF A4/ });
        await dialog.waitFor();
        await dialog.getByRole('button', { name: 'Enregistrer PDF' }).click();
        const status = dialog.getByRole('status').filter({ hasText: /Fichier enregistré dans|Document PDF impossible/ });
        while ((await status.count()) === 0) await answers(page, 'while the record sheet is made');
        const texte = (await status.first().innerText()).trim();
        console.log(`    record sheet with three 1,600 px pictures with transparency: longest stall ${await stopHeartbeat(page)} ms`);
        assert(texte.startsWith('Fichier enregistré dans'), `the PDF is saved: ${texte}`);

        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const [saved] = readdirSync(folder).filter((f) => f.endsWith('.pdf'));
        const pdf = join(folder, saved);
        // "page num type width height color comp bpc enc ..." after two heading lines.
        const images = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' })
          .trim()
          .split('\n')
          .slice(2)
          .map((line) => line.trim().split(/\s+/).slice(2, 6).join(' '));
        assertEqual(images, ['image 1600 1600 rgb', 'image 1600 1600 rgb', 'image 1600 1600 rgb'], 'three RGB pictures, none with a soft mask');
        // Where the logo is transparent the paper shows white; the square keeps its navy.
        const out = mkdtempSync(join(tmpdir(), 'talvek-images-'));
        execFileSync('pdfimages', ['-f', '1', '-l', '1', pdf, join(out, 'img')]);
        const ppm = readFileSync(join(out, readdirSync(out).sort()[0]));
        rmSync(out, { recursive: true, force: true });
        const pixel = (x, y) => ppm.subarray(ppm.length - 1600 * 1600 * 3).subarray((y * 1600 + x) * 3, (y * 1600 + x) * 3 + 3);
        const [corner, centre] = [pixel(0, 0), pixel(800, 800)];
        assertEqual([[...corner], [...centre]], [[255, 255, 255], [29, 63, 145]], 'transparency printed as white, colours kept');
        execFileSync('pdftoppm', ['-r', '60', '-png', '-singlefile', pdf, join(SCREENSHOTS, 'fiche-visuels-transparents')]);
        await context.close();
      });
    },
  },
];
