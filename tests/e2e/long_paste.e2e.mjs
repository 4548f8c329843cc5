// A paste into one part of a long text in the form (150,000 characters without a space, the costliest
// text a box can lay out): the page answers within 2 s, the box shows one part, the one where the
// paste ended, with the caret there; a key typed next lands right after the paste, and the save
// keeps every character.
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows, readTable } from './app_steps.mjs';
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { within_bound } from './large_values.e2e.mjs';

const NUMERO = 'ECO-2026-0000';
const WORD = 'r'.repeat(60_000);
const PASTE = `Riz (bis) ${'s'.repeat(150_000)}`;
const PART_MAX = 5_000;

export const tests = [
  {
    name: 'a paste of 150,000 characters without a space into a part of a long text answers within 2 s, shows the part where it ended with the caret there, and is saved whole',
    async run(browser) {
      await withHost(async (host) => {
        // A phone's browser: there chromium's own handling of such a text in a box held the page longest.
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
        await createOwner(page);
        const rows = economatRows(3);
        // Every required field filled: the save is accepted.
        Object.assign(rows[0], { designation_denree: WORD, categorie_stock: 'Vivres secs (riz, haricots, huile, lait)', statut: 'En réserve magasin fermé' });
        await putRows(page, ECONOMAT_TABLE, rows);
        await openEconomat(page);
        await page.locator('tbody tr').filter({ hasText: NUMERO }).locator('td').nth(1).click();
        await page.getByRole('button', { name: 'Modifier', exact: true }).first().click();
        const boite = page.locator('#f-designation_denree');
        await boite.waitFor({ timeout: 30_000 });
        const parties = boite.locator('xpath=..').getByRole('combobox', { name: 'Partie affichée' });
        // The first part is replaced by the paste, as a paste over the part's whole text does.
        const paste = await within_bound(page, 'the paste', async () => {
          await boite.fill(PASTE);
          await page.waitForFunction((max) => (document.querySelector('#f-designation_denree')?.value.length ?? Infinity) <= max, PART_MAX, { timeout: 30_000 });
        });
        const vue = await boite.evaluate((el) => ({ texte: el.value, caret: el.selectionStart, focus: document.activeElement === el }));
        const partie = Number(await parties.inputValue());
        assert(partie > 0 && vue.focus, `the part where the paste ended is shown, the box keeping the focus (part ${partie + 1})`);
        // The paste's last characters, then the word's that followed the part it replaced.
        const [avant, apres] = [vue.texte.slice(0, vue.caret), vue.texte.slice(vue.caret)];
        assert(/^s+$/u.test(avant) && /^r+$/u.test(apres), `the caret right after the paste (at ${vue.caret} of ${vue.texte.length} characters)`);
        const cle = await within_bound(page, 'a key after the paste', async () => {
          await boite.press('Z');
          await page.waitForFunction((c) => document.activeElement?.value.slice(0, c + 1).endsWith('sZ'), vue.caret, { timeout: 30_000 });
        });
        await page.getByRole('button', { name: 'Mettre à jour' }).click();
        await page.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
        console.log(`    the page held: the paste ${paste} ms, a key after it ${cle} ms`);
        const stocke = (await readTable(page, ECONOMAT_TABLE)).find((r) => r.id === rows[0].id);
        // The paste replaced the first part, a word's first 5,000 characters.
        assert(stocke.designation_denree === `${PASTE}Z${WORD.slice(PART_MAX)}`, `the paste and the key are stored, every other character kept (${stocke.designation_denree.length} characters)`);
        assertEqual(stocke.version_enregistrement, 2, 'the stored version');
        await context.close();
      });
    },
  },
];
