// The dashboard's counts: records of each module that are not training rows.
import { MODULES } from '../catalogue/catalogue';
import type { FoyoraDatabase } from '../storage/db';

export type RecordCounts = Record<string, number>;

const real_rows = (lignes: readonly unknown[]) =>
  lignes.filter((l) => !(l && typeof l === 'object' && (l as { est_formation?: unknown }).est_formation === true)).length;

export function count_records_in_tables(tables: Readonly<Record<string, readonly unknown[] | undefined>>): RecordCounts {
  const compte: RecordCounts = {};
  for (const m of MODULES) {
    const lignes = tables[m.table];
    compte[m.id] = Array.isArray(lignes) ? real_rows(lignes) : 0;
  }
  return compte;
}

export async function count_local_records(db: FoyoraDatabase): Promise<RecordCounts> {
  const compte: RecordCounts = {};
  for (const m of MODULES) compte[m.id] = real_rows(await db.module_table(m.table).toArray());
  return compte;
}
