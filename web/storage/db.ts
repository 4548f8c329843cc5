// The one local database: module tables from the catalogue, accounts, settings, journal, meta and training.
import Dexie, { type DBCoreMutateRequest, type Table } from 'dexie';
import { MODULES, MODULE_TABLES } from '../catalogue/catalogue';
import { table_schema } from '../catalogue/catalogue_model';
import type { Account } from './accounts';
import { split_conflict, type ApartRecordRow } from './conflict_records';
import { APP_CONFIG } from './app_config';
import { system_clock, type Clock } from './clock';
import type { JournalEntry } from './journal_entry';

export interface ModuleRecord {
  id: string;
  op_uuid: string;
  version_enregistrement: number;
  cree_le: string;
  modifie_le: string;
  est_exemple: boolean;
  est_formation: boolean;
  /** The identifier of the account that wrote this version, when known. */
  modifie_par?: string;
  [cle: string]: unknown;
}

export interface KeyValueRow {
  cle: string;
  valeur: unknown;
}

export type TrainingRow = { id: string; [cle: string]: unknown };

/**
 * One open conflict of the owner's device, kept by its record. `rang` keeps the arrival order;
 * `local_op` is the operation of the owner's side when it was stored ("" for a deletion), so that
 * a run can see which conflicts the owner's edits have overtaken without reading them whole.
 */
export interface OwnerConflictRow {
  table: string;
  id: string;
  rang: number;
  local_op: string;
  conflit: unknown;
}

/** A change pulled from the team server, stored until it is applied, in the order pulled. */
export interface PendingChangeRow {
  rang?: number;
  /** "" when the change came without one. */
  op_uuid: string;
  mutation: unknown;
}

/** A member's change the owner's device has taken in, by its operation, oldest `rang` first. */
export interface ReceivedOperationRow {
  op_uuid: string;
  rang: number;
}

export function database_name(identifiantPaquet: string = APP_CONFIG.identifiantPaquet): string {
  return `talvek_${identifiantPaquet.replace(/[^A-Za-z0-9]/g, '_')}`;
}

/** The owner's open conflicts were one list in `meta` under this key before they had a table. */
export const LEGACY_CONFLICTS_META_KEY = 'conflits_sync';
/** What the team server handed over and the owner's device has not applied yet (accounts, invitations). */
export const TEAM_PENDING_META_KEY = 'equipe_reception_en_attente';

export function database_schema(): Record<string, string> {
  const schema: Record<string, string> = {
    comptes: 'id, identifiant, role, actif',
    parametres: 'cle',
    journal: 'id, horodatage, action, cible',
    meta: 'cle',
    formation: 'id, apprenant_id, module_id, etat',
  };
  for (const module of MODULES) schema[module.table] = table_schema(module);
  return schema;
}

export interface DatabaseOptions {
  name?: string;
  /** Another IndexedDB implementation (tests use one per case). */
  indexedDB?: IDBFactory;
  IDBKeyRange?: typeof IDBKeyRange;
  clock?: Clock;
}

export class FoyoraDatabase extends Dexie {
  declare comptes: Table<Account, string>;
  declare parametres: Table<KeyValueRow, string>;
  declare journal: Table<JournalEntry, string>;
  declare meta: Table<KeyValueRow, string>;
  declare formation: Table<TrainingRow, string>;
  declare conflits_proprietaire: Table<OwnerConflictRow, [string, string]>;
  declare operations_recues: Table<ReceivedOperationRow, string>;
  declare reception_equipe: Table<PendingChangeRow, number>;
  declare versions_a_part: Table<ApartRecordRow, string>;
  clock: Clock;
  /**
   * Grows before and after every write request on any table, so a reader that notes it before
   * reading and finds it unchanged afterwards knows that nothing was written meanwhile.
   */
  write_generation: number;
  /**
   * Per conflict row ("table|id"), how often a write touched it, each counted before and after
   * like write_generation; `conflict_rows_cleared` grows when a write may have touched any row.
   * A reader that keeps a row it read may keep it while these have not moved.
   */
  readonly conflict_row_writes = new Map<string, number>();
  conflict_rows_cleared = 0;

  constructor(options: DatabaseOptions = {}) {
    super(
      options.name ?? database_name(),
      options.indexedDB ? { indexedDB: options.indexedDB, IDBKeyRange: options.IDBKeyRange } : undefined,
    );
    this.version(1).stores(database_schema());
    // One row per conflict, written once, in place of a list rewritten whole for each new one.
    this.version(2)
      .stores({
        conflits_proprietaire: '[table+id], rang, [table+id+local_op]',
        operations_recues: 'op_uuid, rang',
        reception_equipe: '++rang, op_uuid',
      })
      .upgrade(async (tx) => {
        const ancienne = (await tx.table('meta').get(LEGACY_CONFLICTS_META_KEY))?.valeur;
        if (Array.isArray(ancienne)) {
          const lignes = new Map<string, OwnerConflictRow>();
          for (const c of ancienne) {
            if (c === null || typeof c !== 'object' || typeof c.table !== 'string' || typeof c.id !== 'string') continue;
            const local = c.local !== null && typeof c.local === 'object' ? (c.local as Record<string, unknown>) : {};
            const local_op = c.suppression_locale ? '' : String(local.op_uuid ?? '');
            // The list held one conflict per record; should it hold two, the later one stands.
            lignes.set(`${c.table}|${c.id}`, { table: c.table, id: c.id, rang: lignes.size, local_op, conflit: c });
          }
          await tx.table('conflits_proprietaire').bulkPut([...lignes.values()]);
        }
        await tx.table('meta').delete(LEGACY_CONFLICTS_META_KEY);
        // Pulled changes waited in one list beside the accounts and invitations: each gets its row.
        const attente = (await tx.table('meta').get(TEAM_PENDING_META_KEY))?.valeur;
        if (attente !== null && typeof attente === 'object' && Array.isArray(attente.mutations)) {
          const op = (m: unknown) => (m !== null && typeof m === 'object' && typeof (m as { op_uuid?: unknown }).op_uuid === 'string' ? (m as { op_uuid: string }).op_uuid : '');
          await tx.table('reception_equipe').bulkAdd(attente.mutations.map((mutation: unknown) => ({ op_uuid: op(mutation), mutation })));
          const { mutations: _deplacees, ...reste } = attente;
          if (Array.isArray(reste.comptes_maj) || Array.isArray(reste.invitations_maj)) await tx.table('meta').put({ cle: TEAM_PENDING_META_KEY, valeur: reste });
          else await tx.table('meta').delete(TEAM_PENDING_META_KEY);
        }
      });
    // Members' large versions leave the conflict rows for rows of their own (conflict_records.ts).
    this.version(3)
      .stores({ versions_a_part: 'cle, [table+id]' })
      .upgrade(async (tx) => {
        const lignes = await tx.table('conflits_proprietaire').toArray();
        for (const ligne of lignes as OwnerConflictRow[]) {
          if (ligne.conflit === null || typeof ligne.conflit !== 'object') continue;
          const { conflit, apart } = split_conflict(ligne.table, ligne.id, ligne.conflit as Record<string, unknown>);
          if (apart.length === 0) continue;
          await tx.table('versions_a_part').bulkPut(apart);
          await tx.table('conflits_proprietaire').put({ ...ligne, conflit });
        }
      });
    this.clock = options.clock ?? system_clock;
    this.write_generation = 0;
    this.use({
      stack: 'dbcore',
      name: 'write-generation',
      create: (down) => ({
        ...down,
        table: (name) => {
          const table = down.table(name);
          return {
            ...table,
            mutate: (req) => {
              const lignes = name === 'conflits_proprietaire' ? this.note_conflict_rows(req) : null;
              this.write_generation += 1;
              return table.mutate(req).finally(() => {
                this.write_generation += 1;
                lignes?.();
              });
            },
          };
        },
      }),
    });
  }

  /** Counts a write on conflict rows once now and once more when the returned step runs. */
  private note_conflict_rows(req: DBCoreMutateRequest): () => void {
    const cles: string[] = [];
    if (req.type === 'add' || req.type === 'put') {
      for (const v of req.values as { table?: unknown; id?: unknown }[]) cles.push(`${String(v?.table)}|${String(v?.id)}`);
    } else if (req.type === 'delete') {
      for (const k of req.keys as unknown[]) cles.push(Array.isArray(k) ? `${String(k[0])}|${String(k[1])}` : '');
    }
    const compter = () => {
      if (req.type === 'deleteRange') this.conflict_rows_cleared += 1;
      for (const c of cles) this.conflict_row_writes.set(c, (this.conflict_row_writes.get(c) ?? 0) + 1);
    };
    compter();
    return compter;
  }

  /**
   * One of the five module tables. Table names also arrive from collaborators' changes: refusing
   * any other name keeps accounts, journal and settings out of reach of a record write.
   */
  module_table(table: string): Table<ModuleRecord, string> {
    if (!MODULE_TABLES.includes(table)) throw new Error(`Table de fiches inconnue : ${table}`);
    return this.table(table);
  }
}

export function open_database(options: DatabaseOptions = {}): FoyoraDatabase {
  return new FoyoraDatabase(options);
}

let shared: FoyoraDatabase | null = null;

/** The database object shared by the whole front end, created on first use. */
export function app_database(): FoyoraDatabase {
  shared ??= open_database();
  return shared;
}
