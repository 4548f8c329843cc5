// The print twin laid out by chromium: its row fills as the page computes them, not as classes say.
import { assertEqual } from './harness.mjs';
import { bundleEntry } from './storage_bundle.mjs';

const TOTALS = 'rgb(228, 231, 236)';
const ZEBRA = 'rgb(248, 250, 252)';
const NONE = 'rgba(0, 0, 0, 0)';

/** The twin's HTML of a list of `n` rows with its totals row, built by the application's own code. */
async function twinHtml(page, n) {
  return page.evaluate((count) => {
    const { build_print_html, default_structure_settings } = window.__FOYORA_TWIN__;
    return build_print_html({
      titre: 'État des dons',
      dateDocument: '14/12/2026',
      structure: default_structure_settings(),
      orientation: 'portrait',
      entetes: ['N° reçu', 'Montant'],
      lignes: Array.from({ length: count }, (_, i) => [`DON-${i + 1}`, '1 000 FCFA']),
      ligneTotaux: [`TOTAL (${count})`, `${count} 000 FCFA`],
      signable: false,
    });
  }, n);
}

export const tests = [
  {
    name: 'the totals row of the print twin is filled #E4E7EC after 1, 2 or 3 body rows, the body keeping its zebra',
    async run(browser) {
      const context = await browser.newContext();
      try {
        const builder = await context.newPage();
        await builder.addScriptTag({ content: await bundleEntry('print_twin_entry.ts', 'foyoraTwin') });
        await builder.waitForFunction(() => Boolean(window.__FOYORA_TWIN__));
        const page = await context.newPage();
        for (const n of [1, 2, 3]) {
          await page.setContent(await twinHtml(builder, n));
          const fills = await page.evaluate(() =>
            [...document.querySelectorAll('table.doc tbody tr')].map((tr) => getComputedStyle(tr.cells[0]).backgroundColor),
          );
          const body = Array.from({ length: n }, (_, i) => (i % 2 === 1 ? ZEBRA : NONE));
          assertEqual(fills, [...body, TOTALS], `fills with ${n} body row(s)`);
        }
      } finally {
        await context.close();
      }
    },
  },
];
