// Documents inside the real application: the A4 viewer over a module list, saving its PDF through
// the native command, the print twin's page, and the CSV round trip.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { SCREENSHOTS, assert, assertEqual, SHOT_SIZES, eachSizeAndTheme, openPage, startTesthost } from './harness.mjs';
import { createOwner } from './app_steps.mjs';
import { injectStorage } from './storage_bundle.mjs';

const DONS = 'Dons Financiers, Parrainages & Caisse Économe';
const TABLE = 'dons_parrainages_caisse_orphelinat';
const DESKTOP = { viewport: { width: 1280, height: 800 } };

const startApplication = (page) => createOwner(page, 'Directrice', 'Foyer Espérance');

/** Stores n donations through the real record store, before the module opens. */
async function addDonations(page, n) {
  await injectStorage(page);
  await page.evaluate(
    async ({ n, table }) => {
      const s = window.__FOYORA_STORAGE__;
      const db = s.open_database();
      for (let i = 1; i <= n; i += 1) {
        await s.upsert_record(
          db,
          table,
          {
            num_recu_don: `DON-${String(i).padStart(3, '0')}`,
            date_don: '08/11/2026',
            bienfaiteur_parrain: i === 2 ? 'Jean "Le Grand"; Mavoungou\nsecond line' : `Bienfaiteur ${i}`,
            type_ressource: 'Quête paroissiale / don communautaire',
            mode_reglement: 'Mobile Money Orphelinat',
            montant_attendu: 150000,
            montant_verse: 100000 + i,
            reste_a_payer: 50000 - i,
            statut: 'Encaissé & Reçu délivré',
            observations: i === 3 ? '=SOMME(A1:A2)' : '',
          },
          'Directrice',
        );
      }
      db.close();
    },
    { n, table: TABLE },
  );
}

async function openDonations(page, mobile = false) {
  if (mobile) {
    await page.getByRole('button', { name: 'Menu principal' }).click();
    await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: /^Dons Financiers/ }).click();
  }
  else await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: DONS }).click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${DONS}` }).waitFor();
}

async function withApp(browser, options, rows, body) {
  const host = await startTesthost();
  try {
    const { context, page } = await openPage(browser, host.url, options);
    try {
      await startApplication(page);
      await addDonations(page, rows);
      await openDonations(page, (options.viewport?.width ?? 1280) < 640);
      await body(page, host);
    } catch (error) {
      await page.screenshot({ path: join(SCREENSHOTS, 'documents-failure.png') }).catch(() => {});
      throw error;
    } finally {
      await context.close();
    }
  } finally {
    await host.stop();
  }
}

const viewer = (page) => page.getByRole('dialog', { name: `Visualiseur PDF A4 : État — ${DONS}` });

export const tests = [
  {
    name: 'a 40-row list previews 4 pages in landscape and 3 in portrait; Escape closes the menu, then the viewer',
    async run(browser) {
      await withApp(browser, DESKTOP, 40, async (page) => {
        await page.getByRole('button', { name: 'PDF / Imprimer la liste' }).click();
        const dialog = viewer(page);
        await dialog.getByText('Page 1 sur 4', { exact: true }).waitFor();
        await dialog.getByRole('radio', { name: 'Portrait' }).click();
        await dialog.getByText('Page 1 sur 3', { exact: true }).waitFor();
        await dialog.getByRole('button', { name: 'Suiv.' }).click();
        await dialog.getByRole('button', { name: 'Suiv.' }).click();
        await dialog.getByText('Page 3 sur 3', { exact: true }).waitFor();
        await dialog.getByText('TOTAL (40)').waitFor();
        assertEqual(await dialog.locator('[data-testid="feuille-a4"] tbody tr').count(), 4, 'rows on the last portrait page');

        await dialog.getByRole('button', { name: 'Autres options PDF' }).click();
        const item = dialog.getByRole('menuitem', { name: 'Ouvrir dans lecteur externe' });
        await item.waitFor();
        await page.keyboard.press('Escape');
        await item.waitFor({ state: 'detached' });
        assert(await dialog.isVisible(), 'the first Escape only closes the menu');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        // The choice made in the preview is the list's orientation from now on.
        const portrait = page.getByTestId('orientation-liste').getByRole('radio', { name: 'Portrait' });
        assertEqual(await portrait.getAttribute('aria-checked'), 'true', 'remembered list orientation');
      });
    },
  },
  {
    name: 'a PDF saved from the viewer lands under its file name in Documents, and the print twin keeps its landscape page',
    async run(browser) {
      await withApp(browser, DESKTOP, 25, async (page, host) => {
        await page.getByRole('button', { name: 'PDF / Imprimer la liste' }).click();
        const dialog = viewer(page);
        await dialog.getByRole('button', { name: 'Enregistrer PDF' }).click();
        const status = dialog.getByRole('status');
        await status.getByText('Fichier enregistré dans :').waitFor({ timeout: 30_000 });
        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const files = readdirSync(folder);
        assertEqual(files.length, 1, 'one saved file');
        assert(!readdirSync(folder).includes('module5-landscape.pdf'), 'not shared yet');
        assert(/^module5-landscape-\d{13}\.pdf$/.test(files[0]), `file name ${files[0]}`);
        assert((await status.textContent()).includes(join(folder, files[0])), 'the message gives the path');
        const info = execFileSync('pdfinfo', [join(folder, files[0])], { encoding: 'utf8' });
        assert(/Page size:\s+841\.89 x 595\.28 pts \(A4\)/.test(info), info);

        // A list of several records is shared as its PDF, saved under the share name.
        await dialog.getByRole('button', { name: 'Partager' }).click();
        await status.getByText(`Fichier prêt à partager : ${join(folder, 'module5-landscape.pdf')}`).waitFor({ timeout: 30_000 });
        execFileSync('pdfinfo', [join(folder, 'module5-landscape.pdf')]);

        // The print twin goes into a hidden frame; it is printed here as chromium prints a page.
        await dialog.getByRole('button', { name: 'Imprimer' }).click();
        const twin = await page.waitForFunction(() => {
          const frame = [...document.querySelectorAll('iframe')].find((f) => f.contentDocument?.querySelector('table.doc'));
          return frame ? frame.contentDocument.documentElement.outerHTML : null;
        });
        const html = await twin.jsonValue();
        const printing = await page.context().newPage();
        await printing.setContent(`<!DOCTYPE html>${html}`);
        const printed = join(folder, 'twin.pdf');
        writeFileSync(printed, await printing.pdf({ preferCSSPageSize: true, printBackground: true }));
        const twinInfo = execFileSync('pdfinfo', [printed], { encoding: 'utf8' });
        assert(/Page size:\s+841\.9\d* x 59[45]\.\d+ pts \(A4\)/.test(twinInfo), twinInfo);
        const text = execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8' });
        assert(/TOTAL\s+\(25\)/.test(text) && text.includes('A4 Paysage · Page 1 sur 1'), `twin text: ${text}`);
        await printing.close();
      });
    },
  },
  {
    name: 'CSV export then import of the same module doubles its records with identical field values',
    async run(browser) {
      await withApp(browser, DESKTOP, 6, async (page, host) => {
        await page.getByRole('button', { name: 'CSV', exact: true }).click();
        await page.getByText('6 ligne(s) CSV exportée(s). Fichier enregistré dans :').waitFor({ timeout: 30_000 });
        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const csv = readdirSync(folder).find((f) => /^module5-\d{2}-\d{2}-\d{4}\.csv$/.test(f));
        assert(csv, 'the CSV file is in Documents');
        const bytes = readFileSync(join(folder, csv));
        assertEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'BOM');

        await page.getByLabel('Fichier CSV à importer').setInputFiles(join(folder, csv));
        await page.getByText('6 ligne(s) importée(s) depuis le fichier CSV.').waitFor({ timeout: 30_000 });
        await page.getByText('12 éléments').waitFor();

        const groups = await page.evaluate(async (table) => {
          const db = window.__FOYORA_STORAGE__.open_database();
          const rows = await db.module_table(table).toArray();
          db.close();
          const keys = ['num_recu_don', 'date_don', 'bienfaiteur_parrain', 'type_ressource', 'mode_reglement', 'montant_attendu', 'montant_verse', 'reste_a_payer', 'statut', 'observations'];
          const by = {};
          for (const r of rows) (by[r.num_recu_don] ??= []).push(JSON.stringify(keys.map((k) => r[k] ?? '')));
          return Object.values(by);
        }, TABLE);
        assertEqual(groups.length, 6, 'six receipts');
        for (const g of groups) assert(g.length === 2 && g[0] === g[1], `identical copies: ${g.join(' / ')}`);
      });
    },
  },
  {
    name: 'CSV import names a refused amount by its line and column, and counts the rows lacking a required field; screenshots',
    async run(browser) {
      for (const [w, h] of [
        [390, 844],
        [1280, 800],
      ]) {
        await withApp(browser, { viewport: { width: w, height: h }, isMobile: w < 640, hasTouch: w < 640 }, 2, async (page) => {
          const shots = async (name) => {
            for (const theme of ['clair', 'sombre']) {
              await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
              await page.screenshot({ path: join(SCREENSHOTS, `csv-${name}-${w}x${h}-${theme}.png`) });
            }
            await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
          };
          const importFile = (text) =>
            page.getByLabel('Fichier CSV à importer').setInputFiles({ name: 'dons.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
          const header = "N° reçu officiel;Date d'opération;Donateur, parrain ou poste;Catégorie financière;Mode de versement;Promesse / Engagement;Somme effectivement reçue;Statut";
          const good = (ref, montant) => `${ref};08/11/2026;Paroisse;Quête paroissiale / don communautaire;Espèces contre reçu à souche;${montant};${montant};Encaissé & Reçu délivré`;
          await importFile([header, good('DON-101', '5000'), good('DON-102', '1 000 000 000 000 000')].join('\r\n'));
          await page.getByText(/^Ligne 3, colonne «\u00A0Promesse \/ Engagement\u00A0» : le montant «\u00A01 000 000 000 000 000\u00A0» dépasse 999\u00A0999\u00A0999\u00A0999\u00A0999\. Rien n'a été importé/).waitFor({ timeout: 30_000 });
          await page.getByText('2 éléments').waitFor();
          await shots('montant-refuse');
          await importFile([header, good('DON-103', '5000'), 'DON-104;08/11/2026;;Quête paroissiale / don communautaire;Espèces contre reçu à souche;100;100;Encaissé & Reçu délivré'].join('\r\n'));
          await page.getByText(/^1 ligne\(s\) importée\(s\) depuis le fichier CSV\. 1 ligne\(s\) refusée\(s\), la première à la ligne 3 : le champ «\u00A0.+\u00A0» est obligatoire\.$/).waitFor({ timeout: 30_000 });
          await page.getByText('3 éléments').waitFor();
          await shots('ligne-refusee');
        });
      }
    },
  },
  ...eachSizeAndTheme(
    'screenshots of the document screens',
    SHOT_SIZES,
    async (browser, [w, h], theme) => {
      const host = await startTesthost();
      const context = await browser.newContext({ viewport: { width: w, height: h }, isMobile: w < 640, hasTouch: w < 640 });
      try {
        await context.addInitScript((t) => {
          if (!localStorage.getItem('talvek-theme')) localStorage.setItem('talvek-theme', t);
        }, theme);
        const page = await context.newPage();
        await page.goto(host.url);
        const shot = (name) => page.screenshot({ path: join(SCREENSHOTS, `documents-${name}-${w}x${h}-${theme}.png`) });
        await startApplication(page);
        await addDonations(page, 30);
        await openDonations(page, w < 640);
        if (w < 640) {
          await page.getByRole('button', { name: /^Outils/ }).click();
        }
        await shot('outils');
        await page.getByRole('button', { name: /^Alignement/ }).click();
        await page.getByRole('toolbar', { name: 'Alignement et espacement des cellules du tableau' }).waitFor();
        await shot('alignement');
        if (w < 640) await page.getByRole('button', { name: /^Outils/ }).click();
        await page.getByRole('button', { name: 'PDF / Imprimer la liste' }).click();
        await viewer(page).getByText('Page 1 sur 3', { exact: true }).waitFor();
        await page.waitForTimeout(300);
        await shot('liste-apercu');
        await page.keyboard.press('Escape');
        await viewer(page).waitFor({ state: 'detached' });
        if (w < 640) await page.getByRole('button', { name: /^Outils/ }).click();
        await page.getByRole('button', { name: /^Alignement/ }).click();
        if (w < 640) await page.getByRole('button', { name: /^Outils/ }).click();
        await page.getByRole('button', { name: 'Fiche vierge papier' }).click();
        await page.getByRole('dialog', { name: /Fiche de saisie vierge/ }).waitFor();
        await page.waitForTimeout(300);
        await shot('fiche-vierge');
        await page.keyboard.press('Escape');
        await page.getByRole('dialog', { name: /Fiche de saisie vierge/ }).waitFor({ state: 'detached' });
        if (w < 640) {
          await page.locator('.talvek-row-menu-btn').first().click();
          await shot('menu-ligne');
          await page.getByRole('button', { name: 'Ouvrir la fiche détaillée' }).click();
        } else {
          await page.getByRole('row').filter({ hasText: 'DON-030' }).getByRole('button', { name: 'Ouvrir' }).click();
        }
        await page.getByRole('button', { name: 'Aperçu & PDF A4' }).waitFor();
        await shot('fiche');
        await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        await page.getByRole('dialog', { name: /Visualiseur PDF A4 : Don financier/ }).getByText('Arrêté le présent document à la somme de :').waitFor();
        await page.waitForTimeout(300);
        await shot('recu-apercu');
      } finally {
        await context.close();
        await host.stop();
      }
    },
  ),
];
