// Records no form would write, as old data, a restore or a member's device may leave them in the
// owner's database: values that are objects, and a word of a megabyte. Every screen that shows
// them opens at once, shows them as text, cuts them in documents, and never goes blank.
import { join } from 'node:path';
import { SCREENSHOTS, assert, assertEqual, SHOT_SIZES, eachSizeAndTheme, openThemedPage, startTesthost } from './harness.mjs';
import { ECONOMAT, ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows } from './app_steps.mjs';
import { ANSWER_MS, answers, holdReads, installProbes, readsHeld, releaseReads, shown } from './page_probes.mjs';

const AS_TEXT = '{"toString":1,"valueOf":2}';
const WORD_LENGTH = 1_000_000;
const HEADERS = 8;

/** Three stock movements: one holding objects, one holding a 1 MB word, one plain. */
function hostileRows() {
  const rows = economatRows(3);
  const hostile = { toString: 1, valueOf: 2 };
  Object.assign(rows[0], {
    designation_denree: hostile,
    categorie_stock: ['Vivres', { sacs: 3 }],
    provenance_don_achat: hostile,
    valeur_estimee: hostile,
    statut: hostile,
    date_mouvement: hostile,
    observations: { note: 'objet' },
  });
  rows[1].designation_denree = 'x'.repeat(WORD_LENGTH);
  return rows;
}

/** The owner's application at that size and theme, with the hostile rows written straight into IndexedDB. */
async function withHostileData(browser, [width, height], body, theme = 'clair') {
  const host = await startTesthost();
  const { context, page } = await openThemedPage(browser, host.url, { width, height, theme, invoker: true });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await createOwner(page, 'Directrice', 'Foyer Espérance');
    await putRows(page, ECONOMAT_TABLE, hostileRows());
    await installProbes(page);
    await body(page, errors);
  } catch (error) {
    await page.screenshot({ path: join(SCREENSHOTS, 'hostile-values-failure.png'), timeout: 5_000 }).catch(() => {});
    throw error;
  } finally {
    await context.close();
    await host.stop();
  }
}

const row = (page, ref) => page.getByRole('row').filter({ hasText: ref });
const viewer = (page) => page.getByRole('dialog', { name: /^Visualiseur PDF A4/ });

async function notBlank(page, where) {
  const text = await page.evaluate(() => document.body.innerText.length);
  assert(text > 100, `${where}: the page went blank`);
}

/** The print twin written into the hidden frame by "Imprimer", as HTML. */
async function printedTwin(page) {
  const twin = await page.waitForFunction(
    () => {
      const frame = [...document.querySelectorAll('iframe')].find((f) => f.contentDocument?.querySelector('table.doc'));
      return frame ? frame.contentDocument.documentElement.outerHTML : null;
    },
    null,
    { timeout: ANSWER_MS },
  );
  return twin.jsonValue();
}

/** The economat's list holding the hostile rows; the page answers while the list waits for them and once it shows them. */
async function openHostileList(page) {
  await holdReads(page);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
  await readsHeld(page);
  await answers(page, 'while the list waits for its records');
  await releaseReads(page);
  await shown(row(page, 'ECO-2026-0002'), 'the list of the records');
  await answers(page, 'once the list shows the records');
}

export const tests = [
  {
    name: 'objects and a 1 MB word in the owner’s records: the list and the sheets open without freezing, as text',
    async run(browser) {
      await withHostileData(browser, [1280, 800], async (page, errors) => {
        await openHostileList(page);
        await page.getByText('3 éléments').waitFor();
        assert((await row(page, 'ECO-2026-0000').textContent()).includes(AS_TEXT), 'the object is shown as its text in the list');
        await notBlank(page, 'list');

        await row(page, 'ECO-2026-0000').getByRole('button', { name: 'Ouvrir' }).click();
        await shown(page.getByText(`Fiche Entrée ou sortie d'économat — ECO-2026-0000`), 'the sheet of the record holding objects');
        await answers(page, 'on the sheet of the record holding objects');
        assert((await page.locator('.talvek-fiche-grid').textContent()).includes('{"note":"objet"}'), 'the sheet shows the object as text');
        await page.getByRole('button', { name: 'Retour' }).first().click();

        await row(page, 'ECO-2026-0001').getByRole('button', { name: 'Ouvrir' }).click();
        await shown(page.getByText(`Fiche Entrée ou sortie d'économat — ECO-2026-0001`), 'the sheet of the record holding a 1 MB word');
        await answers(page, 'on the sheet of the record holding a 1 MB word');
        await notBlank(page, 'sheet');
        assertEqual(errors, [], 'errors thrown in the page');
      });
    },
  },
  {
    name: 'objects and a 1 MB word in the owner’s records: previews and print twin open without freezing, as text, cut in documents',
    async run(browser) {
      await withHostileData(browser, [1280, 800], async (page, errors) => {
        await openHostileList(page);
        await row(page, 'ECO-2026-0000').getByRole('button', { name: 'Ouvrir' }).click();
        await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        await shown(viewer(page).getByTestId('feuille-a4').getByText(AS_TEXT).first(), 'the preview of the sheet holding objects');
        await answers(page, 'on the preview of the sheet holding objects');
        await page.keyboard.press('Escape');
        await viewer(page).waitFor({ state: 'detached' });
        await page.getByRole('button', { name: 'Retour' }).first().click();

        await page.getByRole('button', { name: 'PDF / Imprimer la liste' }).click();
        await shown(viewer(page).getByTestId('feuille-a4').getByText('ECO-2026-0002'), 'the list preview');
        await answers(page, 'on the list preview');
        const sheet = viewer(page).getByTestId('feuille-a4');
        assertEqual(await sheet.locator('thead th').count(), HEADERS, 'columns of the previewed list');
        const cells = await sheet.locator('tbody td').allTextContents();
        const word = cells.find((t) => t.startsWith('xxxx'));
        assert(word && word.endsWith('…') && word.length < 2000, `the 1 MB word is cut in the preview (${word?.length} characters)`);
        assert(cells.includes(AS_TEXT), 'the object is shown as its text in the preview');

        await viewer(page).getByRole('button', { name: 'Imprimer' }).click();
        const html = await printedTwin(page);
        await answers(page, 'once the print twin is written', { input: false });
        // A window of its own: a second tab would leave the application's page hidden, and paused.
        const printing = await browser.newPage();
        await printing.setContent(html);
        assertEqual(await printing.locator('table.doc thead th').count(), HEADERS, 'columns of the print twin');
        const printed = await printing.locator('table.doc tbody td').allTextContents();
        const cut = printed.find((t) => t.startsWith('xxxx'));
        assert(cut && cut.endsWith('…') && cut.length < 2000, `the 1 MB word is cut in the twin (${cut?.length} characters)`);
        assert(printed.includes(AS_TEXT), 'the object is shown as its text in the twin');
        // The twin's columns stay on its page: none is pushed past the body's width.
        const overflow = await printing.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert(overflow <= 0, `the twin is ${overflow} px wider than its page`);
        await printing.close();

        await notBlank(page, 'after printing');
        assertEqual(errors, [], 'errors thrown in the page');
      });
    },
  },
  ...eachSizeAndTheme(
    'screenshots of the list preview, the record preview and the print twin holding hostile values',
    SHOT_SIZES,
    async (browser, [w, h], theme) => {
      const phone = w < 640;
      await withHostileData(browser, [w, h], async (page, errors) => {
        const shot = (name, target = page) => target.screenshot({ path: join(SCREENSHOTS, `hostile-${name}-${w}x${h}-${theme}.png`) });
        await openEconomat(page);
        await shot('liste');
        await page.getByRole('button', { name: phone ? 'PDF' : 'PDF / Imprimer la liste', exact: true }).click();
        await viewer(page).getByTestId('feuille-a4').waitFor();
        await page.waitForTimeout(300);
        await shot('liste-apercu');
        await viewer(page).getByRole('button', { name: 'Imprimer' }).click();
        // A window of its own: a second tab would leave the application's page hidden, and paused.
        const printing = await browser.newPage();
        await printing.setViewportSize({ width: w, height: h });
        await printing.setContent(await printedTwin(page));
        await shot('jumeau-impression', printing);
        await printing.close();
        // After printing, the key may go to the print frame: the viewer is closed by its button.
        await viewer(page).getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();
        await viewer(page).waitFor({ state: 'detached' });
        if (phone) {
          await row(page, 'ECO-2026-0001').locator('.talvek-row-menu-btn').click();
          await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        } else {
          await row(page, 'ECO-2026-0001').getByRole('button', { name: 'Ouvrir' }).click();
          await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        }
        await viewer(page).getByTestId('feuille-a4').waitFor();
        await page.waitForTimeout(300);
        await shot('fiche-apercu');
        assertEqual(errors, [], 'errors thrown in the page');
      }, theme);
    },
  ),
];
