// What a user meets first: the wizard, the PIN lock and its timers, the shell, and the ways around them.
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { ECONOMAT_TABLE, economatRows, putRows, readStores } from './app_steps.mjs';
import { SCREENSHOTS, assert, assertEqual, SHOT_SIZES, eachSizeAndTheme, openPage, openThemedPage, withHost } from './harness.mjs';

const PIN = '246810';
const WRONG_PIN = 'Code PIN incorrect. Veuillez réessayer.';

// The dashboard's title carries the organisation's name.
const DASHBOARD = /^Tableau de bord — /;
const heading = (page, text) => page.getByRole('heading', { name: text, exact: true });

async function fillWizard(page, { identifiant = 'Directeur', pin = PIN, nom = 'Foyer Espérance' } = {}) {
  await page.getByText("Initialisation de l'appareil maître").waitFor();
  await page.getByLabel('Identifiant du Propriétaire *').fill(identifiant);
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(pin);
  await page.getByLabel('Confirmez le code PIN *').fill(pin);
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.getByLabel('Nom de votre structure').fill(nom);
}

async function finishWizard(page, options) {
  await fillWizard(page, options);
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await heading(page, DASHBOARD).waitFor({ timeout: 30_000 });
}

async function unlock(page, pin = PIN) {
  await page.getByLabel('Code PIN (6 chiffres) *').fill(pin);
  await page.getByRole('button', { name: "Déverrouiller l'application" }).click();
}

/** Accounts, settings and journal actions, read straight from the page's IndexedDB. */
async function readDatabase(page) {
  const { comptes, journal, parametres } = await readStores(page, ['comptes', 'journal', 'parametres']);
  return {
    comptes: comptes.map((c) => ({ identifiant: c.identifiant, role: c.role, actif: c.actif })),
    actions: journal.map((e) => e.action),
    structure: parametres.find((p) => p.cle === 'structure')?.valeur ?? null,
  };
}

/** A page on a fake clock that still flows, where the owner account was just created. */
async function ownerWithFakeClock(browser, host) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(host.url);
  await finishWizard(page);
  return { context, page };
}

async function lockScreenShown(page) {
  await page.getByLabel('Code PIN (6 chiffres) *').waitFor({ timeout: 30_000 });
  assert(!(await page.getByText("Initialisation de l'appareil maître").isVisible()), 'the wizard is not shown');
}

export const tests = [
  {
    name: 'first run: wizard, dashboard; a reload keeps the session; a new window asks for the PIN',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await finishWizard(page);
        const db = await readDatabase(page);
        assertEqual(db.comptes, [{ identifiant: 'Directeur', role: 'proprietaire', actif: true }], 'owner account');
        assertEqual(db.actions, ['INITIALISATION'], 'journal');
        assertEqual([db.structure.nomOrganisme, db.structure.devise, db.structure.signataireFonction], ['Foyer Espérance', 'FCFA', 'Le Directeur'], 'settings');
        assertEqual(await page.evaluate(() => localStorage.getItem('talvek-assistant-draft-v1')), null, 'draft removed');

        await page.reload();
        await heading(page, DASHBOARD).waitFor();
        assert(!(await page.getByLabel('Code PIN (6 chiffres) *').isVisible()), 'no PIN prompt after a reload');

        // A new window: the same stored data, a fresh session storage.
        const state = await context.storageState({ indexedDB: true });
        const next = await openPage(browser, host.url, { storageState: state });
        await lockScreenShown(next.page);
        await next.page.getByText('Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.').waitFor();
        await unlock(next.page, '111111');
        await next.page.getByText(WRONG_PIN).waitFor({ timeout: 30_000 });
        assertEqual(await next.page.locator('[data-pin-state]').getAttribute('data-pin-state'), 'erreur', 'red dots');
        assertEqual(await next.page.getByLabel('Code PIN (6 chiffres) *').inputValue(), '', 'PIN emptied');
        // The identifier is found whatever its case and surrounding spaces.
        await next.page.getByLabel('Compte *').fill('  directeur ');
        await unlock(next.page);
        await heading(next.page, DASHBOARD).waitFor({ timeout: 30_000 });
        await next.context.close();
        await context.close();
      });
    },
  },
  {
    name: 'the shell and dashboard come in a chunk fetched while the lock screen waits: unlocking fetches no script',
    async run(browser) {
      await withHost(async (host) => {
        const first = await openPage(browser, host.url);
        await finishWizard(first.page);
        const state = await first.context.storageState({ indexedDB: true });
        await first.context.close();

        const { context, page } = await openPage(browser, host.url, { storageState: state });
        const scripts = [];
        page.on('request', (r) => {
          if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
        });
        await page.reload();
        await lockScreenShown(page);
        await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => /\/assets\/session_screens-[\w-]+\.js$/.test(e.name)), null, { timeout: 10_000 });
        assert(scripts.some((s) => /^\/assets\/index-[\w-]+\.js$/.test(s)), `the first script: ${scripts.join(', ')}`);
        assert(scripts.some((s) => /^\/assets\/session_screens-[\w-]+\.js$/.test(s)), `the session's chunk is fetched on the lock screen: ${scripts.join(', ')}`);
        scripts.length = 0;
        await unlock(page);
        await heading(page, DASHBOARD).waitFor({ timeout: 30_000 });
        assertEqual(scripts, [], 'scripts fetched between the PIN and the dashboard');
        await context.close();
      });
    },
  },
  {
    name: 'the main script the page starts with weighs at most 135,000 bytes once compressed',
    async run() {
      await withHost(async (host) => {
        const page = await (await fetch(new URL('index.html', host.url))).text();
        const main = page.match(/<script[^>]+src="\.?\/?(assets\/index-[\w-]+\.js)"/)?.[1];
        assert(main, 'the page names its main script');
        const bytes = Buffer.from(await (await fetch(new URL(main, host.url))).arrayBuffer());
        const gzip = gzipSync(bytes, { level: 9 }).length;
        assert(gzip <= 135_000, `the main script weighs ${gzip} bytes gzip`);
      });
    },
  },
  {
    name: 'the wizard keeps a draft without the PIN and checks the PIN on the step where it is submitted',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        const pin = page.getByLabel('Code PIN personnel (6 chiffres) *');
        await pin.pressSequentially('12a34567');
        assertEqual(await pin.inputValue(), '123456', 'digits only, six at most');
        await pin.fill('12345');
        await page.getByLabel('Confirmez le code PIN *').fill('12345');
        await page.getByLabel('Pays et devise (CFA / RDC hors ligne) *').selectOption('CD');
        await page.getByRole('button', { name: 'Configurer ma structure' }).click();
        await page.getByLabel('Nom de votre structure').fill('Maison Bethanie');
        await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await page.getByText('Le code PIN doit comporter exactement 6 chiffres.').waitFor();
        assert(await page.getByLabel('Nom de votre structure').isVisible(), 'still on step 2');

        await page.reload();
        assertEqual(await page.getByLabel('Nom de votre structure').inputValue(), 'Maison Bethanie', 'draft kept');
        await page.getByRole('button', { name: 'Précédent' }).click();
        assertEqual(await page.getByLabel('Code PIN personnel (6 chiffres) *').inputValue(), '', 'PIN not kept');
        assertEqual(await page.getByLabel('Pays et devise (CFA / RDC hors ligne) *').inputValue(), 'CD', 'country kept');
        await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
        await page.getByLabel('Confirmez le code PIN *').fill(PIN);
        await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await heading(page, DASHBOARD).waitFor({ timeout: 30_000 });
        const db = await readDatabase(page);
        assertEqual([db.structure.nomOrganisme, db.structure.devise, db.structure.mentionsDroite], ['Maison Bethanie', 'CDF', 'République démocratique du Congo\nDevise : CDF (CDF)'], 'settings');
        await context.close();
      });
    },
  },
  {
    name: 'the lock button and 15 minutes without activity both lock',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerWithFakeClock(browser, host);

        await page.clock.fastForward('14:00');
        await page.waitForTimeout(300);
        assert(await heading(page, DASHBOARD).isVisible(), 'still open after 14 minutes');
        await page.clock.fastForward('01:30');
        await page.getByText("Verrouillage automatique après 15 minutes d'inactivité.").waitFor();
        await lockScreenShown(page);
        assertEqual(await page.evaluate(() => sessionStorage.getItem('talvek-session-uid')), null, 'session key removed');

        await unlock(page);
        await heading(page, DASHBOARD).waitFor({ timeout: 30_000 });
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await page.getByText('Session verrouillée manuellement.').waitFor();
        // The empty PIN field says what to type: bullets would look already filled.
        assertEqual(await page.getByLabel('Code PIN (6 chiffres) *').getAttribute('placeholder'), '6 chiffres', 'PIN placeholder');
        await page.reload();
        await lockScreenShown(page);
        await context.close();
      });
    },
  },
  {
    name: 'coming back after 15 minutes in the background locks; after 10 minutes it does not',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerWithFakeClock(browser, host);
        // Moves the page's clock without running its timers, as a suspended background tab would.
        const hiddenFor = async (minutes) => {
          await page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
            document.dispatchEvent(new Event('visibilitychange'));
          });
          await page.clock.setSystemTime((await page.evaluate(() => Date.now())) + minutes * 60_000);
          await page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
            document.dispatchEvent(new Event('visibilitychange'));
          });
        };
        await page.keyboard.press('Shift');
        await hiddenFor(10);
        await page.waitForTimeout(200);
        assert(await heading(page, DASHBOARD).isVisible(), 'still open after 10 minutes away');
        await page.keyboard.press('Shift');
        await hiddenFor(16);
        await page.getByText('Verrouillage automatique après 15 minutes en arrière-plan.').waitFor();
        await lockScreenShown(page);
        await context.close();
      });
    },
  },
  {
    name: 'the lock screen does not wait for every record to be read; the dashboard waits for its counts',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await finishWizard(page);
        await putRows(page, ECONOMAT_TABLE, economatRows(3));
        const state = await context.storageState({ indexedDB: true });

        // A new window where every read of the economat's records is held until the test lets it through.
        const next = await browser.newContext({ storageState: state });
        await next.addInitScript((table) => {
          const getAll = IDBObjectStore.prototype.getAll;
          const held = [];
          let open = false;
          window.__reads = {
            held: () => held.length,
            release() {
              open = true;
              for (const deliver of held.splice(0)) deliver();
            },
          };
          IDBObjectStore.prototype.getAll = function (...args) {
            const request = getAll.apply(this, args);
            if (this.name !== table) return request;
            let handler = null;
            Object.defineProperty(request, 'onsuccess', { get: () => handler, set: (f) => { handler = f; } });
            request.addEventListener('success', (event) => {
              const deliver = () => handler?.call(request, event);
              if (open) deliver();
              else held.push(deliver);
            });
            return request;
          };
        }, ECONOMAT_TABLE);
        const lent = await next.newPage();
        await lent.goto(host.url);
        await lockScreenShown(lent);
        // The records are being read, and the lock screen did not wait for them.
        await lent.waitForFunction(() => window.__reads.held() > 0);
        await unlock(lent);
        // Unlocked, the page says it is loading until the counts are read, and shows no dashboard.
        await lent.locator('.talvek-loading').waitFor();
        assert(!(await heading(lent, DASHBOARD).isVisible()), 'no dashboard before the records were read');
        assert((await lent.evaluate(() => window.__reads.held())) > 0, 'the reads are still held');
        await lent.evaluate(() => window.__reads.release());
        await heading(lent, DASHBOARD).waitFor({ timeout: 30_000 });
        const badges = await lent.locator('[data-testid^="acces-module-"] .talvek-badge').allTextContents();
        assertEqual(badges, ['0', '0', '3', '0', '0'], 'counts of the records');
        assertEqual(await lent.getByTestId('kpi-total').locator('.talvek-kpi-value').textContent(), '3', 'total');
        assert(!(await lent.getByTestId('btn-charger-exemples').isVisible()), 'no examples offered');
        await next.close();
        await context.close();
      });
    },
  },
  {
    name: 'no way from the lock screen to a new owner account',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        // A second window is left on the wizard before the first creates the owner.
        const other = await context.newPage();
        await other.goto(host.url);
        await fillWizard(other, { identifiant: 'intrus', pin: '999999', nom: 'Autre' });

        await finishWizard(page);
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await lockScreenShown(page);

        // Joining a team and coming back leads to the lock, not to the wizard.
        await page.getByRole('button', { name: 'Rejoindre mon équipe' }).click();
        await page.getByRole('heading', { name: 'Rejoindre mon équipe' }).waitFor();
        await page.reload();
        await page.getByTestId('btn-retour-mode-maitre').click();
        await lockScreenShown(page);

        // The stale wizard's submission is refused inside the write and falls back to the lock.
        await other.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await lockScreenShown(other);
        await unlock(other, '999999');
        await other.getByText(WRONG_PIN).waitFor({ timeout: 30_000 });

        const db = await readDatabase(page);
        assertEqual(db.comptes.map((c) => c.identifiant), ['Directeur'], 'one owner');
        assertEqual(db.actions, ['INITIALISATION'], 'one initialisation');
        await context.close();
      });
    },
  },
  {
    name: 'a double submit of the wizard makes one account and one INITIALISATION entry',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await fillWizard(page);
        await page.evaluate(() => {
          const form = document.querySelector('form');
          form.requestSubmit();
          form.requestSubmit();
        });
        await page.keyboard.press('Enter');
        await heading(page, DASHBOARD).waitFor({ timeout: 30_000 });
        await page.waitForTimeout(1500);
        const db = await readDatabase(page);
        assertEqual(db.comptes.length, 1, 'accounts');
        assertEqual(db.actions, ['INITIALISATION'], 'journal');
        await context.close();
      });
    },
  },
  {
    name: 'the back chain: drawers first, then the history; the browser back stays in the page',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
        await finishWizard(page);
        const sidebar = page.getByRole('navigation', { name: 'Navigation principale' });
        await sidebar.getByRole('button', { name: 'Aide' }).click();
        await page.getByTestId('ecran-aide').waitFor();
        await sidebar.getByRole('button', { name: 'Formation' }).click();
        await page.getByTestId('ecran-formation').waitFor();
        await page.goBack();
        await page.getByTestId('ecran-aide').waitFor();
        await page.evaluate(() => window.dispatchEvent(new Event('talvek-back')));
        await heading(page, DASHBOARD).waitFor();
        await page.goBack();
        await page.waitForTimeout(200);
        assert(await heading(page, DASHBOARD).isVisible(), 'back on the dashboard stays on it');
        assert(page.url().startsWith(host.url), 'the page was not left');
        await context.close();
      });
    },
  },
  ...eachSizeAndTheme(
    'screenshots',
    SHOT_SIZES,
    (browser, [w, h], theme) =>
      withHost(async (host) => {
        const { context, page } = await openThemedPage(browser, host.url, { width: w, height: h, theme });
        const shot = (name) => page.screenshot({ path: join(SCREENSHOTS, `${name}-${w}x${h}-${theme}.png`) });
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), theme, 'theme attribute');
        await shot('assistant');
        await finishWizard(page);
        await shot('tableau-de-bord');
        if (w < 640) {
          await page.getByRole('button', { name: 'Plus', exact: true }).click();
          await page.getByRole('navigation', { name: 'Menu Plus' }).waitFor();
          await shot('menu-plus');
          await page.getByRole('button', { name: 'Fermer' }).click();
          await page.getByRole('button', { name: 'Menu principal' }).click();
          await shot('menu-modules');
          await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: 'Aide interactive' }).click();
          await shot('ecran-secondaire');
        } else {
          await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Enfants Accueillis, Dossiers Sociaux & Santé' }).click();
          await shot('module');
        }
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await lockScreenShown(page);
        await page.getByLabel('Code PIN (6 chiffres) *').fill('123');
        await shot('verrouillage');
        await context.close();
      }),
  ),
];
