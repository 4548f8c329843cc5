// The record store on the browser's real IndexedDB, with its real transaction auto-commit rules.
import { chromium } from 'playwright-core';
import { startTesthost, openPage, assert, assertEqual, CHROMIUM_FLAGS } from './harness.mjs';
import { injectStorage } from './storage_bundle.mjs';

export const tests = [
  {
    name: 'a saved record and an intact journal chain survive a page reload',
    async run(browser) {
      const host = await startTesthost();
      try {
        const { context, page } = await openPage(browser, host.url);
        await injectStorage(page);
        const saved = await page.evaluate(async () => {
          const s = window.__FOYORA_STORAGE__;
          const db = s.open_database();
          const table = 'enfants_pensionnaires_orphelinat';
          const record = await s.upsert_record(db, table, { nom_enfant: 'Prisca Lemba', age_enfant: 9 }, 'directrice');
          await s.upsert_record(db, table, { ...record, op_uuid: crypto.randomUUID(), age_enfant: 10 }, 'directrice');
          await s.delete_records(db, table, ['absent'], 'directrice');
          await s.load_sample_records(db, 'directrice');
          db.close();
          return { id: record.id, secure: window.isSecureContext };
        });
        assert(saved.secure, 'the page is a secure context');

        await page.reload();
        await injectStorage(page);
        const after = await page.evaluate(async (id) => {
          const s = window.__FOYORA_STORAGE__;
          const db = s.open_database();
          const record = await db.table('enfants_pensionnaires_orphelinat').get(id);
          const journal = await db.table('journal').orderBy('horodatage').toArray();
          const chain = await s.verify_journal_chain(db);
          db.close();
          return {
            name: db.name,
            record: record && { nom: record.nom_enfant, age: record.age_enfant, version: record.version_enregistrement },
            actions: journal.map((e) => e.action),
            chain,
          };
        }, saved.id);
        assertEqual(after.name, 'talvek_com_talvek_foyora', 'database name');
        assertEqual(after.record, { nom: 'Prisca Lemba', age: 10, version: 2 }, 'record after reload');
        assertEqual(after.actions, ['CREATION', 'MODIFICATION', 'SUPPRESSION_GROUPEE', 'GENERATION_EXEMPLES'], 'journal');
        assertEqual(after.chain, { intact: true, total: 4 }, 'chain after reload');
        await context.close();
      } finally {
        await host.stop();
      }
    },
  },
];

// What a collaborator's phone sees: the same page under a LAN name over plain http.
async function cryptoOutcome(page) {
  await injectStorage(page);
  return page.evaluate(async () => {
    const s = window.__FOYORA_STORAGE__;
    const db = s.open_database();
    await s.upsert_record(db, 'economat_vivres_dons_nature', { num_bon_economat: 'ECO-1' }, 'collab');
    const outcome = {
      secure: window.isSecureContext,
      subtle: typeof crypto.subtle,
      pin: await s.pbkdf2_hex('123456', '000102030405060708090a0b0c0d0e0f', 1000),
      digest: await s.sha256_hex('0'.repeat(64) + '|2026-01-01T00:00:00.000Z|proprietaire|CREATION|t:1|version=1'),
      uuid: s.random_uuid(),
      chain: await s.verify_journal_chain(db),
    };
    db.close();
    return outcome;
  });
}

tests.push({
  name: 'a page that is not a secure context hashes and journals like a secure one',
  async run() {
    const host = await startTesthost();
    const port = new URL(host.url).port;
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [...CHROMIUM_FLAGS, '--host-resolver-rules=MAP owner.test 127.0.0.1'],
    });
    try {
      const secure = await cryptoOutcome((await openPage(browser, host.url)).page);
      const lan = await cryptoOutcome((await openPage(browser, `http://owner.test:${port}/`, { invoker: false })).page);
      assertEqual([secure.secure, secure.subtle], [true, 'object'], 'loopback page');
      assertEqual([lan.secure, lan.subtle], [false, 'undefined'], 'LAN page');
      assertEqual(lan.pin, secure.pin, 'PIN hash');
      assertEqual(lan.digest, '8e09262bfbd44b6677af7bfeec78a384cad9d51cce966362d2bc505a289ad2cd', 'digest');
      assert(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(lan.uuid), `uuid ${lan.uuid}`);
      assertEqual(lan.chain, { intact: true, total: 1 }, 'journal on the LAN page');
    } finally {
      await browser.close();
      await host.stop();
    }
  },
});
