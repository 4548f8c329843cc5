// A record holding megabytes of text: a tap on its row, on its sheet and on its form is answered
// within 2 s, on the owner's page at both sizes and on a member's phone. What the list and the sheet
// draw of such a value is cut; the sheet reads it whole on demand, the form edits it part by part.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows, readTable, screenshotsInThemes, until } from './app_steps.mjs';
import { threadHeld } from './page_thread.mjs';
import { QUICK_PERIODS, ROOT, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { phone_economat } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, with_owner_and_phone } from './team_screens.e2e.mjs';

/** The longest the page's thread may be held by one tap: the page-responsiveness bound asked. */
export const TAP_ANSWERED_MS = 2_000;
const MEGA = 1_000_000;
const NUMERO = 'ECO-2026-0000';
// One unbroken word, and prose: a word breaks anywhere, prose at its spaces.
const WORD = 'r'.repeat(MEGA);
const PROSE = 'Riz parfumé reçu de la paroisse, sacs de vingt-cinq kilos. '.repeat(Math.ceil(MEGA / 60)).slice(0, MEGA);

/**
 * Three movements, the newest holding 1 MB in its designation and, with `prose`, 1 MB in its
 * observations too (a record the owner may hold, though larger than a member may be served).
 */
function large_rows(prose) {
  const rows = economatRows(3);
  // Every required field filled: a member's save of it is accepted.
  Object.assign(rows[0], { designation_denree: WORD, categorie_stock: 'Vivres secs (riz, haricots, huile, lait)', statut: 'En réserve magasin fermé' });
  if (prose) rows[0].observations = PROSE;
  return rows;
}

/**
 * Runs `step` and asks that the page's own work never held its thread longer than the bound
 * meanwhile (its longest task, in the time the thread ran: a machine busy with other work stretches
 * the time that goes by, not the page's work); gives that time.
 */
export async function within_bound(page, what, step) {
  const { task, gap } = await threadHeld(page, step);
  assert(task < TAP_ANSWERED_MS, `${what}: the page's thread was held ${task} ms by one task (bound ${TAP_ANSWERED_MS} ms; longest gap between ticks ${gap} ms)`);
  return task;
}

/**
 * The row's tap, the sheet and its disclosure (of the observations' prose, else of the designation's
 * word) each answered within the bound; so are the form's opening and a key typed in it. With
 * `shots`, the sheet reading the value whole is shot in both sizes and themes.
 */
async function taps_answered(page, phone, prose, shots = '') {
  const ligne = page.locator('tbody tr').filter({ hasText: NUMERO });
  await ligne.waitFor({ timeout: 30_000 });
  const titre = page.getByRole('heading', { name: `Fiche Entrée ou sortie d'économat — ${NUMERO}` });
  await within_bound(page, 'the tap on the row', async () => {
    if (phone) await ligne.locator('td').nth(1).click();
    else await ligne.getByRole('button', { name: 'Ouvrir' }).click();
    await titre.waitFor({ timeout: 30_000 });
  });
  // The sheet draws a cut of each large value, and says how much more there is.
  const designation = page.getByTestId('valeur-longue-designation_denree');
  const coupe = await designation.getByTestId('valeur-longue-texte').textContent();
  assert(coupe.length < 5_000 && WORD.startsWith(coupe.replace(/…$/u, '')), `the sheet draws a cut of the 1 MB word (${coupe.length} characters)`);
  const [cle, valeur] = prose ? ['observations', PROSE.trim()] : ['designation_denree', WORD];
  const entier = page.getByTestId(`valeur-longue-${cle}`);
  await within_bound(page, 'reading the value whole', async () => {
    await entier.getByRole('button', { name: /^Lire en entier/u }).click();
    await entier.getByRole('region').waitFor();
  });
  // Compared here: a megabyte in a failure message would bury it.
  const lu = await entier.getByRole('region').textContent();
  assert(lu === valeur, `read whole, the value is all there (${lu.length} of ${valeur.length} characters)`);
  if (shots) {
    await entier.evaluate((el) => el.closest('.talvek-fiche-item').scrollIntoView({ block: 'center' }));
    await screenshotsInThemes(page, `fiche-valeur-longue-${shots}`);
    await page.setViewportSize(shots === 'telephone' ? { width: 390, height: 844 } : { width: 1280, height: 800 });
    await no_serious_fault(page, '.talvek-fiche-grid', 'the sheet');
  }
  // The form edits a long value part by part: opening it and a key typed in it each answer within
  // the bound, and the field counts every character of the whole.
  const champ = page.locator('#f-designation_denree');
  await within_bound(page, 'opening the form', async () => {
    await page.getByRole('button', { name: 'Modifier', exact: true }).first().click();
    await champ.waitFor({ timeout: 30_000 });
  });
  await within_bound(page, 'a key typed in the long value', async () => {
    await champ.press('ControlOrMeta+End');
    await champ.press('s');
    await page.waitForFunction(() => document.querySelector('#f-designation_denree')?.value.endsWith('rs'), null, { timeout: 30_000 });
  });
  await assert_long_field(page, 'designation_denree', (v) => WORD.startsWith(v.replace(/s$/u, '')), MEGA + 1);
  if (prose) await assert_long_field(page, 'observations', (v) => PROSE.startsWith(v), PROSE.length);
}

/** axe-core finds no serious or critical fault in `selector`, light then dark; the page is left light. */
export async function no_serious_fault(page, selector, what) {
  await page.evaluate(readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
  for (const theme of ['clair', 'sombre']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    const graves = await page.evaluate(async (sel) => {
      const r = await window.axe.run(sel, { resultTypes: ['violations'] });
      return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
    }, selector);
    assertEqual(graves.join(', '), '', `no serious accessibility fault in ${what}, ${theme}`);
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

/** A field edited part by part: its box draws a part of the value, and it counts the whole value's characters. */
export async function assert_long_field(page, cle, debut, longueur) {
  const boite = page.locator(`#f-${cle}`);
  const partie = await boite.inputValue();
  assert(partie.length > 0 && partie.length <= 5_001 && debut(partie), `the box of ${cle} draws the beginning of its value (${partie.length} characters)`);
  const compte = await boite.locator('xpath=..').textContent();
  const lu = Number(/([\d\s\u202F\u00A0]+) caractères/u.exec(compte)?.[1].replace(/\D/gu, ''));
  assertEqual(lu, longueur, `the characters the form counts in ${cle}`);
}

export const tests = [
  ...[
    ['on a desktop', { width: 1280, height: 800 }, false],
    ['at 390 px', { width: 390, height: 844 }, true],
  ].map(([where, viewport, phone]) => ({
    name: `a record holding 1 MB of text on the owner's page ${where}: its row, sheet and form each answer a tap within 2 s, its form keeps it whole`,
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, { viewport, hasTouch: phone });
        await createOwner(page);
        await putRows(page, ECONOMAT_TABLE, large_rows(true));
        await openEconomat(page);
        await taps_answered(page, phone, true, phone ? 'telephone' : 'bureau');
        await context.close();
      });
    },
  })),
  {
    name: "a record holding 1 MB of text on a member's phone: its row, sheet, form and save each answer a tap within 2 s, and the owner stores it whole",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        // Written straight into its database, the rows reach the snapshot at the owner's next save.
        await putRows(o, ECONOMAT_TABLE, large_rows(false));
        await create_record(o, 'ECO-2026-0100', 'Riz');
        await phone_economat(p);
        await taps_answered(p, true, false);
        // The member's save of the megabyte answers within the bound too, and the owner stores it whole.
        await within_bound(p, 'the save', async () => {
          await p.getByRole('button', { name: 'Mettre à jour' }).click();
          await p.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
        });
        const stocke = await until(
          "the member's change on the owner's device",
          async () => (await readTable(o, ECONOMAT_TABLE)).find((r) => r.id === '00000000-0000-4000-8000-000000000000'),
          (r) => r?.version_enregistrement === 2,
        );
        // The key went at the end of the first part of the word, where the box's caret was.
        const ici = stocke.designation_denree.indexOf('s');
        assert(ici > 0 && ici <= 5_000 && stocke.designation_denree === `${WORD.slice(0, ici)}s${WORD.slice(ici)}`, `the owner stores the member's megabyte whole, with its key (${stocke.designation_denree.length} characters, the key at ${ici})`);
      }, { periods: QUICK_PERIODS });
    },
  },
];
