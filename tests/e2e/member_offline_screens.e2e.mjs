// A member's phone while the owner's PC, which serves the page's code, cannot be reached: every
// screen a member can reach opens, even one never opened before, and one whose code could not be
// fetched comes back when it is chosen again, without reloading the page.
import { PHONE_CONTEXT, assert, assertEqual } from './harness.mjs';
import { create_record, invite, TEAM_STORY_LIMIT_MS, with_owner } from './team_screens.e2e.mjs';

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
const FAILED = 'Cet écran a rencontré une erreur. Vos données sont intactes.';

/**
 * A quick member's phone, accepted by the owner; `routes` are set on its browser before its page
 * opens, so they hold from its very first request.
 */
async function member_phone(o, phones, base, routes = async () => undefined) {
  const code = await invite(o, 'Aline Mabika');
  const context = await phones.newContext(PHONE_CONTEXT);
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
    await p.waitForFunction(
      (parts) => parts.every((part) => performance.getEntriesByType('resource').some((e) => e.name.includes(`/assets/${part}-`))),
      ['ModuleScreen', 'TrainingScreen', 'HelpScreen', 'AboutScreen', 'ModulePreview', 'SyncConflictDialog', 'UnsavedDialog'],
      { timeout: 30_000 },
    );
    await context.route('**/*', (route) => route.abort('internetdisconnected'));
    await sync_now(p);
    await status_line(p).filter({ hasText: /^Hors du réseau/ }).waitFor({ timeout: 30_000 });
    await offline(p);
    assertEqual(await p.getByText(FAILED).count(), 0, 'no screen failed');
    await context.unroute('**/*');
    await sync_now(p);
    await status_line(p).filter({ hasText: /^Connecté/ }).waitFor({ timeout: 30_000 });
    await back(p);
    assert(await p.evaluate(() => window.__memePage === true), 'the page was never reloaded');
    await context.close();
  });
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
        const erreur = p.getByRole('alert').filter({ hasText: FAILED });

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
];
