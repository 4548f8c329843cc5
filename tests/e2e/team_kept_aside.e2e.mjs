// A member's change that the owner refused, kept on her phone: nothing on her screen still says it
// will be sent (the module's line, the form she is in, the row and the banner say the same), she
// can read her kept version and copy its text, close its line without losing it, and « Abandonner »
// asks first; saying no (or Escape) keeps it, through a reload too. Shot at 390x844 and 1280x800
// in both themes, read by axe-core. The refusal is the server's answer, played by the phone's
// network layer.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, assert, assertEqual } from './harness.mjs';
import { phone_economat, phone_edit } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, each_size_and_theme, owner_record, save, shot, with_owner_and_phone } from './team_screens.e2e.mjs';

const WORDS = 'Fiche trop volumineuse : réduisez les textes saisis.';
const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const REFUSED = (numero) =>
  `« ${LABEL(numero)} » : modification refusée par le poste patron. ${WORDS} Elle reste gardée sur cet appareil jusqu'à ce que vous l'abandonniez.`;
/** Words that promise a change will leave: none may stay once it is kept aside. */
const WILL_GO = /sera synchronisée|partira dès|mise en attente de synchronisation/;
const AXE = readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

/** axe-core's serious and critical faults inside `selector`. */
async function serious_faults(page, selector) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  return page.evaluate(async (s) => {
    const r = await window.axe.run(s, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
  }, selector);
}

/** Shots of `name` at 1280x800 and 390x844 in both themes (`shown` brought into view), with no serious fault in `selector`. */
export async function shots_read(page, name, selector, shown = null) {
  await each_size_and_theme(page, [[1280, 800], [390, 844]], async (tag) => {
    if (shown) await shown.scrollIntoViewIfNeeded();
    await shot(page, `${name}-${tag}`);
    assertEqual((await serious_faults(page, selector)).join(', '), '', `${name} ${tag}: no serious accessibility fault`);
  });
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

const in_view = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.top >= -1 && r.bottom <= window.innerHeight + 1 && r.height > 0;
  });

const kept_on_phone = (p) => p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-mises-de-cote') ?? '[]').map((k) => k.change.record?.designation_denree));

export const tests = [
  {
    name: 'a refused change kept aside: no line says it will be sent, the form she is in says it beside « Enregistrer », her version can be read and copied, « Fermer » keeps it, « Abandonner » asks and « Garder » keeps it through a reload',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-GARDE-1';
        await create_record(o, numero, 'Riz');
        await p.setViewportSize({ width: 360, height: 740 });
        await phone_economat(p);
        const row = p.locator('tbody tr').filter({ hasText: numero });
        await row.waitFor({ timeout: 30_000 });
        // The Wi-Fi is lost at first; once back, the owner's server refuses the change.
        let reachable = false;
        await p.route('**/api/wifi/mutate', (route) =>
          reachable ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ ok: false, erreur: WORDS }) }) : route.abort('internetdisconnected'),
        );
        await phone_edit(p, numero, 'Riz (Aline)');
        await save(p);
        await p.getByText(WILL_GO).first().waitFor();

        // She starts a new record and scrolls down to its « Enregistrer » as the refusal comes.
        await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await p.locator('#f-designation_denree').fill('Huile');
        const enregistrer = p.locator('.talvek-form-actions').locator('button[type="submit"]');
        await enregistrer.scrollIntoViewIfNeeded();
        reachable = true;
        const avis = p.getByTestId('avis-mise-de-cote-formulaire');
        await avis.filter({ hasText: REFUSED(numero) }).waitFor({ timeout: 30_000 });
        assert(await in_view(avis), `told beside « Enregistrer », where she is: ${await avis.evaluate((el) => JSON.stringify([el.getBoundingClientRect(), window.innerHeight, window.scrollY]))}`);
        assertEqual(await p.getByText(WILL_GO).count(), 0, 'no line says it will be sent');
        assertEqual(await p.locator('#f-designation_denree').inputValue(), 'Huile', 'her new record keeps its input');
        await shots_read(p, 'equipe-telephone-refus-formulaire', '.talvek-card', avis);

        // Back on the list: the row shows the owner's value and says hers is kept here, not sent.
        await p.setViewportSize({ width: 390, height: 844 });
        await p.locator('form').getByRole('button', { name: 'Annuler' }).click();
        await p.getByRole('dialog', { name: 'Modifications non enregistrées' }).getByRole('button', { name: 'Abandonner' }).click();
        await row.getByTestId('attente-patron').filter({ hasText: 'Votre modification est gardée ici, non envoyée' }).waitFor();
        await row.locator('td').nth(1).click();
        await p.getByText('Riz', { exact: true }).first().waitFor();
        await p.getByText('Votre modification de cette fiche est gardée sur ce téléphone', { exact: false }).waitFor();
        assertEqual(await p.getByText('Riz (Aline)', { exact: true }).count(), 0, 'the sheet shows the owner’s value, not hers as if sent');
        await p.getByRole('button', { name: 'Retour' }).first().click();
        assertEqual(await p.getByText(WILL_GO).count(), 0, 'still no line says it will be sent');

        // Her version, readable and selectable.
        const ligne = p.getByTestId('message-mise-de-cote');
        await ligne.getByRole('button', { name: 'Voir ma version' }).click();
        const version = ligne.getByTestId('version-mise-de-cote');
        await version.getByText('Riz (Aline)', { exact: true }).waitFor();
        const copie = await version.evaluate((el) => {
          const s = window.getSelection();
          s.selectAllChildren(el);
          return s.toString();
        });
        assert(copie.includes('Riz (Aline)') && copie.includes('Denrées, linge ou médicaments'), `her text can be selected and copied: ${copie}`);
        await ligne.scrollIntoViewIfNeeded();
        await shots_read(p, 'equipe-telephone-version-gardee', '[data-testid="banniere-wifi-secondaire"]');

        // « Abandonner » asks, naming the record; Escape and « Garder » keep it, the focus back on « Abandonner ».
        const abandonner = ligne.getByRole('button', { name: 'Abandonner' });
        const question = p.getByRole('dialog', { name: `Abandonner la modification de « ${LABEL(numero)} » ?` });
        await abandonner.click();
        await question.getByText('Elle sera perdue et ne partira pas au poste patron.').waitFor();
        assert(await question.evaluate((d) => d.contains(document.activeElement)), 'the focus is in the question');
        await shots_read(p, 'equipe-telephone-question-abandon', '[data-testid="question-abandon-mise-de-cote"]');
        await p.keyboard.press('Escape');
        await question.waitFor({ state: 'detached' });
        await p.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'btn-abandonner-mise-de-cote');
        await abandonner.click();
        await question.getByRole('button', { name: 'Garder' }).click();
        await question.waitFor({ state: 'detached' });
        assertEqual(await kept_on_phone(p), ['Riz (Aline)'], 'kept after « Garder »');

        // « Fermer » hides its line only: a count brings it back.
        await ligne.getByRole('button', { name: /^Fermer/ }).click();
        await ligne.waitFor({ state: 'detached' });
        const revoir = p.getByTestId('btn-revoir-mises-de-cote');
        assertEqual(await revoir.textContent(), '1 modification gardée sur cet appareil : la revoir', 'a count stays to find it again');
        assertEqual(await kept_on_phone(p), ['Riz (Aline)'], 'kept after « Fermer »');
        await revoir.click();
        await ligne.filter({ hasText: REFUSED(numero) }).waitFor();

        await p.reload();
        await ligne.filter({ hasText: REFUSED(numero) }).waitFor({ timeout: 15_000 });
        assertEqual(await kept_on_phone(p), ['Riz (Aline)'], 'kept through a reload');

        // Said yes to: dropped, never sent; the owner keeps its version.
        await abandonner.click();
        await question.getByRole('button', { name: 'Abandonner' }).click();
        await ligne.waitFor({ state: 'detached' });
        assertEqual(await kept_on_phone(p), [], 'dropped once she said yes');
        assertEqual((await owner_record(o, numero)).designation_denree, 'Riz', 'the owner keeps its version');
      });
    },
  },
];
