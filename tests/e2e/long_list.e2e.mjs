// A long list draws only the rows near the window and still behaves as the whole list: counts,
// "Tout sélectionner", the last row reached by scrolling, the scroll position kept across a record
// sheet, and every row when the page is printed.
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows } from './app_steps.mjs';

const COUNT = 1200;
const drawn = (page) => page.locator('tbody tr:not(.talvek-row-spacer)').count();

export const tests = [390, 1280].map((width) => ({
  name: `a list of ${COUNT} rows at ${width} px: windowed, yet counted, selected, scrolled and printed whole`,
  async run(browser) {
    await withHost(async (host) => {
      const { context, page } = await openPage(browser, host.url, { viewport: { width, height: width < 640 ? 844 : 800 } });
      await createOwner(page);
      await putRows(page, ECONOMAT_TABLE, economatRows(COUNT));
      await openEconomat(page);
      await page.getByText(`${COUNT} éléments`).waitFor();
      const dessinees = await drawn(page);
      assert(dessinees > 5 && dessinees < 120, `only the rows near the window are drawn (${dessinees})`);

      await page.getByRole('checkbox', { name: 'Tout sélectionner' }).check();
      await page.getByRole('button', { name: `Supprimer (${COUNT})` }).waitFor();
      await page.getByRole('checkbox', { name: 'Tout sélectionner' }).uncheck();

      // The oldest movement is the last row: scrolling to the end draws it.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const derniere = page.getByText('ECO-2026-1199', { exact: true });
      await derniere.waitFor();
      assert(await derniere.isVisible(), 'the last row is drawn at the end of the page');

      // Open a row from the middle of the list; back on the list, the same row is in view again.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
      await page.waitForTimeout(200);
      const cible = page.locator('tbody tr:not(.talvek-row-spacer)').nth(25);
      const reference = (await cible.locator('td').nth(1).innerText()).replace(/^EXEMPLE\s*/u, '').trim();
      const avant = await page.evaluate(() => window.scrollY);
      if (width < 640) await cible.locator('td').nth(1).click();
      else await cible.getByRole('button', { name: 'Ouvrir' }).click();
      await page.getByRole('button', { name: 'Fermer', exact: true }).click();
      await page.getByText(`${COUNT} éléments`).waitFor();
      await page.waitForFunction((y) => Math.abs(window.scrollY - y) < 2, avant);
      await page.waitForTimeout(200);
      assert(await page.getByText(reference, { exact: true }).isVisible(), `${reference} is in view again`);

      await page.emulateMedia({ media: 'print' });
      await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
      assertEqual(await drawn(page), COUNT, 'every row drawn for printing');
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
      await page.emulateMedia({ media: 'screen' });
      await page.waitForFunction((n) => document.querySelectorAll('tbody tr:not(.talvek-row-spacer)').length < n, COUNT);
      await context.close();
    });
  },
}));
