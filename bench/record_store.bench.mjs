// Saves 2,000 records through upsert_record in headless chromium (the test host's page, real
// IndexedDB), reads them back, and prints records per second for each.
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/record_store.bench.mjs'
import { startTesthost, launchBrowser, openPage } from '../tests/e2e/harness.mjs';
import { injectStorage } from '../tests/e2e/storage_bundle.mjs';

const COUNT = Number(process.argv[2] ?? 2000);

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, host.url);
  await injectStorage(page);
  const result = await page.evaluate(async (count) => {
    const s = window.__FOYORA_STORAGE__;
    const db = s.open_database();
    const table = 'dons_parrainages_caisse_orphelinat';
    const ids = [];
    let t = performance.now();
    for (let i = 0; i < count; i++) {
      const r = await s.upsert_record(
        db,
        table,
        {
          num_recu_don: `DON-2026-${String(i).padStart(4, '0')}`,
          date_don: '20/11/2026',
          bienfaiteur_parrain: `Bienfaiteur ${i}`,
          type_ressource: "Parrainage mensuel d'enfants",
          mode_reglement: 'Mobile Money Orphelinat',
          montant_attendu: 50000 + i,
          montant_verse: 25000,
          reste_a_payer: 25000 + i,
          statut: 'Promesse partielle versée',
          observations: '',
          est_exemple: false,
        },
        'bench',
      );
      ids.push(r.id);
    }
    const writeMs = performance.now() - t;

    t = performance.now();
    let found = 0;
    for (const id of ids) if (await db.table(table).get(id)) found += 1;
    const readOneMs = performance.now() - t;

    t = performance.now();
    const all = await db.table(table).toArray();
    const readAllMs = performance.now() - t;

    const chain = await s.verify_journal_chain(db);
    db.close();
    return { writeMs, readOneMs, readAllMs, found, listed: all.length, chain };
  }, COUNT);

  if (result.found !== COUNT || result.listed !== COUNT || !result.chain.intact) {
    throw new Error(`bench: records or journal not as written: ${JSON.stringify(result)}`);
  }
  const rate = (ms) => Math.round((COUNT * 1000) / ms);
  console.log(`records: ${COUNT} (chromium ${browser.version()}, real IndexedDB)`);
  console.log(`upsert_record, one at a time: ${rate(result.writeMs)} records/s (${result.writeMs.toFixed(0)} ms)`);
  console.log(`read back by id: ${rate(result.readOneMs)} records/s (${result.readOneMs.toFixed(0)} ms)`);
  console.log(`read back as one list: ${rate(result.readAllMs)} records/s (${result.readAllMs.toFixed(0)} ms)`);
  console.log(`journal: ${result.chain.total} entries, chain intact`);
} finally {
  await browser.close();
  await host.stop();
}
