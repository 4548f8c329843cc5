// Pictures whose header declares far more pixels than their bytes hold (a 31 KB PNG of
// 16,000 × 16,000, a 64 KB one of 23,000 × 23,000), through the settings picker and in a restored
// backup. Decoding one fills gigabytes on the page's only thread: the page must refuse it from its
// header while it keeps answering clicks, restore every record, and name the picture left out.
// A heartbeat in the page measures the longest stall; it is printed, never compared.
import { createOwner, pickBackupInPage, readStores, screenshotsInThemes, startHeartbeat, stopHeartbeat } from './app_steps.mjs';
import { assertEqual, openPage, withHost } from './harness.mjs';
import { declaredPng } from './png_fixtures.mjs';

const PHRASE = 'phrase du foyer';
const ENFANTS = 'enfants_pensionnaires_orphelinat';
const SIDES = [16_000, 23_000];
const fr = (n) => n.toLocaleString('fr-FR');

/** A click on another settings tab, answered by the page: the tab becomes the selected one. */
async function clickAnswered(page) {
  const onglet = page.getByTestId('param-tab-orientation');
  await onglet.click();
  await page.locator('[data-testid="param-tab-orientation"][aria-selected="true"]').waitFor();
  await page.getByTestId('param-tab-tous').click();
}

async function settingsMessage(page) {
  const carte = page.getByTestId('message-parametres');
  await carte.waitFor({ timeout: 60_000 });
  return (await carte.innerText()).replace(/\s*Fermer\s*$/, '').trim();
}

async function ownerOnSettings(browser, host) {
  const owner = await openPage(browser, host.url);
  await createOwner(owner.page);
  await owner.page.getByRole('button', { name: 'Paramètres', exact: true }).click();
  await owner.page.getByTestId('input-restaurer-sauvegarde').waitFor({ state: 'attached' });
  return owner;
}

const pickerTests = SIDES.map((side) => ({
  name: `a logo declaring ${side} × ${side} pixels is refused by the picker from its header; the page answers a click meanwhile`,
  async run(browser) {
    await withHost(async (host) => {
      const { context, page } = await ownerOnSettings(browser, host);
      const png = declaredPng(side);
      await startHeartbeat(page);
      await page.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: png });
      await clickAnswered(page);
      const message = await settingsMessage(page);
      const pire = await stopHeartbeat(page);
      console.log(`    picker, ${side} × ${side} (${png.length} bytes): longest stall ${pire} ms`);
      assertEqual(
        message,
        `Image trop grande : ${fr(side)} × ${fr(side)} pixels (25 millions de pixels au plus). Réduisez-la, puis importez-la de nouveau.`,
        'the picker says why',
      );
      const stored = (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure').valeur;
      assertEqual(['logoDataUrl' in stored, stored.afficherLogo], [false, false], 'no logo stored');
      assertEqual(await page.getByAltText('Aperçu logo').count(), 0, 'no logo shown');
      if (side === SIDES[0]) await screenshotsInThemes(page, 'visuel-trop-grand');
      await context.close();
    });
  },
}));

const restoreTests = SIDES.map((side) => ({
  name: `a backup whose logo declares ${side} × ${side} pixels restores every record and names the logo left out; the page answers a click meanwhile`,
  async run(browser) {
    await withHost(async (host) => {
      const { context, page } = await ownerOnSettings(browser, host);
      const png = declaredPng(side);
      const enfants = [1, 2, 3].map((i) => ({ id: `e-${i}`, op_uuid: `op-${i}`, version_enregistrement: 1, nom_enfant: `Enfant ${i}`, est_exemple: false, est_formation: false }));
      await pickBackupInPage(
        page,
        {
          application: 'com.talvek.foyora',
          exporte_le: new Date().toISOString(),
          structure: { nomOrganisme: 'Foyer Espérance', logoDataUrl: `data:image/png;base64,${png.toString('base64')}`, afficherLogo: true },
          [ENFANTS]: enfants,
        },
        PHRASE,
      );
      const dialog = page.getByTestId('modal-sauvegarde');
      await dialog.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
      await startHeartbeat(page);
      await dialog.getByTestId('confirmer-sauvegarde').click();
      // While the restore runs the dialog is modal: a click in a corner reaches its backdrop.
      await page.evaluate(() => document.addEventListener('click', () => (window.__clic = true), { capture: true, once: true }));
      await page.mouse.click(5, 5);
      await page.waitForFunction(() => window.__clic === true);
      const message = await settingsMessage(page);
      const pire = await stopHeartbeat(page);
      console.log(`    restore, ${side} × ${side} (${png.length} bytes): longest stall ${pire} ms`);
      assertEqual(
        message,
        'Sauvegarde restaurée : 1 module(s), 3 fiche(s). Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Logo\u00A0».',
        'the message names the logo',
      );
      const stores = await readStores(page, ['parametres', ENFANTS]);
      assertEqual(stores[ENFANTS].map((r) => r.id).sort(), ['e-1', 'e-2', 'e-3'], 'every record restored');
      const structure = stores.parametres.find((p) => p.cle === 'structure').valeur;
      assertEqual([structure.nomOrganisme, 'logoDataUrl' in structure], ['Foyer Espérance', false], 'settings restored, the logo left out');
      await context.close();
    });
  },
}));

export const tests = [...pickerTests, ...restoreTests];
