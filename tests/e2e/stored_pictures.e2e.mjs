// Pictures the previous version stored before pictures were bounded: a 3.7 MB PNG logo within
// 1,600 px, kept by its picker, and a stamp whose header declares 16,000 × 16,000 pixels, kept by
// an older restore. At the next start the logo is drawn again within the bounds and served to a
// member's phone; the stamp cannot be, and the settings screen names it. An encrypted backup made
// while such a picture is stored writes its file.
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { HEARTBEAT, canvasPicture, createOwner, putRows, readStores, screenshotsInThemes, servedToPhone, startHeartbeat, stopHeartbeat, until } from './app_steps.mjs';
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { describePicture, drawnByApplication, progressiveJpeg } from './costly_pictures.mjs';
import { declaredPng, noisyPng, pngSize } from './png_fixtures.mjs';
import { answers, installProbes } from './page_probes.mjs';
import { TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const MAX_SIDE = 1600;
const MAX_BYTES = 512 * 1024;
const PHRASE = 'phrase du foyer';
const dataUrl = (png) => `data:image/png;base64,${png.toString('base64')}`;

/** The settings row as the previous version wrote it, with these pictures shown on documents. */
const previousSettings = (images) => ({
  cle: 'structure',
  valeur: {
    nomOrganisme: 'Foyer Espérance',
    niveaux: [],
    paysCode: 'CG',
    devise: 'FCFA',
    mentionsDroite: 'République du Congo',
    villeSignature: 'Brazzaville',
    signataireTitre: '',
    signataireNom: '',
    signataireFonction: 'La Directrice',
    afficherLogo: 'logoDataUrl' in images,
    apposerSignature: false,
    apposerCachet: 'cachetDataUrl' in images,
    ...images,
  },
});

/** The payload of a backup file, decrypted as the application does it. */
function decryptBackup(text, phrase) {
  const e = JSON.parse(text);
  const key = pbkdf2Sync(phrase, Buffer.from(e.sel), e.iterations, 32, 'sha256');
  const data = Buffer.from(e.donnees);
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(e.iv));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8'));
}

const storedSettings = async (page) => (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure').valeur;

async function restartOwner(page) {
  await page.reload();
  await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
}

const NOTICE_CACHET =
  'Visuel à importer de nouveau : «\u00A0Cachet\u00A0». Enregistré par une version précédente, il est illisible, trop lourd (plus de 1\u00A0600\u00A0px ou de 512\u00A0Kio) ' +
  "ou trop long à lire, et n'a pas pu être redessiné : les appareils de votre équipe ne le reçoivent pas et vos documents ne peuvent pas l'imprimer. Importez-le de nouveau dans « Visuels A4 ».";

export const tests = [
  {
    name: 'a 3.7 MB logo stored by the previous version is drawn within bounds at the next start and served to the member',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
        const png = noisyPng(1000, 925);
        assert(png.length > 3_700_000, `the logo weighs ${png.length} bytes`);
        const logo = dataUrl(png);
        await putRows(o, 'parametres', [previousSettings({ logoDataUrl: logo })]);
        // A heartbeat from the page's first script on: the drawing runs at the start.
        await o.context().addInitScript(HEARTBEAT);
        await restartOwner(o);

        const stored = await until('the logo drawn again', () => storedSettings(o), (s) => s.logoDataUrl !== logo);
        console.log(`    start with a ${png.length}-byte logo stored: longest stall ${await stopHeartbeat(o)} ms`);
        const size = pngSize(stored.logoDataUrl);
        assert(stored.logoDataUrl.startsWith('data:image/png;base64,'), 'the logo stays PNG');
        assert(Math.max(size.width, size.height) <= MAX_SIDE && size.bytes <= MAX_BYTES, `the logo within bounds: ${JSON.stringify(size)}`);
        assertEqual(Math.round((size.width / size.height) * 100), Math.round((1000 / 925) * 100), 'its proportions kept');
        assertEqual([stored.afficherLogo, stored.nomOrganisme], [true, 'Foyer Espérance'], 'the rest as stored');
        assert(drawnByApplication(describePicture(stored.logoDataUrl)), "the logo is the application's own drawing");

        const served = await until('the logo served', () => servedToPhone(p), (s) => typeof s.structure?.logoDataUrl === 'string');
        assertEqual([served.structure.logoDataUrl, served.structure.afficherLogo], [stored.logoDataUrl, true], 'the member is served the logo drawn again');
      });
    },
  },
  {
    name: 'pictures the previous version kept as their files were, within the bounds, are drawn again at the next start or stay stored and named; the phone never gets their bytes',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
        // An ordinary JPEG, and a progressive one of 1,600 × 1,600 in 15,877 scans (269 KB): both fitted
        // the bounds the previous picker kept a file's own bytes within.
        const logo = await canvasPicture(o, 'image/jpeg', 1200, 800);
        const cachet = `data:image/jpeg;base64,${progressiveJpeg(1600, 1600, { rounds: 6 }).toString('base64')}`;
        await putRows(o, 'parametres', [previousSettings({ logoDataUrl: logo, cachetDataUrl: cachet })]);
        await o.context().addInitScript(HEARTBEAT);
        await restartOwner(o);
        await installProbes(o);
        await answers(o, 'while the stored pictures are drawn again');

        // The pictures are drawn together and written at once: once the logo is, the stamp is drawn too, or stays stored.
        const stored = await until('the logo drawn again', () => storedSettings(o), (x) => x.logoDataUrl !== logo);
        const d = describePicture(stored.logoDataUrl);
        assert(drawnByApplication(d) && d.format === 'jpeg' && d.width === 1200, `the logo is the application's own JPEG: ${JSON.stringify(d)}`);
        await o.getByRole('button', { name: 'Paramètres', exact: true }).click();
        if (stored.cachetDataUrl === cachet) {
          await o.getByTestId('a-reprendre-cachetDataUrl').waitFor();
          assertEqual(await o.getByAltText('Aperçu cachet').count(), 0, 'no preview of the stamp');
        } else assert(drawnByApplication(describePicture(stored.cachetDataUrl)), "the stamp is the application's own drawing");
        console.log(`    start with a progressive stamp stored: ${stored.cachetDataUrl === cachet ? 'named, left stored' : 'drawn again'}, longest stall ${await stopHeartbeat(o)} ms`);

        const served = await until('the logo served', () => servedToPhone(p), (x) => x.structure?.logoDataUrl === stored.logoDataUrl);
        assertEqual(served.structure.cachetDataUrl, stored.cachetDataUrl === cachet ? undefined : stored.cachetDataUrl, "the phone never gets the file's own stamp");
      });
    },
  },
  {
    name: 'a stamp stored by the previous version that cannot be drawn stays stored and is named in the settings until another is chosen',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await createOwner(page);
        const cachet = dataUrl(declaredPng(16_000));
        const signature = dataUrl(noisyPng(200, 60));
        await putRows(page, 'parametres', [previousSettings({ cachetDataUrl: cachet, signatureDataUrl: signature })]);
        await restartOwner(page);
        // The signature, kept as its file was, is drawn again at the start; the stamp cannot be.
        const drawnSignature = await until('the signature drawn again', () => storedSettings(page), (x) => x.signatureDataUrl !== signature);
        assert(drawnByApplication(describePicture(drawnSignature.signatureDataUrl)), "the signature is the application's own drawing");
        await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
        const notice = page.getByTestId('visuels-a-reprendre');
        assertEqual(await notice.innerText(), NOTICE_CACHET, 'the settings name the stamp');
        assertEqual(await page.getByTestId('a-reprendre-cachetDataUrl').innerText(), 'À importer de nouveau', "in the stamp's row");
        assertEqual(await page.getByAltText('Aperçu cachet').count(), 0, 'no preview of the stamp');
        await page.getByAltText('Aperçu signature').waitFor();
        assertEqual((await storedSettings(page)).cachetDataUrl, cachet, 'the stamp stays stored');
        await screenshotsInThemes(page, 'visuel-a-reprendre');
        await page.getByTestId('param-tab-visuels').click();
        await screenshotsInThemes(page, 'visuel-a-reprendre-visuels');

        // Choosing the stamp again ends the notice.
        await page.getByTestId('import-cachetDataUrl').setInputFiles({ name: 'cachet.png', mimeType: 'image/png', buffer: noisyPng(120, 120) });
        await page.getByAltText('Aperçu cachet').waitFor();
        assertEqual(await notice.count(), 0, 'the notice is gone');
        await context.close();
      });
    },
  },
  {
    name: 'an encrypted backup made while a 3.7 MB picture that cannot be drawn is stored writes its file, says where and names the picture left out',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url);
        await createOwner(page);
        const cachet = dataUrl(declaredPng(16_000, 3_700_000));
        await putRows(page, 'parametres', [previousSettings({ cachetDataUrl: cachet })]);
        await restartOwner(page);
        await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
        await page.getByTestId('visuels-a-reprendre').waitFor();

        await page.getByTestId('btn-exporter-sauvegarde').click();
        const dialog = page.getByTestId('modal-sauvegarde');
        await dialog.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
        await dialog.getByTestId('input-phrase-sauvegarde-confirmation').fill(PHRASE);
        await startHeartbeat(page);
        await dialog.getByTestId('confirmer-sauvegarde').click();
        const message = page.getByTestId('message-parametres');
        await message.waitFor({ timeout: 60_000 });
        const pire = await stopHeartbeat(page);
        const texte = (await message.innerText()).replace(/\s*Fermer\s*$/, '');
        const [, chemin, suite] = /^Sauvegarde chiffrée AES-256-GCM créée\. Fichier enregistré dans : (.+\.talvek\.json) (.*)$/.exec(texte) ?? [];
        assert(chemin?.startsWith(join(host.home, 'Documents', 'TALVEK Foyora')) && existsSync(chemin), `the file is in Documents: ${texte}`);
        assertEqual(suite, 'Visuel(s) non sauvegardé(s) (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : «\u00A0Cachet\u00A0».', 'the stamp left out is named');
        const payload = decryptBackup(readFileSync(chemin, 'utf8'), PHRASE);
        assertEqual([payload.structure.nomOrganisme, 'cachetDataUrl' in payload.structure], ['Foyer Espérance', false], 'the settings saved without the stamp');
        assertEqual((await storedSettings(page)).cachetDataUrl, cachet, 'the stamp stays stored until another is chosen');
        console.log(`    export with a ${cachet.length}-character picture stored: longest stall ${pire} ms`);
        await context.close();
      });
    },
  },
];
