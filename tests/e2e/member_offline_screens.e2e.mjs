// A member's phone while the owner's PC, which serves the page's code, cannot be reached: every
// screen a member can reach opens, even one never opened before, and one whose code could not be
// fetched says why and comes back when it is chosen again, without reloading the page. A phone
// started again while the owner's PC is down waits for it, then is a member again by itself and
// sends what it kept.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ECONOMAT, createOwner, fillStoreEntry, openEconomat } from './app_steps.mjs';
import { PHONE_CONTEXT, QUICK_PERIODS, assert, assertEqual, givePeriods, launchLanBrowser, openPage, startTesthost } from './harness.mjs';
import { DESKTOP, create_record, each_size_and_theme, invite, owner_record, shot, TEAM_STORY_LIMIT_MS, with_owner } from './team_screens.e2e.mjs';

const MODULES = [
  'Enfants Accueillis, Dossiers Sociaux & Santé',
  'Scolarité, Apprentissage & Parrainages Scolaires',
  'Économat, Réfectoire & Dons en Nature',
  'Personnel Réduit, Gardes & Bénévoles',
  'Dons Financiers, Parrainages & Caisse Économe',
];
const OTHER_SCREENS = [
  ['Formation', 'ecran-formation'],
  ['Aide interactive', 'ecran-aide'],
  ['À propos', 'ecran-apropos'],
];
const OWNER_AWAY =
  "Cet écran n'a pas pu être chargé : le poste patron est injoignable pour le moment. Vos données sont intactes. Choisissez de nouveau cet écran dès son retour.";

/**
 * A quick member's phone, accepted by the owner; `routes` are set on its browser before its page
 * opens, so they hold from its very first request.
 */
async function member_phone(o, phones, base, routes = async () => undefined) {
  const code = await invite(o, 'Aline Mabika');
  const context = await phones.newContext(PHONE_CONTEXT);
  await givePeriods(context, QUICK_PERIODS);
  await routes(context);
  const p = await context.newPage();
  await p.goto(`${base}/rejoindre-equipe?invite=${code}&express=1`);
  await p.getByTestId('btn-verifier-invitation-wifi').click();
  await o.getByTestId('btn-accepter-demande-wifi').click();
  await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 30_000 });
  // Set once: still there at the end means the page was never loaded again.
  await p.evaluate(() => (window.__memePage = true));
  return { context, p };
}

/** Resolves once the phone has fetched the code of each of `parts` (chunk names). */
const code_arrived = (p, parts) =>
  p.waitForFunction((noms) => noms.every((nom) => performance.getEntriesByType('resource').some((e) => e.name.includes(`/assets/${nom}-`))), parts, { timeout: 30_000 });

/** Chooses an entry of the modules drawer. */
async function choose(p, entree) {
  await p.getByRole('button', { name: 'Menu principal' }).click();
  await p.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: entree, exact: true }).click();
}

async function opens_module(p, nom) {
  await choose(p, nom);
  await p.getByRole('searchbox', { name: `Rechercher dans ${nom}` }).waitFor({ timeout: 30_000 });
}

async function opens_screen(p, entree, testId) {
  await choose(p, entree);
  await p.getByTestId(testId).waitFor({ timeout: 30_000 });
}

const status_line = (p) => p.getByTestId('statut-wifi-secondaire');
/** The banner's "Synchroniser": the phone reads the owner's data now rather than at its next tick. */
const sync_now = (p) => p.getByTestId('btn-sync-wifi-maintenant').click();

/**
 * The member's phone once the code of its screens has arrived, then cut off from the owner's PC:
 * `offline(p)` runs while nothing reaches it, `back(p)` once the banner says it answers again.
 */
async function through_absence(browser, { offline, back }) {
  await with_owner(browser, async ({ owner, phones, base }) => {
    const o = owner.page;
    const { context, p } = await member_phone(o, phones, base);
    await create_record(o, 'ECO-HORS-1', 'Riz');
    // The record reaches the phone (its dashboard counts it) without opening a module there.
    await sync_now(p);
    await p.getByTestId('kpi-total').getByText('1', { exact: true }).waitFor({ timeout: 30_000 });
    // The code of the member's screens arrives while the owner answers.
    await code_arrived(p, ['ModuleScreen', 'TrainingScreen', 'HelpScreen', 'AboutScreen', 'ModulePreview', 'SyncConflictDialog', 'UnsavedDialog']);
    await context.route('**/*', (route) => route.abort('internetdisconnected'));
    await sync_now(p);
    await status_line(p).filter({ hasText: /^Hors du réseau/ }).waitFor({ timeout: 30_000 });
    await offline(p);
    assertEqual(await p.getByTestId('erreur-ecran').count(), 0, 'no screen failed');
    await context.unroute('**/*');
    await sync_now(p);
    await status_line(p).filter({ hasText: /^Connecté/ }).waitFor({ timeout: 30_000 });
    await back(p);
    assert(await p.evaluate(() => window.__memePage === true), 'the page was never reloaded');
    await context.close();
  });
}

/**
 * The owner's page on a test host that the test stops and starts again on the same folder and
 * port, sharing on: `down()` kills the host (the owner's PC is away, its server and the page's
 * files with it), `up()` starts it again and the owner shares again at the same address.
 */
async function with_owner_away_and_back(browser, run) {
  const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-patron-'));
  let host = await startTesthost({ home });
  const port = Number(new URL(host.url).port);
  const phones = await launchLanBrowser();
  try {
    const { context, page: o } = await openPage(browser, host.url, DESKTOP);
    await createOwner(o);
    const adresse = await share(o);
    const up = async () => {
      host = await startTesthost({ home, port });
      await o.reload();
      await o.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
      assertEqual(await share(o), adresse, 'the owner shares again at the same address');
    };
    await run({ o, phones, base: `http://owner.test:${adresse}`, down: () => host.stop(), up });
    await context.close();
  } finally {
    await phones.close();
    await host.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

/** The owner starts sharing from its team screen: resolves to its server's port. */
async function share(o) {
  await o.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
  await o.getByTestId('ecran-equipe').waitFor();
  await o.getByTestId('btn-toggle-wifi').click();
  await o.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
  return JSON.parse(await o.evaluate(() => window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {}))).port;
}

/**
 * The phone's browser keeps the page's files as it received them and, while the owner's PC does
 * not answer, gives them back from what it kept, as a browser's cache or an installed application
 * would; the team's exchanges are never kept. Every request goes through the test's own client
 * (which knows owner.test as the browser is told it), so the page and its exchanges always come
 * from the same place, kept or not; four at a time, as a browser holds its connections to a host
 * (the owner's server turns away a ninth connection from one address).
 */
function keep_page_files(context) {
  const gardes = new Map();
  let enCours = 0;
  const attente = [];
  const prendre = () => new Promise((go) => (enCours < 4 ? (enCours += 1, go()) : attente.push(go)));
  const rendre = () => (attente.length > 0 ? attente.shift()() : (enCours -= 1));
  return context.route('**/*', async (route) => {
    const request = route.request();
    const echange = new URL(request.url()).pathname.startsWith('/api/');
    const cle = request.resourceType() === 'document' ? 'page' : request.url();
    await prendre();
    try {
      const response = await route.fetch({ url: request.url().replace('//owner.test:', '//127.0.0.1:') });
      const body = await response.body();
      if (!echange && response.ok()) gardes.set(cle, { status: response.status(), headers: response.headers(), body });
      return await route.fulfill({ response, body });
    } catch {
      const garde = echange ? undefined : gardes.get(cle);
      return await (garde ? route.fulfill(garde) : route.abort('connectionrefused'));
    } finally {
      rendre();
    }
  });
}

/** The pictures of the page that did not draw, once every one has been read or has failed. */
async function broken_pictures(p) {
  await p.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 10_000 });
  return p.evaluate(() => [...document.images].filter((i) => i.naturalWidth === 0).map((i) => `${i.getAttribute('alt') || 'icône'}: ${(i.getAttribute('src') ?? '').slice(0, 60)}`));
}

const PHONE_SHOT_SIZES = [
  [390, 844],
  [1280, 800],
];

/** Screenshots of the phone's page at each size in both themes, then back to its own size and light theme. */
async function phone_shots(p, name) {
  await each_size_and_theme(p, PHONE_SHOT_SIZES, (tag) => shot(p, `${name}-${tag}`));
  await p.setViewportSize(PHONE_CONTEXT.viewport);
  await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

/** Waits until the owner's database holds the record numbered `numero`. */
async function owner_holds(o, numero) {
  const fin = Date.now() + 45_000;
  for (;;) {
    const r = await owner_record(o, numero);
    if (r) return r;
    assert(Date.now() < fin, `${numero} on the owner's device`);
    await o.waitForTimeout(250);
  }
}

export const tests = [
  {
    name: "a phone opens every module, a sheet and its A4 preview for the first time while the owner's PC is unreachable, and the modules again once it is back",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) =>
      through_absence(browser, {
        async offline(p) {
          for (const nom of MODULES) await opens_module(p, nom);
          await opens_module(p, MODULES[2]);
          await p.locator('tbody tr').filter({ hasText: 'ECO-HORS-1' }).locator('td').nth(1).click();
          await p.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
          await p.getByRole('dialog', { name: /^Visualiseur PDF A4 : / }).getByTestId('feuille-a4').first().waitFor({ timeout: 30_000 });
          await p.keyboard.press('Escape');
        },
        async back(p) {
          for (const nom of MODULES) await opens_module(p, nom);
        },
      }),
  },
  {
    name: "a phone opens the training, help and about screens for the first time while the owner's PC is unreachable, and again once it is back",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) =>
      through_absence(browser, {
        async offline(p) {
          for (const [entree, testId] of OTHER_SCREENS) await opens_screen(p, entree, testId);
        },
        async back(p) {
          for (const [entree, testId] of OTHER_SCREENS) await opens_screen(p, entree, testId);
        },
      }),
  },
  {
    name: 'a screen whose code could not be fetched comes back when it is chosen again, or after "Retour au tableau de bord", without reloading the page',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        let bloque = true;
        const { context, p } = await member_phone(o, phones, base, (c) =>
          c.route(/\/assets\/(ModuleScreen|TrainingScreen)-/, (route) => (bloque ? route.abort('internetdisconnected') : route.continue())),
        );
        // Its page comes from the owner's server: the message says that this server did not answer.
        const erreur = p.getByRole('alert').filter({ hasText: OWNER_AWAY });

        await choose(p, 'Formation');
        await erreur.waitFor({ timeout: 30_000 });
        await choose(p, MODULES[2]);
        await erreur.waitFor({ timeout: 30_000 });

        bloque = false;
        // The same screen chosen again, from the error itself.
        await p.getByRole('navigation', { name: 'Navigation mobile' }).getByRole('button', { name: 'Économat' }).click();
        await p.getByRole('searchbox', { name: `Rechercher dans ${MODULES[2]}` }).waitFor({ timeout: 30_000 });
        assertEqual(await erreur.count(), 0, 'the message is gone');

        // Another one that failed, left by "Retour au tableau de bord" and chosen again.
        bloque = true;
        await choose(p, 'Formation');
        await erreur.waitFor({ timeout: 30_000 });
        bloque = false;
        await erreur.getByRole('button', { name: 'Retour au tableau de bord' }).click();
        await p.getByRole('heading', { name: /^Tableau de bord/ }).waitFor();
        await opens_screen(p, 'Formation', 'ecran-formation');
        assert(await p.evaluate(() => window.__memePage === true), 'the page was never reloaded');
        await context.close();
      });
    },
  },
  {
    name: "a screen a phone could not fetch while the owner's PC is down says that the owner's PC cannot be reached, with no broken picture, and opens when chosen again once it is back",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) =>
      with_owner_away_and_back(browser, async ({ o, phones, base, down, up }) => {
        // The training screen's code has not come yet when the owner's PC stops, right after the join.
        let pasEncore = true;
        const { context, p } = await member_phone(o, phones, base, (c) =>
          c.route(/\/assets\/TrainingScreen-/, (route) => (pasEncore ? route.abort('internetdisconnected') : route.continue())),
        );
        await down();
        pasEncore = false;
        await choose(p, 'Formation');
        await p.getByTestId('erreur-ecran').filter({ hasText: OWNER_AWAY }).waitFor({ timeout: 30_000 });
        assertEqual(await broken_pictures(p), [], 'every picture of the page is drawn');
        await phone_shots(p, 'telephone-ecran-injoignable');

        await up();
        await p.getByTestId('statut-wifi-secondaire').filter({ hasText: /^Connecté/ }).waitFor({ timeout: 30_000 });
        await choose(p, 'Formation');
        await p.getByTestId('ecran-formation').waitFor({ timeout: 30_000 });
        assert(await p.evaluate(() => window.__memePage === true), 'the page was never reloaded');
        await context.close();
      }),
  },
  {
    name: "a phone whose owner's PC stops right after the join, while the icons would still be coming, draws every icon and the logo on every screen and drawer",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) =>
      with_owner_away_and_back(browser, async ({ o, phones, base, down }) => {
        // Any icon the phone asks its owner for never comes: the owner's PC stops before it does.
        const demandees = [];
        const { context, p } = await member_phone(o, phones, base, (c) =>
          c.route(/\/(icones\/[\w-]+\.svg|favicon\.svg)$/, (route) => {
            demandees.push(new URL(route.request().url()).pathname);
            return new Promise(() => undefined);
          }),
        );
        await code_arrived(p, ['ModuleScreen', 'TrainingScreen', 'HelpScreen', 'AboutScreen']);
        await down();
        await context.unrouteAll({ behavior: 'ignoreErrors' });
        const vues = [['Tableau de bord', async () => undefined]];
        for (const nom of MODULES) vues.push([nom, () => opens_module(p, nom)]);
        for (const [entree, testId] of OTHER_SCREENS) vues.push([entree, () => opens_screen(p, entree, testId)]);
        vues.push(['Menu principal', () => p.getByRole('button', { name: 'Menu principal' }).click()]);
        for (const [vue, ouvrir] of vues) {
          await ouvrir();
          assertEqual(await broken_pictures(p), [], `every picture drawn: ${vue}`);
        }
        assert((await p.locator('img.talvek-icone').count()) > 0, 'icons are drawn');
        assertEqual(demandees.filter((c) => c.includes('/icones/')), [], 'no icon asked of the owner after the join screen');
        await context.close();
      }),
  },
  {
    name: "a phone reloaded with a change kept while the owner's PC is down waits for it without asking for a code, then is a member again by itself and the change reaches the owner",
    timeout: TEAM_STORY_LIMIT_MS,
    run: (browser) =>
      with_owner_away_and_back(browser, async ({ o, phones, base, down, up }) => {
        const { context, p } = await member_phone(o, phones, base, keep_page_files);
        await openEconomat(p);
        // The wait for the owner came with the member's screens, before the owner's PC stopped.
        await code_arrived(p, ['SessionResumeScreen']);
        await down();
        await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await fillStoreEntry(p, 'ECO-REPRISE-1');
        await p.locator('.talvek-form-actions button[type="submit"]').click();
        await p.getByText('Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.').first().waitFor({ timeout: 30_000 });

        await p.reload();
        const attente = p.getByTestId('ecran-reprise-session');
        await attente.getByRole('heading', { name: 'Poste patron injoignable' }).waitFor({ timeout: 30_000 });
        assertEqual(
          await attente.getByTestId('reprise-modifications-en-attente').innerText(),
          'Une modification attend sur cet appareil : elle sera envoyée au poste patron dès son retour.',
          'what waits on the phone',
        );
        assertEqual(await p.getByTestId('ecran-rejoindre-equipe').count(), 0, 'no join screen');
        await attente.getByRole('button', { name: 'Réessayer maintenant' }).click();
        await attente.getByRole('status').filter({ hasText: 'Le poste patron ne répond toujours pas : cet appareil réessaie tout seul.' }).waitFor({ timeout: 30_000 });
        // Set once the page was reloaded: still there at the end means no reload by hand since.
        await p.evaluate(() => (window.__memePage = true));
        await phone_shots(p, 'telephone-reprise-attente');

        await up();
        const retour = p.getByTestId('message-retour-poste');
        await retour.waitFor({ timeout: 30_000 });
        assertEqual(await retour.innerText(), 'Poste patron de retour : votre session a repris et la modification gardée sur cet appareil lui a été envoyée.', 'the phone says so');
        assertEqual((await owner_holds(o, 'ECO-REPRISE-1')).designation_denree, 'Riz parfumé', "the change on the owner's device");
        await p.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).or(p.getByRole('heading', { name: /^Tableau de bord/ })).first().waitFor();
        await phone_shots(p, 'telephone-reprise-retour');
        assert(await p.evaluate(() => window.__memePage === true), 'no reload by hand');
        await context.close();
      }),
  },
];
