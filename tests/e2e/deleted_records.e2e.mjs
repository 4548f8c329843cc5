// A record deleted on one device while its sheet is open on another, with the real team server on
// loopback and a member's phone: the sheet gives way to the list, whose message names who deleted
// the record, and nothing is printed of it, not even by a print started just before.
import { assertEqual } from './harness.mjs';
import { phone_economat, wait_until } from './team_conflicts.e2e.mjs';
import { add_record, create_record, each_size_and_theme, owner_record, shot, TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const GONE = (numero, qui) => `« ${LABEL(numero)} » a été supprimée par ${qui} : cette fiche n'est plus enregistrée.`;
const NOT_STORED = "Aucun document : cette fiche a été supprimée entre-temps et n'est plus enregistrée.";
const DOCUMENT_ACTIONS = ['Aperçu & PDF A4', 'Imprimer', 'WhatsApp'];

// Counts the hidden frames the page prints from, whatever prints them.
const COUNT_PRINTS = () => {
  window.__impressions = 0;
  new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.nodeName === 'IFRAME') window.__impressions += 1;
  }).observe(document, { childList: true, subtree: true });
};

/** The owner opens the record's sheet from its list. */
async function owner_opens_sheet(o, numero) {
  await o.locator('tbody tr').filter({ hasText: numero }).getByRole('button', { name: 'Ouvrir', exact: true }).click();
  await o.getByRole('heading', { name: LABEL(numero) }).waitFor();
}

/** The member deletes the record from its sheet on the phone. */
async function member_deletes(p, numero) {
  await p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
  await p.getByRole('button', { name: 'Supprimer', exact: true }).click();
  await p.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await p.getByText('1 élément(s) supprimé(s) définitivement.').waitFor({ timeout: 30_000 });
}

/** The owner deletes the record from its list's selection. */
async function owner_deletes(o, numero) {
  await o.getByRole('checkbox', { name: `Sélectionner ${numero}` }).check();
  await o.getByRole('button', { name: 'Supprimer (1)' }).click();
  await o.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
}

/** The list is shown, with the message, and no sheet nor any of its actions is left on the page. */
async function list_says(page, message) {
  const ligne = page.getByRole('status').filter({ hasText: message });
  await ligne.waitFor({ timeout: 30_000 });
  await page.getByRole('searchbox', { name: /^Rechercher dans / }).waitFor();
  assertEqual(await page.locator('.talvek-fiche-grid').count(), 0, 'no sheet left');
  for (const action of DOCUMENT_ACTIONS) assertEqual(await page.getByRole('button', { name: action, exact: true }).count(), 0, `no "${action}" left`);
  return ligne;
}

async function screenshots(page, name) {
  await each_size_and_theme(
    page,
    [
      [1280, 800],
      [390, 844],
    ],
    (tag) => shot(page, `${name}-${tag}`),
  );
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

export const tests = [
  {
    name: "a member deletes the record of the owner's open sheet: the owner's list says so by the member's name, with the focus on that message and no document action left",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-DEL-1';
        await create_record(o, numero, 'Riz parfumé');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        await owner_opens_sheet(o, numero);

        await member_deletes(p, numero);
        const ligne = await list_says(o, GONE(numero, 'Aline Mabika'));
        assertEqual(await o.locator('tbody tr').filter({ hasText: numero }).count(), 0, 'not listed');
        await wait_until('the focus on the message', () => ligne.evaluate((l) => l.contains(document.activeElement)), 5_000);
        await screenshots(o, 'fiche-supprimee-par-un-membre');
      });
    },
  },
  {
    name: "a print of the owner's sheet started just before a member deletes its record prints nothing; a print of a stored record still prints",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const [numero, garde] = ['ECO-DEL-2', 'ECO-GARDE-2'];
        await o.evaluate(COUNT_PRINTS);
        await create_record(o, numero, 'Farine');
        await add_record(o, garde, 'Huile');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        await owner_opens_sheet(o, numero);

        // The PDF engine is held on its way: the print waits for it while the member deletes.
        let lacher;
        const lache = new Promise((resolve) => (lacher = resolve));
        let retenu = false;
        await o.route('**/assets/pdfmake*', async (route) => {
          retenu = true;
          await lache;
          await route.continue();
        });
        await o.getByRole('button', { name: 'Imprimer', exact: true }).click();
        await wait_until('the print waits for its engine', async () => retenu, 30_000);
        await member_deletes(p, numero);
        await list_says(o, GONE(numero, 'Aline Mabika'));
        lacher();
        await o.getByRole('status').filter({ hasText: NOT_STORED }).waitFor({ timeout: 30_000 });
        await o.waitForTimeout(500);
        assertEqual(await o.evaluate(() => window.__impressions), 0, 'nothing printed');
        assertEqual(await owner_record(o, numero), undefined, 'deleted on the owner');

        await owner_opens_sheet(o, garde);
        await o.getByRole('button', { name: 'Imprimer', exact: true }).click();
        await wait_until('the stored record printed', async () => (await o.evaluate(() => window.__impressions)) === 1, 30_000);
      });
    },
  },
  {
    name: "the owner deletes the record of a phone's open sheet: the phone's list says so by the owner's name",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-DEL-3';
        await create_record(o, numero, 'Sucre');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
        await p.getByRole('heading', { name: LABEL(numero) }).waitFor();
        await owner_deletes(o, numero);
        await list_says(p, GONE(numero, 'Directrice'));
        await screenshots(p, 'fiche-supprimee-par-le-patron-telephone');
      });
    },
  },
  {
    name: "the owner deletes the record of a phone's open A4 preview: the preview goes with the sheet, and the focus is not left to the page",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-DEL-4';
        await create_record(o, numero, 'Lait');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
        await p.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
        const viewer = p.getByRole('dialog', { name: /^Visualiseur PDF A4 : / });
        await viewer.getByTestId('feuille-a4').first().waitFor();
        await owner_deletes(o, numero);
        await viewer.waitFor({ state: 'detached', timeout: 30_000 });
        await list_says(p, GONE(numero, 'Directrice'));
        await wait_until('the focus in the page', () => p.evaluate(() => document.activeElement !== document.body), 5_000);
      });
    },
  },
];
