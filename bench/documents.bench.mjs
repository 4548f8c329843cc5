// Document speed in headless chromium on the test host's page, through the application itself:
// the PDF of a 500-row list and of a record sheet, saved from the A4 viewer, and the import of a
// 5,000-row CSV file from the list's tools; prints the first PDF (engine fetch included) and the
// median of 5 of each.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/documents.bench.mjs'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTesthost, launchBrowser, openPage } from '../tests/e2e/harness.mjs';
import { injectStorage } from '../tests/e2e/storage_bundle.mjs';

const RUNS = 5;
const LIST_ROWS = 500;
const CSV_ROWS = Number(process.argv[2] ?? 5000);
const DONS = 'Dons Financiers, Parrainages & Caisse Économe';
const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';

const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
const ms = (t) => `${Math.round(t)} ms`;

/** Clicks the button and times, in the page, until the status line holds the text. */
function timed(page, button, text) {
  return page.evaluate(
    ({ button, text }) =>
      new Promise((resolve, reject) => {
        const target = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === button);
        if (!target) return reject(new Error(`no button ${button}`));
        const t0 = performance.now();
        const done = () => [...document.querySelectorAll('[role="status"]')].some((s) => s.textContent.includes(text));
        const observer = new MutationObserver(() => {
          if (!done()) return;
          observer.disconnect();
          resolve(performance.now() - t0);
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        target.click();
      }),
    { button, text },
  );
}

const host = await startTesthost();
const browser = await launchBrowser();
const folder = mkdtempSync(join(tmpdir(), 'talvek-bench-'));
try {
  const { page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
  await page.getByText("Initialisation de l'appareil maître").waitFor();
  await page.getByLabel('Identifiant du Propriétaire *').fill('Directrice');
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill('246810');
  await page.getByLabel('Confirmez le code PIN *').fill('246810');
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.getByLabel('Nom de votre structure').fill('Foyer Espérance');
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });

  await injectStorage(page);
  await page.evaluate(async (count) => {
    const db = window.__FOYORA_STORAGE__.open_database();
    const now = Date.now();
    const rows = Array.from({ length: count }, (_, i) => ({
      id: crypto.randomUUID(),
      op_uuid: crypto.randomUUID(),
      version_enregistrement: 1,
      cree_le: new Date(now - i * 1000).toISOString(),
      modifie_le: new Date(now - i * 1000).toISOString(),
      est_exemple: false,
      est_formation: false,
      num_recu_don: `DON-${String(i).padStart(5, '0')}`,
      date_don: `${String((i % 28) + 1).padStart(2, '0')}/11/2026`,
      bienfaiteur_parrain: `Bienfaiteur ${i} Mavoungou`,
      type_ressource: i % 2 ? "Parrainage mensuel d'enfants" : 'Quête paroissiale / don communautaire',
      mode_reglement: 'Mobile Money Orphelinat',
      montant_attendu: 150000,
      montant_verse: 100000 + i,
      reste_a_payer: 50000 - i,
      statut: 'Encaissé & Reçu délivré',
      observations: i % 5 ? '' : 'Affecté aux fournitures scolaires du trimestre.',
    }));
    await db.module_table('dons_parrainages_caisse_orphelinat').bulkPut(rows);
    db.close();
  }, LIST_ROWS);

  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: DONS }).click();
  await page.getByText(`${LIST_ROWS} éléments`).waitFor({ timeout: 60_000 });

  // The list in landscape, saved from its preview.
  await page.getByRole('button', { name: 'PDF / Imprimer la liste' }).click();
  await page.getByRole('dialog', { name: /^Visualiseur PDF A4/ }).waitFor();
  const list = [];
  const first_list = await timed(page, 'Enregistrer PDF', 'Fichier enregistré dans');
  for (let i = 0; i < RUNS; i++) list.push(await timed(page, 'Enregistrer PDF', 'Fichier enregistré dans'));
  await page.keyboard.press('Escape');

  // One record sheet, saved from its preview; long lists draw only the rows near the window.
  await page.locator('input[type="search"]').fill('DON-00000');
  await page.getByRole('row').filter({ hasText: 'DON-00000' }).getByRole('button', { name: 'Ouvrir' }).click();
  await page.getByRole('button', { name: 'Aperçu & PDF A4' }).click();
  await page.getByRole('dialog', { name: /^Visualiseur PDF A4/ }).waitFor();
  const sheet = [];
  for (let i = 0; i < RUNS; i++) sheet.push(await timed(page, 'Enregistrer PDF', 'Fichier enregistré dans'));
  await page.keyboard.press('Escape');

  console.error(`list PDF ${ms(median(list))}, sheet PDF ${ms(median(sheet))}`);
  // A 5,000-row CSV in the format the export writes, imported into the store module.
  // Every field the form requires is given, so every row is stored.
  const keys = ['num_bon_economat', 'date_mouvement', 'designation_denree', 'categorie_stock', 'provenance_don_achat', 'quantite_unites', 'valeur_estimee', 'statut', 'observations'];
  const lines = [keys.join(';')];
  for (let i = 0; i < CSV_ROWS; i++) {
    lines.push(
      [
        `ECO-${i}`,
        '02/12/2026',
        `Sac de riz 25 kg n°${i}`,
        'Vivres secs (riz, haricots, huile, lait)',
        '"Paroisse Saint-Pierre; don"',
        String((i % 40) + 1),
        String(15000 + i),
        'En réserve magasin fermé',
        i % 3 ? '' : '"Stock vérifié\r\nà la réception"',
      ].join(';'),
    );
  }
  const csv = join(folder, 'economat.csv');
  writeFileSync(csv, `\uFEFF${lines.join('\r\n')}`);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
  const imports = [];
  for (let i = 1; i <= RUNS; i++) {
    await page.evaluate(() => document.querySelectorAll('[aria-label="Fermer le message"]').forEach((b) => b.click()));
    const t0 = Date.now();
    await page.getByLabel('Fichier CSV à importer').setInputFiles(csv);
    await page.getByText(`${CSV_ROWS} ligne(s) importée(s) depuis le fichier CSV.`).waitFor({ timeout: 120_000 }).catch(async (error) => {
      await page.screenshot({ path: join(folder, '..', 'talvek-bench-import.png') });
      throw error;
    });
    imports.push(Date.now() - t0);
    console.error(`import ${i}: ${ms(imports.at(-1))}`);
    // Each run starts on an empty table: the list's own rendering of the new rows is not timed.
    await page.getByText(`${CSV_ROWS} éléments`).waitFor({ timeout: 300_000 });
    await page.evaluate(async (table) => {
      const db = window.__FOYORA_STORAGE__.open_database();
      await db.module_table(table).clear();
      db.close();
    }, 'economat_vivres_dons_nature');
    await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Accueil', exact: true }).click();
    await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
    await page.getByText(`Aucun élément enregistré dans ${ECONOMAT}.`).waitFor({ timeout: 60_000 });
  }

  console.log(`PDF of a ${LIST_ROWS}-row list (landscape): first ${ms(first_list)}, median of ${RUNS} ${ms(median(list))}`);
  console.log(`PDF of a record sheet: median of ${RUNS} ${ms(median(sheet))}`);
  console.log(`Import of a ${CSV_ROWS}-row CSV file: median of ${RUNS} ${ms(median(imports))}`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(folder, { recursive: true, force: true });
}
