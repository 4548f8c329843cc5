// Pictures within the pixel bound whose decoding is the cost: a progressive JPEG of 5,000 × 5,000
// in 2,647 scans and a 16-bit interlaced PNG of 5,000 × 5,000, picked as the logo and restored in a
// backup (with a progressive 1,600 × 1,600 JPEG of 15,877 scans, within the bounds a file's own
// bytes were once kept at) while a member's phone is in the team. The page answers a mouse move
// and a click all along; each picture is refused and named (the JPEGs of thousands of scans at
// once, from their bytes), or stored as the application drew it; the phone is never served a
// file's own bytes. The longest stall is printed, never compared.
import { pickBackupInPage, readStores, screenshotsInThemes, servedToPhone, startHeartbeat, stopHeartbeat } from './app_steps.mjs';
import { deepInterlacedPng, describePicture, drawnByApplication, progressiveJpeg } from './costly_pictures.mjs';
import { assert, assertEqual } from './harness.mjs';
import { answers, installProbes } from './page_probes.mjs';
import { TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const PHRASE = 'phrase du foyer';
const ENFANTS = 'enfants_pensionnaires_orphelinat';
const TOO_SLOW =
  'Image trop lente à lire : son décodage dépasse 15 secondes (JPEG progressif, PNG entrelacé ou en 16 bits…). Enregistrez-la en JPEG ou en PNG ordinaire, puis importez-la de nouveau.';
const UNREADABLE = 'Impossible de charger ce fichier image.';
const NAMES = { logoDataUrl: 'Logo', signatureDataUrl: 'Signature', cachetDataUrl: 'Cachet' };

const FILES = {
  jpeg: { name: 'logo-progressif.jpg', mimeType: 'image/jpeg', make: () => progressiveJpeg(5000, 5000) },
  png: { name: 'logo-16-bits.png', mimeType: 'image/png', make: () => deepInterlacedPng(5000) },
};

const dataUrl = (mimeType, bytes) => `data:${mimeType};base64,${bytes.toString('base64')}`;

/** A click on another settings tab, answered by the page: the tab becomes the selected one. */
async function clickAnswered(page, tab) {
  await page.getByTestId(`param-tab-${tab}`).click();
  await page.locator(`[data-testid="param-tab-${tab}"][aria-selected="true"]`).waitFor({ timeout: 45_000 });
}

/** Until the settings message shows: the page answers a mouse move and a click, again and again, at least once. */
async function answersUntilMessage(page, where) {
  const message = page.getByTestId('message-parametres');
  const tabs = ['orientation', 'visuels', 'affichage'];
  // At least once: a picture refused from its bytes is named before the first move.
  let i = 0;
  do {
    await answers(page, where);
    await clickAnswered(page, tabs[i % tabs.length]);
    i += 1;
  } while ((await message.count()) === 0);
  await page.getByTestId('param-tab-tous').click();
  return (await message.innerText()).replace(/\s*Fermer\s*$/, '').trim();
}

async function ownerOnSettings(o) {
  await o.getByRole('button', { name: 'Paramètres', exact: true }).click();
  await o.getByTestId('input-restaurer-sauvegarde').waitFor({ state: 'attached' });
  await installProbes(o);
}

/** What the owner's server serves the phone, once the owner's synchronisation has pushed `ready`. */
async function servedOnce(p, ready) {
  let served = await servedToPhone(p);
  for (let i = 0; i < 100 && !ready(served.structure); i += 1) {
    await new Promise((r) => setTimeout(r, 200));
    served = await servedToPhone(p);
  }
  assert(ready(served.structure), `the phone is served the new settings: ${JSON.stringify(served.structure?.villeSignature)}`);
  return served.structure;
}

/** A picture stored or served is one the application drew, never the file's own bytes. */
function checkDrawn(url, file, what) {
  const d = describePicture(url);
  assert(url !== file, `${what}: not the file's own bytes`);
  assert(drawnByApplication(d), `${what}: drawn by the application (${JSON.stringify(d)})`);
  return d;
}

const pickerTests = Object.entries(FILES).map(([kind, file]) => ({
  name: `a logo whose decoding is the cost (${kind}) is refused by name or stored as the application draws it; the page answers all along; the phone never gets the file`,
  timeout: TEAM_STORY_LIMIT_MS,
  async run(browser) {
    await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
      await ownerOnSettings(o);
      const bytes = file.make();
      await startHeartbeat(o);
      await o.getByTestId('import-logoDataUrl').setInputFiles({ name: file.name, mimeType: file.mimeType, buffer: bytes });
      const message = await answersUntilMessage(o, `while the ${kind} logo is drawn`);
      console.log(`    picker, ${kind} (${bytes.length} bytes): ${message.slice(0, 40)}…, longest stall ${await stopHeartbeat(o)} ms`);
      const stored = (await readStores(o, ['parametres'])).parametres.find((x) => x.cle === 'structure')?.valeur ?? {};
      if (message === 'Visuel importé et activé pour vos documents A4.') {
        const d = checkDrawn(stored.logoDataUrl, dataUrl(file.mimeType, bytes), `${kind}: the stored logo`);
        assertEqual([d.format, stored.afficherLogo], [kind, true], `${kind}: drawn in its own format and shown`);
        assertEqual([d.width, d.height], [1600, 1600], `${kind}: drawn within the side`);
        await o.getByAltText('Aperçu logo').waitFor();
      } else {
        assert([TOO_SLOW, UNREADABLE].includes(message), `${kind}: refused by name: ${message}`);
        assertEqual(['logoDataUrl' in stored, stored.afficherLogo], [false, false], `${kind}: nothing stored`);
        if (kind === 'jpeg') await screenshotsInThemes(o, 'visuel-refuse-trop-lent');
      }
      // A change the phone will see, so the snapshot read after it holds the logo's fate too.
      await o.getByTestId('param-tab-identite').click();
      await o.getByLabel('Ville signature').fill(`Ville ${kind}`);
      await o.getByTestId('btn-sauver-structure').click();
      const served = await servedOnce(p, (s) => s?.villeSignature === `Ville ${kind}`);
      assertEqual(served.logoDataUrl, stored.logoDataUrl, `${kind}: the phone is served the logo as stored`);
    });
  },
}));

export const tests = [
  ...pickerTests,
  {
    name: 'a backup holding pictures whose decoding is the cost restores every record; each picture is drawn or named as left out; the page answers all along; the phone never gets a file',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
        await ownerOnSettings(o);
        const files = {
          logoDataUrl: dataUrl('image/jpeg', progressiveJpeg(5000, 5000)),
          signatureDataUrl: dataUrl('image/png', deepInterlacedPng(5000)),
          // Within 1,600 px and 512 KiB: an earlier version kept such a file's own bytes.
          cachetDataUrl: dataUrl('image/jpeg', progressiveJpeg(1600, 1600, { rounds: 6 })),
        };
        const enfants = [1, 2, 3].map((i) => ({ id: `e-${i}`, op_uuid: `op-${i}`, version_enregistrement: 1, nom_enfant: `Enfant ${i}`, est_exemple: false, est_formation: false }));
        const structure = { nomOrganisme: 'Foyer Espérance', villeSignature: 'Kinkala', afficherLogo: true, apposerSignature: true, apposerCachet: true, ...files };
        await pickBackupInPage(o, { application: 'com.talvek.foyora', exporte_le: new Date().toISOString(), structure, [ENFANTS]: enfants }, PHRASE);
        const dialog = o.getByTestId('modal-sauvegarde');
        await dialog.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
        await startHeartbeat(o);
        await dialog.getByTestId('confirmer-sauvegarde').click();
        // While the restore runs the dialog is modal: the page answers moves, and a click in a corner reaches its backdrop.
        const message = o.getByTestId('message-parametres');
        while ((await message.count()) === 0) {
          await answers(o, 'while the backup is restored');
          await o.evaluate(() => document.addEventListener('click', () => (window.__clic = true), { capture: true, once: true }));
          await o.mouse.click(5, 5);
          await o.waitForFunction(() => window.__clic === true, null, { timeout: 45_000 });
        }
        const texte = (await message.innerText()).replace(/\s*Fermer\s*$/, '').trim();
        console.log(`    restore: ${texte}, longest stall ${await stopHeartbeat(o)} ms`);

        const stores = await readStores(o, ['parametres', ENFANTS]);
        assertEqual(stores[ENFANTS].map((r) => r.id).sort(), ['e-1', 'e-2', 'e-3'], 'every record restored');
        const stored = stores.parametres.find((x) => x.cle === 'structure').valeur;
        assertEqual([stored.nomOrganisme, stored.villeSignature], ['Foyer Espérance', 'Kinkala'], 'the settings restored');
        const drawn = [];
        const left = [];
        for (const [cle, file] of Object.entries(files)) {
          if (stored[cle] === undefined) left.push(cle);
          else {
            checkDrawn(stored[cle], file, `the stored ${NAMES[cle]}`);
            drawn.push(cle);
          }
        }
        const quote = (keys) => keys.map((k) => `«\u00A0${NAMES[k]}\u00A0»`).join(', ');
        const expected = [
          'Sauvegarde restaurée : 1 module(s), 3 fiche(s).',
          drawn.length ? `Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : ${quote(drawn)}.` : '',
          left.length ? `Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : ${quote(left)}.` : '',
        ];
        assertEqual(texte, expected.filter(Boolean).join(' '), 'the message names each picture');

        const served = await servedOnce(p, (s) => s?.villeSignature === 'Kinkala');
        for (const cle of Object.keys(files)) assertEqual(served[cle], stored[cle], `the phone is served the ${NAMES[cle]} as stored`);
      });
    },
  },
];
