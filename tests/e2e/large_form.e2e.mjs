// The largest record the owner's device accepts (1 MiB of JSON, most of it in two texts): opening
// its form, a key typed in a small field, a key typed in the last part of a long text and the save
// each answer within 2 s, and the stored record holds every character. The form is shot in both
// sizes and themes, and checked by axe-core.
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows, readTable, screenshotsInThemes } from './app_steps.mjs';
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { assert_long_field, no_serious_fault, within_bound } from './large_values.e2e.mjs';

const NUMERO = 'ECO-2026-0000';
const RECORD_MAX_BYTES = 1024 * 1024;
// Room for what a save adds: the operation, the times, the two keys typed.
const ROOM = 1_200;
const WORD = 'r'.repeat(500_000);
const UNIT = 'Riz parfumé reçu de la paroisse, sacs de vingt-cinq kilos.\n';

const bytes = (row) => Buffer.byteLength(JSON.stringify(row));

/** Movements of the economat, the newest holding a word and prose up to the bound less the room. */
function largest_rows() {
  const rows = economatRows(3);
  Object.assign(rows[0], {
    categorie_stock: 'Vivres secs (riz, haricots, huile, lait)',
    statut: 'En réserve magasin fermé',
    designation_denree: WORD,
    observations: '',
  });
  const reste = RECORD_MAX_BYTES - ROOM - bytes(rows[0]);
  let prose = UNIT.repeat(Math.ceil(reste / UNIT.length)).slice(0, reste);
  // "é", "ç" and the line breaks weigh more than one byte in the JSON text.
  while (bytes({ ...rows[0], observations: prose }) > RECORD_MAX_BYTES - ROOM) prose = prose.slice(0, -50);
  rows[0].observations = prose;
  return rows;
}

export const tests = [
  ['at 390 px', { width: 390, height: 844 }, true, 'telephone'],
  ['on a desktop', { width: 1280, height: 800 }, false, 'bureau'],
].map(([where, viewport, phone, shots]) => ({
  name: `the largest record the owner's device accepts, ${where}: its form opens, takes keys and saves, each within 2 s, and keeps every character`,
  async run(browser) {
    await withHost(async (host) => {
      const { context, page } = await openPage(browser, host.url, { viewport, hasTouch: phone });
      await createOwner(page);
      const rows = largest_rows();
      const prose = rows[0].observations;
      assert(bytes(rows[0]) > RECORD_MAX_BYTES - 2 * ROOM, `the record weighs nearly the bound (${bytes(rows[0])} bytes)`);
      await putRows(page, ECONOMAT_TABLE, rows);
      await openEconomat(page);
      const ligne = page.locator('tbody tr').filter({ hasText: NUMERO });
      if (phone) await ligne.locator('td').nth(1).click();
      else await ligne.getByRole('button', { name: 'Ouvrir' }).click();

      const numero = page.locator('#f-num_bon_economat');
      const tenu = {};
      tenu.ouverture = await within_bound(page, 'opening the form', async () => {
        await page.getByRole('button', { name: 'Modifier', exact: true }).first().click();
        await numero.waitFor({ timeout: 30_000 });
      });
      tenu.champ = await within_bound(page, 'a key typed in a small field', async () => {
        await numero.press('End');
        await numero.press('7');
        await page.waitForFunction((n) => document.querySelector('#f-num_bon_economat')?.value === `${n}7`, NUMERO, { timeout: 30_000 });
      });
      // The last part of the prose, where a key goes at the very end of the whole value.
      const observations = page.locator('#f-observations');
      const parties = observations.locator('xpath=..').locator('.talvek-texte-long-parties');
      tenu.partie = await within_bound(page, 'a key typed in the last part of the prose', async () => {
        const choix = parties.getByRole('combobox', { name: 'Partie affichée' });
        await choix.selectOption({ index: (await choix.locator('option').count()) - 1 });
        await observations.press('ControlOrMeta+End');
        await observations.press('Z');
        await page.waitForFunction((fin) => document.querySelector('#f-observations')?.value.endsWith(fin), `${prose.slice(-40)}Z`, { timeout: 30_000 });
      });
      await assert_long_field(page, 'designation_denree', (v) => WORD.startsWith(v), WORD.length);
      await observations.evaluate((el) => el.closest('.talvek-field').scrollIntoView({ block: 'center' }));
      await screenshotsInThemes(page, `formulaire-valeur-longue-${shots}`);
      await page.setViewportSize(viewport);
      await no_serious_fault(page, '.talvek-form-grid', 'the form');

      tenu.sauvegarde = await within_bound(page, 'the save', async () => {
        await page.getByRole('button', { name: 'Mettre à jour' }).click();
        await page.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
      });
      console.log(`    the page held: opening ${tenu.ouverture} ms, a key ${tenu.champ} ms, a key in the last part ${tenu.partie} ms, the save ${tenu.sauvegarde} ms`);
      const stocke = (await readTable(page, ECONOMAT_TABLE)).find((r) => r.id === rows[0].id);
      // Compared here: a megabyte in a failure message would bury it.
      assertEqual(stocke.num_bon_economat, `${NUMERO}7`, 'the key typed in the small field is stored');
      assert(stocke.designation_denree === WORD, `the word is stored whole (${stocke.designation_denree.length} of ${WORD.length} characters)`);
      assert(stocke.observations === `${prose}Z`, `the prose is stored whole with its key (${stocke.observations.length} of ${prose.length + 1} characters)`);
      assertEqual(stocke.version_enregistrement, 2, 'the stored version');
      await context.close();
    });
  },
}));
