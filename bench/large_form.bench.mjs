// The edit form of a record holding megabytes of text, on the owner's page: how long the page's
// thread is held by opening the form, by a key typed in a small field and by the save, for the
// largest record a save accepts (1 MiB of JSON over two text fields) and for a record of 2 MB, beyond
// what a save accepts, which the form must still open. With --profile, prints the page's longest
// steps while the form opens (from a trace: layout, style, script).
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/large_form.bench.mjs [--profile]'
import { ECONOMAT_TABLE, createOwner, economatRows, openEconomat, putRows, startHeartbeat, stopHeartbeat } from '../tests/e2e/app_steps.mjs';
import { launchBrowser, openPage, withHost } from '../tests/e2e/harness.mjs';

const PROFILE = process.argv.includes('--profile');
const NUMERO = 'ECO-2026-0000';
const UNIT = 'Riz parfumé reçu de la paroisse, sacs de vingt-cinq kilos. ';
const prose = (n) => UNIT.repeat(Math.ceil(n / UNIT.length)).slice(0, n);
const CASES = [
  // "é" and "ç" weigh two bytes: the prose's share is counted in bytes, so the record stays under 1 MiB.
  ['1 MiB (largest saved)', { designation_denree: 'r'.repeat(500_000), observations: prose(510_000) }],
  ['2 MB (older data)', { designation_denree: 'r'.repeat(1_000_000), observations: prose(1_000_000) }],
];

/** The page's longest steps in a trace (layout, style, paint, script), the longest first. */
function heaviest(trace, n = 14) {
  const steps = (trace.traceEvents ?? trace)
    .filter((e) => e.ph === 'X' && e.dur > 50_000 && ['Layout', 'UpdateLayoutTree', 'Paint', 'PrePaint', 'Layerize', 'FunctionCall', 'EventDispatch', 'TimerFire', 'RunMicrotasks', 'ParseHTML', 'HitTest', 'Commit', 'v8.run', 'EvaluateScript', 'RunTask', 'ThreadControllerImpl::RunTask', 'v8.callFunction'].includes(e.name))
    .sort((a, b) => b.dur - a.dur);
  return steps.slice(0, n).map((e) => `      ${(e.dur / 1000).toFixed(0).padStart(6)} ms  ${e.name} ${JSON.stringify(e.args?.data ?? e.args?.beginData ?? {}).slice(0, 160)}`);
}

async function held(page, step) {
  await startHeartbeat(page);
  await step();
  return stopHeartbeat(page);
}

const browser = await launchBrowser();
try {
  for (const [taille, viewport, phone] of [
    ['390×844', { width: 390, height: 844 }, true],
    ['1280×800', { width: 1280, height: 800 }, false],
  ]) {
    for (const [nom, grand] of CASES) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, { viewport, hasTouch: phone });
        await createOwner(page);
        const rows = economatRows(3);
        // A save asks for every required field.
        Object.assign(rows[0], { categorie_stock: 'Vivres secs (riz, haricots, huile, lait)', statut: 'En réserve magasin fermé' }, grand);
        await putRows(page, ECONOMAT_TABLE, rows);
        await openEconomat(page);
        const ligne = page.locator('tbody tr').filter({ hasText: NUMERO });
        if (phone) await ligne.locator('td').nth(1).click();
        else await ligne.getByRole('button', { name: 'Ouvrir' }).click();
        await page.getByRole('button', { name: 'Modifier', exact: true }).first().waitFor();
        if (PROFILE) await browser.startTracing(page, { categories: ['devtools.timeline', 'blink'] });
        const ouverture = await held(page, async () => {
          await page.getByRole('button', { name: 'Modifier', exact: true }).first().click();
          await page.locator('#f-num_bon_economat').waitFor();
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
        });
        const trace = PROFILE ? JSON.parse(String(await browser.stopTracing())) : null;
        const frappe = await held(page, async () => {
          await page.locator('#f-num_bon_economat').press('End');
          await page.locator('#f-num_bon_economat').press('7');
          await page.waitForFunction(() => document.querySelector('#f-num_bon_economat')?.value.endsWith('7'));
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
        });
        const sauvegarde = await held(page, async () => {
          await page.getByRole('button', { name: 'Mettre à jour' }).click();
          await page.getByText(/Modifications enregistrées\.|Fiche trop volumineuse/u).first().waitFor({ timeout: 60_000 }).catch(async (e) => {
            await page.screenshot({ path: '/tmp/bigform_fail.png' });
            throw e;
          });
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
        });
        console.log(`${taille.padEnd(9)} ${nom.padEnd(22)} open ${String(ouverture).padStart(5)} ms   key ${String(frappe).padStart(5)} ms   save ${String(sauvegarde).padStart(5)} ms`);
        if (trace) console.log(heaviest(trace).join('\n'));
        await context.close();
      });
    }
  }
} finally {
  await browser.close();
}
