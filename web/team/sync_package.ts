// The sync package: two owner devices exchange their module records and deletion markers by hand
// through a JSON file.
//
// Exported for the team screen:
// - build_sync_package(db, appareil, now) and sync_package_file_name(now): the file's content and name.
// - export_sync_package(db, appareil): builds and saves the file; resolves to the message line.
// - import_sync_package(db, texte, utilisateur, conflits): applies a file's text; resolves to
//   {message, changed}; the conflicts found are appended to the list.
// - merge_sync_package_table(local, incoming, table, markers): {ajoutes, remplaces, conflits}.
import { save_file, text_to_base64 } from '../bridge';
import { MODULES } from '../modules/catalogue';
import { APP_CONFIG } from '../storage/app_config';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { apply_remote_tombstones } from '../storage/records';
import { read_tombstones, tombstone_key, type Tombstone } from '../storage/tombstones';
import type { ConflictList, SyncConflict } from './conflicts';

export interface SyncPackage {
  version_format: 1;
  appareil_emetteur: string;
  genere_le: string;
  tables: Record<string, ModuleRecord[]>;
  tombstones: Tombstone[];
}

export interface TableMerge {
  ajoutes: Record<string, unknown>[];
  remplaces: Record<string, unknown>[];
  conflits: SyncConflict[];
}

export const INVALID_PACKAGE_MESSAGE = 'Fichier de synchronisation invalide.';

export async function build_sync_package(db: FoyoraDatabase, appareil: string, now: number): Promise<SyncPackage> {
  const tables: Record<string, ModuleRecord[]> = {};
  for (const m of MODULES) tables[m.table] = (await db.module_table(m.table).toArray()).filter((r) => r.est_formation !== true);
  return { version_format: 1, appareil_emetteur: appareil, genere_le: iso_time(now), tables, tombstones: await read_tombstones(db) };
}

export const sync_package_file_name = (now: number) => `sync-${APP_CONFIG.prefixeProduit.toLowerCase()}-${now}.json`;

export async function export_sync_package(db: FoyoraDatabase, appareil = '', now: number = db.clock()): Promise<string> {
  const paquet = await build_sync_package(db, appareil, now);
  const r = await save_file(sync_package_file_name(now), 'application/json', text_to_base64(JSON.stringify(paquet, null, 2)), false);
  return r.ok ? `Paquet de synchronisation exporté (incluant ${paquet.tombstones.length} suppression(s)). ${r.message}` : r.message;
}

const without_volatile = (r: Record<string, unknown>) => JSON.stringify({ ...r, modifie_le: null, op_uuid: null });
const version_of = (r: Record<string, unknown> | undefined) => Number(r?.version_enregistrement) || 0;

/**
 * Sorts a table's incoming records: new ones, newer versions, and same versions with other content
 * (conflicts). A record deleted here after the package's version of it was written is not
 * brought back.
 */
export function merge_sync_package_table(
  local: readonly Record<string, unknown>[],
  incoming: readonly unknown[],
  table: string,
  marqueurs: ReadonlyMap<string, Tombstone> = new Map(),
): TableMerge {
  const par_id = new Map<string, Record<string, unknown>>();
  for (const r of local) par_id.set(String(r.id), r);
  const out: TableMerge = { ajoutes: [], remplaces: [], conflits: [] };
  for (const brut of incoming) {
    if (brut === null || typeof brut !== 'object' || Array.isArray(brut)) continue;
    const r = brut as Record<string, unknown>;
    const id = String(r.id);
    const l = par_id.get(id);
    if (!l) {
      const m = marqueurs.get(tombstone_key(table, id));
      if (m && !(Date.parse(m.deleted_at) <= Date.parse(String(r.modifie_le)))) continue;
      out.ajoutes.push(r);
    } else if (version_of(r) > version_of(l)) out.remplaces.push(r);
    else if (version_of(r) === version_of(l) && without_volatile(r) !== without_volatile(l)) {
      out.conflits.push({ table, id, local: l, distant: r, source: 'paquet' });
    }
  }
  return out;
}

export interface ImportOutcome {
  message: string;
  /** Records were written or deleted: the counts need refreshing. */
  changed: boolean;
}

export async function import_sync_package(
  db: FoyoraDatabase,
  texte: string,
  utilisateur: string,
  conflits: ConflictList,
): Promise<ImportOutcome> {
  let changed = false;
  try {
    const paquet = JSON.parse(texte) as Record<string, unknown>;
    if (paquet === null || typeof paquet !== 'object' || Array.isArray(paquet)) throw new Error('not an object');
    let supprimes = 0;
    if (Array.isArray(paquet.tombstones) && paquet.tombstones.length > 0) {
      supprimes = await apply_remote_tombstones(db, paquet.tombstones, utilisateur || 'proprietaire');
      changed ||= supprimes > 0;
    }
    const marqueurs = new Map((await read_tombstones(db)).map((t) => [tombstone_key(t.table, t.id), t]));
    const tables = paquet.tables !== null && typeof paquet.tables === 'object' ? (paquet.tables as Record<string, unknown>) : {};
    let ajoutes = 0;
    let remplaces = 0;
    const trouves: SyncConflict[] = [];
    for (const m of MODULES) {
      const recus = tables[m.table];
      if (!Array.isArray(recus)) continue;
      const store = db.module_table(m.table);
      const r = merge_sync_package_table(await store.toArray(), recus, m.table, marqueurs);
      if (r.ajoutes.length > 0) await store.bulkPut(r.ajoutes as ModuleRecord[]);
      if (r.remplaces.length > 0) await store.bulkPut(r.remplaces as ModuleRecord[]);
      ajoutes += r.ajoutes.length;
      remplaces += r.remplaces.length;
      changed ||= r.ajoutes.length + r.remplaces.length > 0;
      trouves.push(...r.conflits);
    }
    conflits.append(trouves);
    return {
      message: `Synchronisation : ${ajoutes} ajouté(s), ${remplaces} mis à jour, ${supprimes} supprimé(s), ${trouves.length} conflit(s) à arbitrer.`,
      changed,
    };
  } catch {
    return { message: INVALID_PACKAGE_MESSAGE, changed };
  }
}
