// The record store: versioned, idempotent saves, grouped deletes with deletion markers, examples
// and backup restores. Every write of a module record and its journal entry happens together.
import { MODULES, MODULE_TABLES } from '../catalogue/catalogue';
import { apply_computed_fields } from '../catalogue/catalogue_model';
import { iso_time } from './clock';
import { VERSION_MAX } from './record_check';
import type { FoyoraDatabase, ModuleRecord } from './db';
import { append_journal_entries, append_journal_entry } from './journal';
import { random_uuid } from './security';
import { bound_structure_settings, write_structure_settings, type BoundedStructure, type StructureSettings } from './settings';
import {
  add_tombstones,
  deleted_version,
  drop_tombstones,
  is_keyable_tombstone,
  merge_tombstones,
  read_tombstones,
  take_tombstone,
  tombstone_key,
  type Tombstone,
} from './tombstones';

export type { ModuleRecord } from './db';

/**
 * The version a record takes when it is saved again: one more than the stored one (a stored
 * version that is not a whole number counts as 1), and never above VERSION_MAX, where it stays so
 * that the record can still be saved. The owner's team server gives a member's change the same
 * version, so that the two agree at every step.
 */
export function next_version(stocke: { version_enregistrement?: unknown } | undefined): number {
  if (!stocke) return 1;
  const v = stocke.version_enregistrement;
  const actuelle = typeof v === 'number' && Number.isInteger(v) && v >= 0 ? Math.min(v, VERSION_MAX) : 1;
  return Math.min(actuelle + 1, VERSION_MAX);
}

/**
 * The version a record takes when it comes back after its deletion: one above the version its
 * marker kept, so that an edit made from an older copy meets the conflict; 1 without one.
 */
export const version_after_deletion = (marqueur: Pick<Tombstone, 'version_enregistrement'> | undefined): number => {
  const v = deleted_version(marqueur);
  return v === undefined ? 1 : next_version({ version_enregistrement: v });
};

const text_or_new = (valeur: unknown): string =>
  valeur === undefined || valeur === null || valeur === '' ? random_uuid() : String(valeur);

/**
 * What the record's stored state must still be for a checked save: the version the form was
 * opened on, or 'absente' for a record to bring back that must not have been stored meanwhile.
 */
export type ExpectedBase = number | 'absente';

/** A checked save: stored, or refused because the record changed or went since its base. */
export type UpsertOutcome =
  | { etat: 'enregistre'; record: ModuleRecord }
  | { etat: 'modifiee'; stocke: ModuleRecord; /** The account whose write gave the stored version, when the journal tells it. */ auteur?: string }
  | { etat: 'supprimee'; marqueur?: Tombstone };

/** The stored version as a form reads it: a missing or unreadable version counts as 1. */
export const stored_version = (r: { version_enregistrement?: unknown }): number => {
  const v = Number(r.version_enregistrement);
  return Number.isFinite(v) && v > 0 ? v : 1;
};

/** The account that wrote this version of the record, from its latest journal entry naming it. */
async function version_author(db: FoyoraDatabase, table: string, r: ModuleRecord): Promise<string | undefined> {
  const marque = new RegExp(`(^|[ ;])version=${stored_version(r)}($|[ ;])`);
  const entrees = await db.journal.where('cible').equals(`${table}:${r.id}`).toArray();
  entrees.sort((a, b) => a.horodatage.localeCompare(b.horodatage));
  return entrees.reverse().find((e) => marque.test(e.details))?.utilisateur;
}

/**
 * How the stored record has moved from the base it was expected at, or null when it has not.
 * Part of the caller's transaction over the table, the journal and the markers.
 */
async function moved_from_base(
  db: FoyoraDatabase,
  table: string,
  id: string,
  stocke: ModuleRecord | undefined,
  base: ExpectedBase,
): Promise<Exclude<UpsertOutcome, { etat: 'enregistre' }> | null> {
  if (base !== 'absente' && !stocke) {
    const marqueur = (await read_tombstones(db)).find((t) => t.table === table && t.id === id);
    return { etat: 'supprimee', ...(marqueur ? { marqueur } : {}) };
  }
  if (stocke && (base === 'absente' || stored_version(stocke) !== base)) {
    const auteur = await version_author(db, table, stocke);
    return { etat: 'modifiee', stocke, ...(auteur ? { auteur } : {}) };
  }
  return null;
}

/**
 * Whether the record is still where a question showed it (a version, or deleted), read in one
 * transaction: null when it is, else how it moved since.
 */
export function check_record_base(db: FoyoraDatabase, table: string, id: string, base: ExpectedBase): Promise<Exclude<UpsertOutcome, { etat: 'enregistre' }> | null> {
  const store = db.module_table(table);
  return db.transaction('r', [store, db.journal, db.meta], async () => moved_from_base(db, table, id, await store.get(id), base));
}

export function upsert_record(db: FoyoraDatabase, table: string, record: Record<string, unknown>, utilisateur: string, formation?: boolean): Promise<ModuleRecord>;
/**
 * With an expected base, the save stores only over that base: the check and the write are one
 * transaction, and a record changed or deleted since comes back as a value, written over by nothing.
 */
export function upsert_record(
  db: FoyoraDatabase,
  table: string,
  record: Record<string, unknown>,
  utilisateur: string,
  formation: boolean,
  base: ExpectedBase,
): Promise<UpsertOutcome>;
export async function upsert_record(
  db: FoyoraDatabase,
  table: string,
  record: Record<string, unknown>,
  utilisateur: string,
  formation = false,
  base?: ExpectedBase,
): Promise<ModuleRecord | UpsertOutcome> {
  const now = iso_time(db.clock());
  const id = text_or_new(record.id);
  const op_uuid = text_or_new(record.op_uuid);
  const store = db.module_table(table);
  return db.transaction('rw', [store, db.journal, db.meta], async () => {
    const stocke = await store.get(id);
    if (base !== undefined) {
      const ecart = await moved_from_base(db, table, id, stocke, base);
      if (ecart) return ecart;
    }
    if (stocke && stocke.op_uuid === op_uuid) return base === undefined ? stocke : { etat: 'enregistre', record: stocke };
    // A record written again after its deletion leaves its marker, and goes on above its last version.
    const marqueur = !stocke && !formation ? await take_tombstone(db, table, id) : undefined;
    const version = stocke ? next_version(stocke) : version_after_deletion(marqueur);
    const nouveau: ModuleRecord = {
      ...stocke,
      ...record,
      id,
      op_uuid,
      version_enregistrement: version,
      cree_le: stocke?.cree_le ?? now,
      modifie_le: now,
      est_formation: formation,
      // Every device names a version by the account that wrote it.
      modifie_par: utilisateur,
    } as ModuleRecord;
    await store.put(nouveau);
    if (!formation) {
      if (stocke) await drop_tombstones(db, [{ table, id }]);
      await append_journal_entry(db, utilisateur, stocke ? 'MODIFICATION' : 'CREATION', `${table}:${id}`, `version=${version}`);
    }
    return base === undefined ? nouveau : { etat: 'enregistre', record: nouveau };
  });
}

/**
 * Stores records that are all new (an import): each gets a new identifier, version 1 and, outside
 * training mode, its creation entry in the journal; one transaction for the whole list.
 */
export async function insert_new_records(
  db: FoyoraDatabase,
  table: string,
  records: readonly Record<string, unknown>[],
  utilisateur: string,
  formation = false,
): Promise<ModuleRecord[]> {
  const now = iso_time(db.clock());
  const store = db.module_table(table);
  const nouveaux = records.map(
    (record) =>
      ({
        ...record,
        id: random_uuid(),
        op_uuid: random_uuid(),
        version_enregistrement: 1,
        cree_le: now,
        modifie_le: now,
        est_formation: formation,
        modifie_par: utilisateur,
      }) as ModuleRecord,
  );
  return db.transaction('rw', [store, db.journal], async () => {
    await store.bulkAdd(nouveaux);
    if (!formation) {
      await append_journal_entries(
        db,
        utilisateur,
        nouveaux.map((r) => ({ action: 'CREATION', cible: `${table}:${r.id}`, details: 'version=1' })),
      );
    }
    return nouveaux;
  });
}

/** The versions each record had, for its deletion marker. */
const versions_of = (records: readonly (ModuleRecord | undefined)[]): Map<string, number> =>
  new Map(records.filter((r): r is ModuleRecord => r !== undefined).map((r) => [String(r.id), stored_version(r)]));

/** A checked deletion: done, or refused whole because records changed since they were shown. */
export type DeleteOutcome =
  | { etat: 'supprime'; /** The ids deleted now. */ supprimes: string[]; /** The ids that were gone already: not counted. */ absents: string[] }
  | {
      etat: 'modifiee';
      /** The records stored at another version than the one shown, each with the account that wrote it when known. */
      changes: { stocke: ModuleRecord; auteur?: string }[];
      absents: string[];
    };

export function delete_records(db: FoyoraDatabase, table: string, ids: readonly string[], utilisateur: string): Promise<number>;
/**
 * With the versions the records were shown at ('absente' for an id shown with no record), the
 * deletion takes only those versions: the check and the delete are one transaction. One record
 * changed since refuses the whole deletion; records already gone are neither deleted again,
 * marked nor counted.
 */
export function delete_records(
  db: FoyoraDatabase,
  table: string,
  ids: readonly string[],
  utilisateur: string,
  attendues: ReadonlyMap<string, ExpectedBase>,
): Promise<DeleteOutcome>;
export async function delete_records(
  db: FoyoraDatabase,
  table: string,
  ids: readonly string[],
  utilisateur: string,
  attendues?: ReadonlyMap<string, ExpectedBase>,
): Promise<number | DeleteOutcome> {
  if (ids.length === 0) return attendues ? { etat: 'supprime', supprimes: [], absents: [] } : 0;
  const deleted_at = iso_time(db.clock());
  const store = db.module_table(table);
  return db.transaction('rw', [store, db.journal, db.meta], async () => {
    if (!attendues) {
      const avant = await store.bulkGet([...ids]);
      await store.bulkDelete([...ids]);
      await add_tombstones(db, table, ids.map(String), deleted_at, utilisateur, versions_of(avant));
      await append_journal_entry(db, utilisateur, 'SUPPRESSION_GROUPEE', table, `nb=${ids.length}`);
      return ids.length;
    }
    const uniques = [...new Set(ids.map(String))];
    const stockes = await store.bulkGet(uniques);
    const absents = uniques.filter((_, i) => stockes[i] === undefined);
    const changes: { stocke: ModuleRecord; auteur?: string }[] = [];
    for (const [i, id] of uniques.entries()) {
      // A record gone since is only left uncounted; one stored at another version stops it all.
      const ecart = stockes[i] ? await moved_from_base(db, table, id, stockes[i], attendues.get(id) ?? 'absente') : null;
      if (ecart?.etat === 'modifiee') changes.push({ stocke: ecart.stocke, ...(ecart.auteur ? { auteur: ecart.auteur } : {}) });
    }
    if (changes.length > 0) return { etat: 'modifiee', changes, absents };
    const supprimes = uniques.filter((_, i) => stockes[i] !== undefined);
    if (supprimes.length === 0) return { etat: 'supprime', supprimes, absents };
    await store.bulkDelete(supprimes);
    await add_tombstones(db, table, supprimes, deleted_at, utilisateur, versions_of(stockes));
    await append_journal_entry(db, utilisateur, 'SUPPRESSION_GROUPEE', table, `nb=${supprimes.length}`);
    return { etat: 'supprime', supprimes, absents };
  });
}

/** Markers from another device: each deletes its record whatever its date; all are kept in the list. */
export async function apply_remote_tombstones(
  db: FoyoraDatabase,
  marqueurs: readonly unknown[],
  utilisateur: string,
): Promise<number> {
  if (!Array.isArray(marqueurs) || marqueurs.length === 0) return 0;
  let supprimes = 0;
  // A marker that deletes a record here keeps the version the record had here.
  const versions = new Map<string, number>();
  for (const m of marqueurs) {
    if (!is_keyable_tombstone(m) || !MODULE_TABLES.includes(m.table) || m.id === '') continue;
    const store = db.module_table(m.table);
    const stocke = await store.get(m.id);
    if (stocke !== undefined) {
      await store.delete(m.id);
      versions.set(tombstone_key(m.table, m.id), stored_version(stocke));
      supprimes += 1;
    }
  }
  const avec_versions = versions.size === 0 ? marqueurs : marqueurs.map((m) => {
    const v = is_keyable_tombstone(m) ? versions.get(tombstone_key(m.table, m.id)) : undefined;
    return v !== undefined && v > (deleted_version(m as Tombstone) ?? 0) ? { ...(m as Tombstone), version_enregistrement: v } : m;
  });
  await merge_tombstones(db, avec_versions);
  if (supprimes > 0) await append_journal_entry(db, utilisateur, 'SYNC_TOMBSTONES', 'sync_locale', `nb=${supprimes}`);
  return supprimes;
}

export const sample_record_id = (module_id: string, n: number) => `ex-${module_id}-${n}`;

export async function load_sample_records(db: FoyoraDatabase, utilisateur: string): Promise<number> {
  const now = iso_time(db.clock());
  const ecrits: { table: string; id: string }[] = [];
  // An example deleted before comes back above the version it was deleted at.
  const marqueurs = new Map((await read_tombstones(db)).map((t) => [tombstone_key(t.table, t.id), t]));
  for (const module of MODULES) {
    const store = db.module_table(module.table);
    for (const [i, exemple] of module.exemples.entries()) {
      const id = sample_record_id(module.id, i + 1);
      if ((await store.get(id)) !== undefined) continue;
      await store.put({
        ...apply_computed_fields(module, exemple),
        id,
        op_uuid: `op-${id}`,
        version_enregistrement: version_after_deletion(marqueurs.get(tombstone_key(module.table, id))),
        cree_le: now,
        modifie_le: now,
        est_exemple: true,
        est_formation: false,
      });
      ecrits.push({ table: module.table, id });
    }
  }
  await drop_tombstones(db, ecrits);
  await append_journal_entry(db, utilisateur, 'GENERATION_EXEMPLES', 'tous_modules', `nb=${ecrits.length}`);
  return ecrits.length;
}

/**
 * Deletes the examples the examples step wrote and nobody has edited since: a record is never
 * taken for an example on its flag alone, which a synchronised or imported record may carry.
 */
export async function erase_sample_records(db: FoyoraDatabase, utilisateur: string): Promise<number> {
  let effaces = 0;
  for (const module of MODULES) {
    const store = db.module_table(module.table);
    const candidats = await store.bulkGet(module.exemples.map((_, i) => sample_record_id(module.id, i + 1)));
    const ids = candidats.filter((r) => r?.est_exemple === true).map((r) => r!.id);
    await store.bulkDelete(ids);
    effaces += ids.length;
  }
  await append_journal_entry(db, utilisateur, 'EFFACEMENT_EXEMPLES', 'tous_modules', `nb=${effaces}`);
  return effaces;
}

export interface RestoreResult {
  tablesRestaurees: number;
  lignesRestaurees: number;
  structure: StructureSettings | null;
  /** The settings texts that were longer than the settings form allows, stored cut. */
  raccourcis: BoundedStructure['raccourcis'];
}

/**
 * Replaces the module tables the payload holds, in one transaction: a row the database refuses
 * leaves every table, the settings, the markers and the journal as they were. The settings are
 * stored within the bounds of the settings form, without the keys they do not have.
 */
export async function restore_backup_payload(
  db: FoyoraDatabase,
  payload: Record<string, unknown>,
  utilisateur: string,
): Promise<RestoreResult> {
  const tables = MODULES.map((m) => m.table).filter((t) => Array.isArray(payload?.[t]));
  const stores = tables.map((t) => db.module_table(t));
  return db.transaction('rw', [...stores, db.parametres, db.meta, db.journal], async () => {
    const restaures: { table: string; id: unknown }[] = [];
    let lignes = 0;
    for (const [i, table] of tables.entries()) {
      const rows = payload[table] as ModuleRecord[];
      await stores[i].clear();
      await stores[i].bulkPut(rows);
      for (const r of rows) restaures.push({ table, id: r.id });
      // Training rows come back with the backup but are counted nowhere.
      lignes += rows.filter((r) => r?.est_formation !== true).length;
    }
    await drop_tombstones(db, restaures);
    let structure: StructureSettings | null = null;
    let raccourcis: BoundedStructure['raccourcis'] = [];
    if (payload.structure !== null && typeof payload.structure === 'object') {
      ({ structure, raccourcis } = bound_structure_settings(payload.structure));
      await write_structure_settings(db, structure);
    }
    await append_journal_entry(
      db,
      utilisateur,
      'RESTAURATION_SAUVEGARDE',
      'base_locale',
      `tables=${tables.length};lignes=${lignes}`,
    );
    return { tablesRestaurees: tables.length, lignesRestaurees: lignes, structure, raccourcis };
  });
}
