// The record store on the browser's real IndexedDB, with its real transaction auto-commit rules.
import { startTesthost, openPage, assert, assertEqual } from './harness.mjs';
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
