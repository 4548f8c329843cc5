// The longest time the page's thread is held (a heartbeat every 10 ms in the page) while it handles
// a picture whose header declares far more pixels than its bytes hold: picked as the logo, and
// inside a restored backup; then while a backup is exported with a 3.7 MB picture stored.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/picture_stall.bench.mjs [runs]'
import { createOwner, pickBackupInPage, putRows, startHeartbeat, stopHeartbeat } from '../tests/e2e/app_steps.mjs';
import { launchBrowser, openPage, startTesthost } from '../tests/e2e/harness.mjs';
import { declaredPng } from '../tests/e2e/png_fixtures.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const PHRASE = 'phrase du foyer';
const logoUrl = (png) => `data:image/png;base64,${png.toString('base64')}`;

async function onSettings(browser, host, settings) {
  const owner = await openPage(browser, host.url);
  await createOwner(owner.page);
  if (settings) {
    await putRows(owner.page, 'parametres', [{ cle: 'structure', valeur: settings }]);
    await owner.page.reload();
    await owner.page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
  }
  await owner.page.getByRole('button', { name: 'Paramètres', exact: true }).click();
  await owner.page.getByTestId('input-restaurer-sauvegarde').waitFor({ state: 'attached' });
  return owner;
}

const CASES = [
  ...[16_000, 23_000].flatMap((side) => [
    {
      nom: `picker, ${side} × ${side}`,
      async run(page) {
        await page.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: declaredPng(side) });
      },
    },
    {
      nom: `restore, ${side} × ${side}`,
      async prepare(page) {
        const structure = { nomOrganisme: 'Foyer', logoDataUrl: logoUrl(declaredPng(side)), afficherLogo: true };
        await pickBackupInPage(page, { application: 'com.talvek.foyora', exporte_le: new Date().toISOString(), structure }, PHRASE);
        await page.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
      },
      async run(page) {
        await page.getByTestId('confirmer-sauvegarde').click();
      },
    },
  ]),
  {
    nom: 'export, a 3.7 MB picture of 16,000 × 16,000 stored',
    settings: { nomOrganisme: 'Foyer', apposerCachet: true, cachetDataUrl: logoUrl(declaredPng(16_000, 3_700_000)) },
    async prepare(page) {
      await page.getByTestId('btn-exporter-sauvegarde').click();
      await page.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
      await page.getByTestId('input-phrase-sauvegarde-confirmation').fill(PHRASE);
    },
    async run(page) {
      await page.getByTestId('confirmer-sauvegarde').click();
    },
  },
];

const host = await startTesthost();
const browser = await launchBrowser();
try {
  for (const c of CASES) {
    const stalls = [];
    for (let i = 0; i < RUNS; i += 1) {
      const { context, page } = await onSettings(browser, host, c.settings);
      await c.prepare?.(page);
      await startHeartbeat(page);
      await c.run(page);
      await page.getByTestId('message-parametres').waitFor({ timeout: 120_000 });
      stalls.push(await stopHeartbeat(page));
      await context.close();
    }
    console.log(`${c.nom}: longest stall ${Math.max(...stalls)} ms (runs: ${stalls.join(', ')} ms)`);
  }
} finally {
  await browser.close();
  await host.stop();
}
