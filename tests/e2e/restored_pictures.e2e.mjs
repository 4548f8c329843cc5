// Pictures that arrive in a backup, restored by the owner while a member's phone is in the team:
// an 8 MB PNG logo, a WEBP logo and a logo that is not an image, beside a signature a canvas drew.
// Every record comes back, the pictures end drawn by the application within the picker's bounds
// or are left out and named, and the phone's snapshot stays small. The phone reaches the owner as "owner.test" over loopback.
import { canvasPicture, pickBackupInPage, readStores, screenshotsInThemes, servedToPhone } from './app_steps.mjs';
import { assert, assertEqual } from './harness.mjs';
import { describePicture, drawnByApplication } from './costly_pictures.mjs';
import { noisyPng, pngSize } from './png_fixtures.mjs';
import { TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const PHRASE = 'phrase du foyer';
const MAX_SIDE = 1600;
const MAX_BYTES = 512 * 1024;
// Three pictures at their largest (a data URL of at most 699,072 characters each) and the rest of
// a small team's snapshot: the size the README states.
const SNAPSHOT_MAX = 2_200_000;
const ENFANTS = 'enfants_pensionnaires_orphelinat';

const rows = (prefix) =>
  [1, 2].map((i) => ({ id: `${prefix}-${i}`, op_uuid: `${prefix}-op-${i}`, version_enregistrement: 1, nom_enfant: `Enfant ${prefix} ${i}`, est_exemple: false, est_formation: false }));

async function settingsMessage(page) {
  return (await page.getByTestId('message-parametres').innerText()).replace(/\s*Fermer\s*$/, '').trim();
}

/** The three backups: the logo each carries (made for the page), the message and what is stored. */
const CASES = [
  {
    nom: 'png',
    titre: 'an 8 MB PNG logo is drawn smaller',
    ville: 'Dolisie',
    logo: async () => `data:image/png;base64,${bigPng().toString('base64')}`,
    message: 'Sauvegarde restaurée : 1 module(s), 2 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Logo\u00A0», «\u00A0Signature\u00A0».',
    check(stored) {
      const size = pngSize(stored.logoDataUrl);
      assert(stored.logoDataUrl.startsWith('data:image/png;base64,'), 'the logo stays PNG');
      assert(Math.max(size.width, size.height) <= MAX_SIDE && size.bytes <= MAX_BYTES, `logo drawn within bounds: ${JSON.stringify(size)}`);
      assertEqual(Math.round((size.width / size.height) * 10), Math.round((2400 / 900) * 10), 'proportions kept');
    },
  },
  {
    nom: 'webp',
    titre: 'a WEBP logo becomes PNG',
    ville: 'Pointe-Noire',
    logo: async (page) => {
      const webp = await canvasPicture(page, 'image/webp', 300, 150);
      assert(webp.startsWith('data:image/webp;base64,'), 'the browser wrote a WEBP');
      return webp;
    },
    message: 'Sauvegarde restaurée : 1 module(s), 2 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Logo\u00A0», «\u00A0Signature\u00A0».',
    check(stored) {
      assert(stored.logoDataUrl.startsWith('data:image/png;base64,'), 'the WEBP logo became PNG');
      const size = pngSize(stored.logoDataUrl);
      assertEqual([size.width, size.height], [300, 150], 'size kept');
    },
  },
  {
    nom: 'texte',
    titre: 'a logo that is not an image is left out and named',
    ville: 'Owando',
    logo: async () => `data:image/png;base64,${Buffer.from('<html><body>pas une image</body></html>').toString('base64')}`,
    message:
      'Sauvegarde restaurée : 1 module(s), 2 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Signature\u00A0». ' +
      'Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Logo\u00A0».',
    check(stored) {
      assert(!('logoDataUrl' in stored), 'the logo is left out');
    },
    screenshots: true,
  },
];

const pageSignature = (page) =>
  page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 200;
    c.height = 60;
    c.getContext('2d').fillRect(20, 20, 160, 4);
    return c.toDataURL('image/png');
  });

function bigPng() {
  const big = noisyPng(2400, 900);
  assert(big.length > 8_000_000, `the PNG weighs ${big.length} bytes`);
  return big;
}

export const tests = CASES.map((c) => ({
  name: `restored pictures: ${c.titre}; every record restored, the message names it, the phone served small`,
  // A backup of megabytes is encrypted and read in the owner's page, then served to a member's phone.
  timeout: TEAM_STORY_LIMIT_MS,
  async run(browser) {
    await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
      await o.getByRole('button', { name: 'Paramètres', exact: true }).click();
      await o.getByTestId('input-restaurer-sauvegarde').waitFor({ state: 'attached' });
      const logo = await c.logo(o);
      const signature = await pageSignature(o);
      await pickBackupInPage(
        o,
        {
          application: 'com.talvek.foyora',
          exporte_le: new Date().toISOString(),
          structure: { nomOrganisme: 'Foyer Espérance', villeSignature: c.ville, logoDataUrl: logo, afficherLogo: true, signatureDataUrl: signature },
          [ENFANTS]: rows(c.nom),
        },
        PHRASE,
      );
      const dialog = o.getByTestId('modal-sauvegarde');
      await dialog.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
      await dialog.getByTestId('confirmer-sauvegarde').click();
      await o.getByTestId('message-parametres').waitFor({ timeout: 60_000 });
      assertEqual(await settingsMessage(o), c.message, `${c.nom}: message`);
      assertEqual(await dialog.count(), 0, `${c.nom}: the dialog closed`);

      const stores = await readStores(o, ['parametres', ENFANTS]);
      assertEqual(stores[ENFANTS].map((r) => r.id).sort(), [`${c.nom}-1`, `${c.nom}-2`], `${c.nom}: records restored`);
      const stored = stores.parametres.find((x) => x.cle === 'structure').valeur;
      assertEqual(stored.villeSignature, c.ville, `${c.nom}: the other settings restored`);
      // The signature, a canvas's PNG the file brought as it was, is the application's own drawing now.
      const d = describePicture(stored.signatureDataUrl);
      assert(stored.signatureDataUrl !== signature && drawnByApplication(d) && d.width === 200 && d.height === 60, `${c.nom}: the signature drawn again: ${JSON.stringify(d)}`);
      c.check(stored);

      if (c.screenshots) await screenshotsInThemes(o, 'restauration-visuel-ecarte');

      // The owner's next synchronisation serves the restored settings to the phone.
      let served = await servedToPhone(p);
      for (let i = 0; i < 50 && served.structure?.villeSignature !== c.ville; i += 1) {
        await new Promise((r) => setTimeout(r, 200));
        served = await servedToPhone(p);
      }
      assertEqual(served.structure.villeSignature, c.ville, `${c.nom}: the phone is served the restored settings`);
      assertEqual(served.structure.logoDataUrl, stored.logoDataUrl, `${c.nom}: the phone gets the logo as stored`);
      assert(served.length < SNAPSHOT_MAX, `${c.nom}: the phone's snapshot weighs ${served.length} characters`);
      console.log(`    ${c.nom}: snapshot ${served.length} characters`);
    });
  },
}));
