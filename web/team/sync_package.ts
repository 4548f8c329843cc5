// The sync package: two owner devices exchange their module records and deletion markers by hand
// through a JSON file.
//
// Exported for the team screen:
// - build_sync_package(db, appareil, now) and sync_package_file_name(now): the file's content and name.
// - export_sync_package(db, appareil): builds and saves the file; resolves to the message line.
// - import_sync_package(db, texte, utilisateur, conflits): checks the whole file, then applies it
//   in one transaction; resolves to {message, changed}; the conflicts found are appended to the list.
// - sync_package_valid(value): the whole check of a parsed file.
// - merge_sync_package_table(local, incoming, table, markers): {ajoutes, remplaces, conflits}.
import { save_file, text_to_base64 } from '../bridge';
import { MODULES } from '../catalogue/catalogue';
import { is_acceptable_file_row } from '../modules/record_rules';
import { APP_CONFIG } from '../storage/app_config';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { is_plain_object as is_object } from '../storage/record_check';
import { apply_remote_tombstones, version_after_deletion } from '../storage/records';
import { random_uuid } from '../storage/security';
import { deleted_version, read_tombstones, tombstone_key, type Tombstone } from '../storage/tombstones';
import { TEAM_MESSAGES } from './team_admin';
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

export const INVALID_PACKAGE_MESSAGE = TEAM_MESSAGES.paquetInvalide;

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

const without_volatile = (r: Record<string, unknown>) => JSON.stringify({ ...r, modifie_le: null, modifie_par: null, op_uuid: null });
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
      // As a version of its own, it joins a conflict already open on the record instead of replacing it.
      out.conflits.push({ table, id, local: l, distant: r, source: 'paquet', versions: [{ auteur: '', record: r, recu_le: '' }] });
    }
  }
  return out;
}

/**
 * A record the package brings back after its deletion here goes on above the version it was
 * deleted at, as a new operation, so that an edit made from an older copy meets the conflict.
 */
function above_deletion(r: Record<string, unknown>, marqueur: Tombstone | undefined): Record<string, unknown> {
  const avant = deleted_version(marqueur);
  if (avant === undefined || version_of(r) > avant) return r;
  return { ...r, version_enregistrement: version_after_deletion(marqueur), op_uuid: random_uuid() };
}

export interface ImportOutcome {
  message: string;
  /** Records were written or deleted: the counts need refreshing. */
  changed: boolean;
}

const is_text = (v: unknown): v is string => typeof v === 'string';

function is_well_formed_tombstone(m: unknown): boolean {
  return is_object(m) && is_text(m.table) && is_text(m.id) && is_text(m.deleted_by) && is_text(m.deleted_at) && !Number.isNaN(Date.parse(m.deleted_at));
}

/**
 * The package's format fields, every table a list of records with a text id that pass the record
 * rules with their version, every marker complete. A file that fails anywhere is refused whole.
 */
export function sync_package_valid(paquet: unknown): paquet is Partial<SyncPackage> & { version_format: 1 } {
  if (!is_object(paquet) || paquet.version_format !== 1) return false;
  if (paquet.appareil_emetteur !== undefined && !is_text(paquet.appareil_emetteur)) return false;
  if (paquet.genere_le !== undefined && !is_text(paquet.genere_le)) return false;
  if (paquet.tombstones !== undefined && !(Array.isArray(paquet.tombstones) && paquet.tombstones.every(is_well_formed_tombstone))) return false;
  if (paquet.tables === undefined) return true;
  if (!is_object(paquet.tables)) return false;
  return Object.entries(paquet.tables).every(([table, lignes]) => Array.isArray(lignes) && lignes.every((r) => is_acceptable_file_row(table, r, true)));
}

export async function import_sync_package(
  db: FoyoraDatabase,
  texte: string,
  utilisateur: string,
  conflits: ConflictList,
): Promise<ImportOutcome> {
  let paquet: unknown;
  try {
    paquet = JSON.parse(texte);
  } catch {
    return { message: INVALID_PACKAGE_MESSAGE, changed: false };
  }
  if (!sync_package_valid(paquet)) return { message: INVALID_PACKAGE_MESSAGE, changed: false };
  const marqueurs_recus = paquet.tombstones ?? [];
  const tables: Record<string, unknown> = paquet.tables ?? {};
  const stores = MODULES.map((m) => db.module_table(m.table));
  try {
    // Markers, records and the journal entry are written together: a failure leaves all as it was.
    const issue = await db.transaction('rw', [...stores, db.meta, db.journal], async () => {
      const supprimes = marqueurs_recus.length > 0 ? await apply_remote_tombstones(db, marqueurs_recus, utilisateur || 'proprietaire') : 0;
      const marqueurs = new Map((await read_tombstones(db)).map((t) => [tombstone_key(t.table, t.id), t]));
      let ajoutes = 0;
      let remplaces = 0;
      const trouves: SyncConflict[] = [];
      for (const [i, m] of MODULES.entries()) {
        const recus = tables[m.table];
        if (!Array.isArray(recus)) continue;
        const r = merge_sync_package_table(await stores[i].toArray(), recus, m.table, marqueurs);
        if (r.ajoutes.length > 0) await stores[i].bulkPut(r.ajoutes.map((a) => above_deletion(a, marqueurs.get(tombstone_key(m.table, String(a.id))))) as ModuleRecord[]);
        if (r.remplaces.length > 0) await stores[i].bulkPut(r.remplaces as ModuleRecord[]);
        ajoutes += r.ajoutes.length;
        remplaces += r.remplaces.length;
        trouves.push(...r.conflits);
      }
      return { supprimes, ajoutes, remplaces, trouves };
    });
    conflits.append(issue.trouves);
    return {
      message: `Synchronisation : ${issue.ajoutes} ajouté(s), ${issue.remplaces} mis à jour, ${issue.supprimes} supprimé(s), ${issue.trouves.length} conflit(s) à arbitrer.`,
      changed: issue.supprimes + issue.ajoutes + issue.remplaces > 0,
    };
  } catch {
    return { message: INVALID_PACKAGE_MESSAGE, changed: false };
  }
}
