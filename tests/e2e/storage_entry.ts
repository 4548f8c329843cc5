// Page-side entry for browser tests and benchmarks: the record store as the front end uses it,
// reachable from page.evaluate. Bundled on the fly; never part of the application build.
import { open_database } from '../../web/storage/db';
import { verify_journal_chain } from '../../web/storage/journal';
import { delete_records, load_sample_records, upsert_record } from '../../web/storage/records';
import { pbkdf2_hex, random_uuid, sha256_hex } from '../../web/storage/security';

declare global {
  interface Window {
    __FOYORA_STORAGE__: typeof storage;
  }
}

const storage = {
  open_database,
  upsert_record,
  delete_records,
  load_sample_records,
  verify_journal_chain,
  pbkdf2_hex,
  sha256_hex,
  random_uuid,
};
window.__FOYORA_STORAGE__ = storage;
