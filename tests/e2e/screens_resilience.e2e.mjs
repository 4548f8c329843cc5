// The owner's screens as a user meets them when something is off or different: a screen that fails
// to draw, the indicator grid at desktop and tablet widths, a touch phone held sideways, and the
// keyboard (Tab to the settings' import buttons, the first field focused when a form opens).
import { join } from 'node:path';
import { DB_NAME, ECONOMAT, createOwner, openEconomat, putRows } from './app_steps.mjs';
import { PHONE_CONTEXT, SCREENSHOTS, assert, assertEqual, openPage, withHost } from './harness.mjs';

const MESSAGE = 'Cet écran a rencontré une erreur. Vos données sont intactes.';
const BACK = 'Retour au tableau de bord';
const SIDEWAYS_PHONE = { ...PHONE_CONTEXT, viewport: { width: 844, height: 390 } };
const UPRIGHT_PHONE = { ...PHONE_CONTEXT, viewport: { width: 390, height: 844 } };
const DESKTOP = { viewport: { width: 1280, height: 800 } };

const dashboard = (page) => page.getByRole('heading', { name: /^Tableau de bord — / });
const sidebar = (page) => page.getByRole('navigation', { name: 'Navigation principale' });
const columns = (grid) => grid.evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').filter(Boolean).length);

async function shots(page, name) {
  for (const theme of ['clair', 'sombre']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.screenshot({ path: join(SCREENSHOTS, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

/** What the keyboard focus is on: its label, text or id. */
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    return (e.getAttribute('aria-label') || e.textContent || e.id || e.tagName).trim();
  });

/** A journal row that is not what the application writes: its fingerprint is a number, not text. */
const damagedJournalRow = {
  id: 'e0000000-0000-4000-8000-000000000001',
  horodatage: '2099-01-01T00:00:00.000Z',
  utilisateur: 'Directrice',
  action: 'MODIFICATION',
  cible: 'economat_vivres_dons_nature:1',
  details: '',
  hash_precedent: '0'.repeat(64),
  hash_courant: 7,
};

export const tests = [
  {
    name: 'a screen that fails to draw shows the message and the way back; header, menus and lock keep working',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, DESKTOP);
        const consoleErrors = [];
        page.on('console', (m) => {
          if (m.type() === 'error') consoleErrors.push(m.text());
        });
        await createOwner(page, 'Directrice', 'Foyer Espérance');
        await putRows(page, 'journal', [damagedJournalRow]);

        await sidebar(page).getByRole('button', { name: 'Audit', exact: true }).click();
        const alerte = page.getByRole('alert').filter({ hasText: MESSAGE });
        await alerte.waitFor();
        assert(consoleErrors.some((t) => t.includes('erreur d’affichage')), `the error is in the console (${consoleErrors.join(' | ')})`);
        await shots(page, 'erreur-ecran-1280x800');

        // The sidebar still leads elsewhere, and back to the failing screen.
        await sidebar(page).getByRole('button', { name: 'Aide', exact: true }).click();
        await alerte.waitFor({ state: 'detached' });
        await page.getByRole('heading', { name: /Aide/ }).first().waitFor();
        await sidebar(page).getByRole('button', { name: 'Audit', exact: true }).click();
        await alerte.waitFor();
        await alerte.getByRole('button', { name: BACK }).click();
        await dashboard(page).waitFor();
        assertEqual(await alerte.count(), 0, 'no message on the dashboard');

        // On a phone's width the modules drawer reaches the screen; the lock still locks.
        await page.setViewportSize({ width: 390, height: 844 });
        await page.getByRole('button', { name: 'Menu principal' }).click();
        await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: 'Journal SHA-256' }).click();
        await alerte.waitFor();
        await shots(page, 'erreur-ecran-390x844');
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await page.getByRole('button', { name: "Déverrouiller l'application" }).waitFor();

        const journal = await page.evaluate(
          (name) =>
            new Promise((resolve) => {
              const r = indexedDB.open(name);
              r.onsuccess = () => {
                const q = r.result.transaction('journal').objectStore('journal').count();
                q.onsuccess = () => resolve(q.result);
              };
            }),
          DB_NAME,
        );
        assert(journal >= 2, 'the journal rows are all still there');
        await context.close();
      });
    },
  },
  {
    name: 'indicator cards: four columns from 1024 px, two below, on the dashboard and in a module view',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, DESKTOP);
        await createOwner(page, 'Directrice', 'Foyer Espérance');
        const grilleAccueil = page.getByTestId('ecran-accueil').locator('.talvek-kpi-grid');
        assertEqual(await columns(grilleAccueil), 4, 'dashboard at 1280 px');
        await shots(page, 'grille-indicateurs-accueil-1280x800');
        await page.setViewportSize({ width: 800, height: 800 });
        assertEqual(await columns(grilleAccueil), 2, 'dashboard at 800 px');
        await shots(page, 'grille-indicateurs-accueil-800x800');
        await page.setViewportSize({ width: 390, height: 844 });
        assertEqual(await columns(grilleAccueil), 2, 'dashboard at 390 px');
        await shots(page, 'grille-indicateurs-accueil-390x844');

        await page.setViewportSize(DESKTOP.viewport);
        await openEconomat(page);
        const grilleModule = page.locator('.talvek-kpi-grid').first();
        assertEqual(await columns(grilleModule), 4, `${ECONOMAT} at 1280 px`);
        await page.setViewportSize({ width: 800, height: 800 });
        assertEqual(await columns(grilleModule), 2, `${ECONOMAT} at 800 px`);
        await context.close();
      });
    },
  },
  {
    name: 'a touch phone held sideways gets the phone dashboard heading: chips and short module names',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, SIDEWAYS_PHONE);
        assert(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), 'the emulated phone has a coarse pointer');
        await createOwner(page, 'Directrice', 'Foyer Espérance');
        assert(await page.evaluate(() => document.documentElement.classList.contains('talvek-apk-phone')), 'phone class set');
        assert(await page.locator('.talvek-session-chips').isVisible(), 'the chips show');
        assert(!(await page.getByText('· Session :').isVisible()), 'the wide heading line is hidden');
        const noms = await page.locator('[data-testid^="acces-module-"]').allInnerTexts();
        assert(noms.some((t) => t.includes('Économat')) && !noms.some((t) => t.includes(ECONOMAT)), `short names (${noms})`);
        await page.evaluate(() => window.scrollTo(0, 0));
        await shots(page, 'accueil-telephone-paysage-844x390');
        await context.close();

        // The same size with a mouse is not a phone: the wide line and the full names.
        const bureau = await openPage(browser, host.url, { viewport: { width: 844, height: 390 } });
        await createOwner(bureau.page, 'Directrice', 'Foyer Espérance');
        assert(await bureau.page.getByText('· Session :').isVisible(), 'the wide heading line shows');
        assert(!(await bureau.page.locator('.talvek-session-chips').isVisible()), 'no chips');
        const complets = await bureau.page.locator('[data-testid^="acces-module-"]').allInnerTexts();
        assert(complets.some((t) => t.includes(ECONOMAT)), `full names (${complets})`);
        await bureau.context.close();
      });
    },
  },
  {
    name: "Tab reaches the settings' import buttons, Enter or Space opens the picker; a form opens on its first field",
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, DESKTOP);
        // The wizard opens with the identifier focused on a computer with a mouse.
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        assertEqual(await page.evaluate(() => document.activeElement?.id), 'assistant-identifiant', 'wizard focus');
        await createOwner(page, 'Directrice', 'Foyer Espérance');

        // Listening long before any key is pressed, so the file chooser is surely intercepted.
        const choisis = [];
        page.on('filechooser', async (c) => choisis.push(await c.element().getAttribute('data-testid')));
        const picker_opened = async (testId) => {
          for (let i = 0; i < 50 && !choisis.includes(testId); i++) await page.waitForTimeout(100);
          assert(choisis.includes(testId), `the picker of ${testId} opened (${choisis})`);
        };
        await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
        await page.getByTestId('param-tab-visuels').click();
        const parcours = [];
        for (let i = 0; i < 12; i++) {
          await page.keyboard.press('Tab');
          parcours.push(await focused(page));
        }
        const rangs = ['Importer mon logo', 'Importer ma signature', 'Importer mon cachet'].map((b) => parcours.indexOf(b));
        assert(rangs.every((r) => r >= 0) && rangs[0] < rangs[1] && rangs[1] < rangs[2], `Tab order: ${parcours.join(' › ')}`);

        await page.getByTestId('param-tab-visuels').focus();
        while ((await focused(page)) !== 'Importer mon logo') await page.keyboard.press('Tab');
        await shots(page, 'parametres-import-focus-1280x800');
        await page.keyboard.press('Enter');
        await picker_opened('import-logoDataUrl');
        while ((await focused(page)) !== 'Importer ma signature') await page.keyboard.press('Tab');
        await page.keyboard.press('Space');
        await picker_opened('import-signatureDataUrl');

        await page.setViewportSize({ width: 390, height: 844 });
        await page.getByRole('button', { name: 'Importer mon cachet' }).focus();
        await shots(page, 'parametres-import-focus-390x844');

        // A record form opens with its first field focused.
        await page.setViewportSize(DESKTOP.viewport);
        await openEconomat(page);
        await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await page.locator('.talvek-form-grid').waitFor();
        const premier = await page.evaluate(() => {
          const champ = document.querySelector('.talvek-form-grid').querySelector('input:not([readonly]), select, textarea');
          return champ === document.activeElement && champ !== null;
        });
        assert(premier, `the form's first field has the focus (${await focused(page)})`);
        await context.close();

        // On a touch phone nothing is focused, so the keyboard does not cover the wizard.
        const phone = await openPage(browser, host.url, UPRIGHT_PHONE);
        await phone.page.getByText("Initialisation de l'appareil maître").waitFor();
        await phone.page.waitForTimeout(300);
        assertEqual(await focused(phone.page), 'body', 'nothing focused on a touch phone');
        await phone.context.close();
      });
    },
  },
];
