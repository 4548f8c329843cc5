// A JPEG of thousands of scans costs a minute of processor to decode, which ending its worker does
// not stop: the picker and the restore refuse it from its bytes, by name, with no picture worker
// started, while ordinary progressive photos (libjpeg's script of 10 scans, or nearly as many as the
// bound allows) are still drawn as the application's own JPEG. The start is told in picture_picks.
import { pickBackupInPage } from './app_steps.mjs';
import { describePicture, drawnByApplication, progressiveJpeg, watchPictureWorkers } from './costly_pictures.mjs';
import { assert, assertEqual, withHost } from './harness.mjs';
import { ownerOnSettings, storedSettings } from './picture_picks.e2e.mjs';

const TOO_SLOW =
  'Image trop lente à lire : son décodage dépasse 15 secondes (JPEG progressif, PNG entrelacé ou en 16 bits…). Enregistrez-la en JPEG ou en PNG ordinaire, puis importez-la de nouveau.';
const IMPORTED = 'Visuel importé et activé pour vos documents A4.';
const PHRASE = 'phrase du foyer';

const crafted = () => progressiveJpeg(5000, 5000);
const photo = () => progressiveJpeg(2400, 1800, { bands: 1, bits: 3 });
const dataUrl = (bytes) => `data:image/jpeg;base64,${bytes.toString('base64')}`;

/** The settings message once it shows, then closed for the next one. */
async function nextMessage(page) {
  const message = page.getByTestId('message-parametres');
  await message.waitFor({ timeout: 30_000 });
  const texte = (await message.locator('span').first().innerText()).trim();
  await message.getByRole('button', { name: 'Fermer' }).click();
  await message.waitFor({ state: 'detached' });
  return texte;
}

export const tests = [
  {
    name: 'the picker refuses a JPEG of thousands of scans by name without a worker, and draws ordinary progressive photos',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerOnSettings(browser, host);
        const workers = watchPictureWorkers(page);
        const picker = page.getByTestId('import-logoDataUrl');
        for (const rounds of [1, 6]) {
          await picker.setInputFiles({ name: 'logo-progressif.jpg', mimeType: 'image/jpeg', buffer: progressiveJpeg(5000, 5000, { rounds }) });
          assertEqual(await nextMessage(page), TOO_SLOW, `${rounds === 1 ? '2,647' : '15,877'} scans refused by name`);
        }
        const refused = await storedSettings(page);
        assertEqual(['logoDataUrl' in refused, refused.afficherLogo ?? false, workers.length], [false, false, 0], 'nothing stored, no worker started');

        for (const [what, bytes, width] of [
          ["libjpeg's progressive script (10 scans)", photo(), 1600],
          ['nearly as many scans as the bound allows (97), 5,000 × 5,000', progressiveJpeg(5000, 5000, { bands: 32, bits: 1 }), 1600],
        ]) {
          const before = workers.length;
          await picker.setInputFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: bytes });
          assertEqual(await nextMessage(page), IMPORTED, `${what}: imported`);
          const d = describePicture((await storedSettings(page)).logoDataUrl);
          assert(drawnByApplication(d) && d.format === 'jpeg' && d.width === width, `${what}: stored as the application's JPEG (${JSON.stringify(d)})`);
          assertEqual(workers.length - before, 1, `${what}: drawn by a worker`);
        }
        await context.close();
      });
    },
  },
  {
    name: 'a restore leaves out and names the JPEGs of thousands of scans without a worker, and draws the progressive photo beside them',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await ownerOnSettings(browser, host);
        const workers = watchPictureWorkers(page);
        const enfants = [{ id: 'e-1', op_uuid: 'op-1', version_enregistrement: 1, nom_enfant: 'Enfant 1', est_exemple: false, est_formation: false }];
        const structure = {
          nomOrganisme: 'Foyer Espérance',
          afficherLogo: true,
          apposerSignature: true,
          apposerCachet: true,
          logoDataUrl: dataUrl(crafted()),
          signatureDataUrl: dataUrl(photo()),
          // Within 1,600 px and 512 KiB: an earlier version kept such a file's own bytes.
          cachetDataUrl: dataUrl(progressiveJpeg(1600, 1600, { rounds: 6 })),
        };
        await pickBackupInPage(page, { application: 'com.talvek.foyora', exporte_le: new Date().toISOString(), structure, enfants_pensionnaires_orphelinat: enfants }, PHRASE);
        const dialog = page.getByTestId('modal-sauvegarde');
        await dialog.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
        await dialog.getByTestId('confirmer-sauvegarde').click();
        assertEqual(
          await nextMessage(page),
          'Sauvegarde restaurée : 1 module(s), 1 fiche(s). Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : «\u00A0Signature\u00A0». Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Logo\u00A0», «\u00A0Cachet\u00A0».',
          'the message names each picture',
        );
        const stored = await storedSettings(page);
        assertEqual([stored.nomOrganisme, 'logoDataUrl' in stored, 'cachetDataUrl' in stored], ['Foyer Espérance', false, false], 'settings restored, the crafted pictures left out');
        const d = describePicture(stored.signatureDataUrl);
        assert(drawnByApplication(d) && d.format === 'jpeg' && d.width === 1600, `the photo is drawn as the application's JPEG (${JSON.stringify(d)})`);
        assertEqual(workers.length, 1, 'one worker: the photo');
        await context.close();
      });
    },
  },
];
