// The longest time the page's thread is held (a heartbeat every 10 ms in the page) while it handles
// a picture: one whose header declares far more pixels than its bytes hold, and ones within the
// pixel bound whose decoding is the cost (progressive JPEGs of thousands of scans, refused from
// their bytes, one of nearly as many scans as the bound allows, a 16-bit interlaced PNG), each picked as the logo and inside a restored backup; a record sheet previewed
// and saved as PDF while such a picture is stored as an earlier version kept it (the start's
// drawing of it again included), one without pictures, and one with a 1,600 px logo, signature and stamp with
// transparency, as the pickers store them; and a backup exported with a 3.7 MB picture stored. Each line
// also tells how the picture ended (the settings' message, or the document saved).
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/picture_stall.bench.mjs [runs] [part of a case name]'
import { createOwner, pickBackupInPage, putRows, readStores, startHeartbeat, stopHeartbeat } from '../tests/e2e/app_steps.mjs';
import { deepInterlacedPng, progressiveJpeg } from '../tests/e2e/costly_pictures.mjs';
import { launchBrowser, openPage, startTesthost } from '../tests/e2e/harness.mjs';
import { declaredPng, transparentLogoPng } from '../tests/e2e/png_fixtures.mjs';

const RUNS = Number(process.argv[2] ?? 3);
// Only the cases whose name holds this text, when given.
const ONLY = process.argv[3] ?? '';
const PHRASE = 'phrase du foyer';
const DONS = 'Dons Financiers, Parrainages & Caisse Économe';
const asUrl = (type, bytes) => `data:${type};base64,${bytes.toString('base64')}`;

const COSTLY = [
  { nom: 'progressive JPEG 5,000 × 5,000, 2,647 scans', type: 'image/jpeg', file: 'logo.jpg', make: () => progressiveJpeg(5000, 5000) },
  { nom: 'progressive JPEG 5,000 × 5,000, 7,939 scans', type: 'image/jpeg', file: 'logo.jpg', make: () => progressiveJpeg(5000, 5000, { rounds: 3 }) },
  { nom: 'progressive JPEG 1,600 × 1,600, 15,877 scans', type: 'image/jpeg', file: 'logo.jpg', make: () => progressiveJpeg(1600, 1600, { rounds: 6 }) },
  { nom: 'progressive JPEG 5,000 × 5,000, 97 scans', type: 'image/jpeg', file: 'logo.jpg', make: () => progressiveJpeg(5000, 5000, { bands: 32, bits: 1 }) },
  { nom: '16-bit interlaced PNG 5,000 × 5,000', type: 'image/png', file: 'logo.png', make: () => deepInterlacedPng(5000) },
];

async function reloaded(page) {
  await page.reload();
  await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 60_000 });
}

async function toSettings(page) {
  await page.getByRole('button', { name: 'Paramètres', exact: true }).click();
  await page.getByTestId('input-restaurer-sauvegarde').waitFor({ state: 'attached' });
}

const settingsMessage = async (page) => {
  const carte = page.getByTestId('message-parametres');
  await carte.waitFor({ timeout: 180_000 });
  return (await carte.innerText()).replace(/\s*Fermer\s*$/, '').trim();
};

const picker = ({ nom, type, file, make }) => ({
  nom: `picker, ${nom}`,
  async run(page) {
    await page.getByTestId('import-logoDataUrl').setInputFiles({ name: file, mimeType: type, buffer: make() });
    return settingsMessage(page);
  },
});

const restore = (nom, structure) => ({
  nom: `restore, ${nom}`,
  async prepare(page) {
    await pickBackupInPage(page, { application: 'com.talvek.foyora', exporte_le: new Date().toISOString(), structure: { nomOrganisme: 'Foyer', ...structure } }, PHRASE);
    await page.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
  },
  async run(page) {
    await page.getByTestId('confirmer-sauvegarde').click();
    return settingsMessage(page);
  },
});

/**
 * Examples stored, the picture stored as an earlier version kept it, the owner's device started
 * again; timed from its first screen: the start's drawing of the picture again (given its time to
 * end), then a record sheet previewed and saved as PDF.
 */
const document = ({ nom, type, make }) => ({
  nom: `document, ${nom} stored as the logo`,
  async prepare(page) {
    await page.getByTestId('btn-generer-exemples').click();
    await page.getByTestId('message-parametres').waitFor();
    const logo = asUrl(type, make());
    await putRows(page, 'parametres', [{ cle: 'structure', valeur: { nomOrganisme: 'Foyer', afficherLogo: true, logoDataUrl: logo } }]);
    await reloaded(page);
    this.logo = logo;
  },
  async run(page) {
    for (let waited = 0; waited < 20_000; waited += 500) {
      const stored = (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure').valeur;
      if (stored.logoDataUrl !== this.logo) break;
      await page.waitForTimeout(500);
    }
    return saveRecordSheet(page);
  },
});

/** A gift's record sheet previewed and saved as PDF; resolves to the viewer's message. */
async function saveRecordSheet(page) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: DONS }).click();
  await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
  await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
  await page.getByRole('dialog', { name: /^Visualiseur PDF A4/ }).waitFor();
  await page.getByRole('button', { name: 'Enregistrer PDF' }).click();
  const status = page.getByRole('status').filter({ hasText: /Fichier enregistré dans|Document PDF impossible/ });
  await status.first().waitFor({ timeout: 180_000 });
  return (await status.first().innerText()).trim();
}

/** Examples stored and no picture: what a record sheet holds the page's thread for without one. */
const noPicture = {
  nom: 'document, a record sheet without pictures',
  async prepare(page) {
    await page.getByTestId('btn-generer-exemples').click();
    await page.getByTestId('message-parametres').waitFor();
  },
  run: saveRecordSheet,
};

/** Examples stored, and a 1,600 px logo, signature and stamp with transparency chosen in the pickers (stored as RGBA PNGs). */
const transparentPictures = {
  nom: 'document, a record sheet with a 1,600 px logo, signature and stamp with transparency',
  async prepare(page) {
    await page.getByTestId('btn-generer-exemples').click();
    await page.getByTestId('message-parametres').waitFor();
    for (const [cle, apercu] of [['logoDataUrl', 'Aperçu logo'], ['signatureDataUrl', 'Aperçu signature'], ['cachetDataUrl', 'Aperçu cachet']]) {
      await page.getByTestId(`import-${cle}`).setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: transparentLogoPng(1600) });
      await page.getByAltText(apercu).waitFor({ timeout: 60_000 });
    }
  },
  run: saveRecordSheet,
};

const CASES = [
  ...[16_000, 23_000].flatMap((side) => [
    picker({ nom: `PNG declaring ${side} × ${side}`, type: 'image/png', file: 'logo.png', make: () => declaredPng(side) }),
    restore(`PNG declaring ${side} × ${side}`, { logoDataUrl: asUrl('image/png', declaredPng(side)), afficherLogo: true }),
  ]),
  ...COSTLY.map(picker),
  ...COSTLY.map((c) => restore(c.nom, { logoDataUrl: asUrl(c.type, c.make()), afficherLogo: true })),
  restore('the three costly files of 5,000 × 5,000 as logo, signature and stamp', {
    logoDataUrl: asUrl('image/jpeg', progressiveJpeg(5000, 5000)),
    signatureDataUrl: asUrl('image/png', deepInterlacedPng(5000)),
    cachetDataUrl: asUrl('image/jpeg', progressiveJpeg(5000, 5000, { rounds: 3 })),
    afficherLogo: true,
    apposerSignature: true,
    apposerCachet: true,
  }),
  ...COSTLY.map(document),
  noPicture,
  transparentPictures,
  {
    nom: 'export, a 3.7 MB picture of 16,000 × 16,000 stored',
    settings: { nomOrganisme: 'Foyer', apposerCachet: true, cachetDataUrl: asUrl('image/png', declaredPng(16_000, 3_700_000)) },
    async prepare(page) {
      await page.getByTestId('btn-exporter-sauvegarde').click();
      await page.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
      await page.getByTestId('input-phrase-sauvegarde-confirmation').fill(PHRASE);
    },
    async run(page) {
      await page.getByTestId('confirmer-sauvegarde').click();
      return settingsMessage(page);
    },
  },
];

const host = await startTesthost();
const browser = await launchBrowser();
try {
  for (const c of CASES.filter((k) => k.nom.includes(ONLY))) {
    const stalls = [];
    let fin = '';
    for (let i = 0; i < RUNS; i += 1) {
      const { context, page } = await openPage(browser, host.url);
      await createOwner(page);
      if (c.settings) {
        await putRows(page, 'parametres', [{ cle: 'structure', valeur: c.settings }]);
        await reloaded(page);
      }
      await toSettings(page);
      await c.prepare?.(page);
      await startHeartbeat(page);
      fin = await c.run(page);
      stalls.push(await stopHeartbeat(page));
      await context.close();
    }
    console.log(`${c.nom}: longest stall ${Math.max(...stalls)} ms (runs: ${stalls.join(', ')} ms) — ${fin.slice(0, 110)}`);
  }
} finally {
  await browser.close();
  await host.stop();
}
