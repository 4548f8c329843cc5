// Where open conflicts are kept until the user chooses: on the owner's device in a table of its
// own, one row per record, on a collaborator's device in local storage next to the offline queue, each conflict
// stamped with the account and the owner it belongs to.
//
// On the owner's device a member's large version waits in a row of its own, its conflict's row
// holding a stand-in (conflict_records.ts): a conflict is read "as stored" (stand-ins left in, for
// the synchronisation run, which never looks at values) or whole (for the page and the choice).
//
// Exported: ConflictStore, conflict_versions(conflict), merge_conflicts(list, new), join_conflict(old, new),
// same_record(a, b);
// read_owner_conflicts(db), read_owner_conflict(db, table, id), stored_owner_conflict(db, table, id),
// owner_conflict_keys(db), local_op_of(c), keep_owner_conflicts(db, list), write_owner_conflicts(db, list),
// drop_owner_conflict(db, table, id), read_named_owner_conflicts(db), whole_conflicts(db, list, known),
// whole_records(db, records), owner_conflict_store(db), OWNER_CONFLICT_TABLES(db);
// COLLABORATOR_CONFLICTS_KEY, read_collaborator_conflicts(), collaborator_conflict_store(owner).
import { is_stand_in, restore_conflict, split_conflict, stand_in_keys, APART_MARK } from '../storage/conflict_records';
import type { FoyoraDatabase, OwnerConflictRow } from '../storage/db';
import { CLIENT_MESSAGES, storage_get, storage_set } from './client';
import type { ConflictVersion, SyncConflict } from './conflicts';
import { member_namer } from './member_names';
import { adopt_owner_identity, belongs_to, owner_stamp, type QueueOwner } from './offline_queue';
import { fold_versions, version_standing_for } from './version_chains';

export interface ConflictStore {
  read(): Promise<SyncConflict[]>;
  /** Keeps the conflicts; false when the storage refused them. */
  add(nouveaux: readonly SyncConflict[]): Promise<boolean>;
  remove(c: SyncConflict): Promise<void>;
}

export const COLLABORATOR_CONFLICTS_KEY = 'talvek-wifi-conflits';

/** Every version of the other side; a conflict stored with one `distant` has that one only. */
export function conflict_versions(c: Pick<SyncConflict, 'distant' | 'auteur' | 'versions'>): ConflictVersion[] {
  if (Array.isArray(c.versions) && c.versions.length > 0) return c.versions;
  const recu_le = typeof c.distant?.modifie_le === 'string' ? c.distant.modifie_le : '';
  return [{ auteur: c.auteur ?? '', record: c.distant ?? {}, recu_le }];
}

export const same_record = (a: Pick<SyncConflict, 'table' | 'id'>, b: Pick<SyncConflict, 'table' | 'id'>) => a.table === b.table && a.id === b.id;

/**
 * A newer finding on a record whose conflict is open. Where it carries versions (the owner's
 * device), they join the open conflict's: a member's later version takes the place of her earlier
 * one only when it was made from it, directly or through versions in between (fold_versions);
 * otherwise both stay, each by its author, since the owner has answered neither. Any other comes
 * last and none is dropped; the owner's side is the newer finding's. Elsewhere the newer conflict
 * takes the older one's place.
 */
export function join_conflict<T extends SyncConflict>(ancien: T, nouveau: T): T {
  if (!Array.isArray(nouveau.versions) || nouveau.versions.length === 0) return nouveau;
  const versions = fold_versions(conflict_versions(ancien), nouveau.versions);
  // The newest arrival, or the later version of hers it was already made before.
  const derniere = version_standing_for(versions, nouveau.versions.at(-1)!) ?? versions.at(-1)!;
  return { ...nouveau, source: ancien.source, versions, distant: derniere.record, auteur: derniere.auteur || undefined };
}

/** One conflict per record: a newer one joins the open one in its place (join_conflict), others come last. */
export function merge_conflicts<T extends SyncConflict>(
  liste: readonly T[],
  nouveaux: readonly T[],
  meme: (a: T, b: T) => boolean = same_record,
): T[] {
  const out = [...liste];
  for (const c of nouveaux) {
    const i = out.findIndex((x) => meme(x, c));
    if (i >= 0) out[i] = join_conflict(out[i], c);
    else out.push(c);
  }
  return out;
}

const is_record = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

const is_version = (v: unknown): v is ConflictVersion => is_record(v) && typeof v.auteur === 'string' && is_record(v.record);

function is_conflict(v: unknown): v is SyncConflict {
  if (!is_record(v)) return false;
  return typeof v.id === 'string' && typeof v.table === 'string' && is_record(v.local) && is_record(v.distant) && (v.source === 'wifi' || v.source === 'paquet');
}

/** A stored conflict as this code reads it: only well-formed versions, and none when none is left. */
function readable(c: SyncConflict): SyncConflict {
  if (c.versions === undefined) return c;
  const versions = Array.isArray(c.versions) ? c.versions.filter(is_version) : [];
  if (versions.length > 0) return versions.length === c.versions.length ? c : { ...c, versions };
  const { versions: _sans, ...reste } = c;
  return reste;
}

// ---- Owner's device: one row per record in its own table ----

/** The owner's side as a conflict row notes it: its operation, "" when the record is gone here. */
export const local_op_of = (c: Pick<SyncConflict, 'local' | 'suppression_locale'>): string =>
  c.suppression_locale ? '' : String((is_record(c.local) ? c.local.op_uuid : undefined) ?? '');

const stored_conflict = (v: unknown): SyncConflict | null => (is_conflict(v) ? readable(v) : null);

/** The tables a transaction writing the owner's conflicts takes. */
export const OWNER_CONFLICT_TABLES = (db: FoyoraDatabase) => [db.conflits_proprietaire, db.versions_a_part];

/** The records the stand-ins name, read by their keys. */
async function apart_records(db: FoyoraDatabase, cles: readonly string[]): Promise<Map<string, Record<string, unknown>>> {
  const out = new Map<string, Record<string, unknown>>();
  if (cles.length === 0) return out;
  for (const [i, l] of (await db.versions_a_part.bulkGet([...cles])).entries()) if (l) out.set(cles[i], l.record);
  return out;
}

/** The conflicts with every record whole: from `known` (what the page holds) where it has it, else read. */
export async function whole_conflicts<T extends SyncConflict>(db: FoyoraDatabase, liste: readonly T[], known: readonly SyncConflict[] = []): Promise<T[]> {
  const cles = liste.flatMap((c) => stand_in_keys(c));
  if (cles.length === 0) return [...liste];
  const records = new Map<string, Record<string, unknown>>();
  for (const c of liste) {
    const tenu = known.find((k) => same_record(k, c));
    if (!tenu) continue;
    for (const v of c.versions ?? []) {
      if (!is_stand_in(v.record)) continue;
      const op = v.record.op_uuid;
      const pareille = tenu.versions?.find((x) => x.auteur === v.auteur && x.record.op_uuid === op && !is_stand_in(x.record));
      if (pareille) records.set(v.record[APART_MARK] as string, pareille.record);
    }
  }
  for (const [cle, r] of await apart_records(db, cles.filter((k) => !records.has(k)))) records.set(cle, r);
  return liste.map((c) => restore_conflict(c, records));
}

/** The records given, each stand-in replaced by the record its row holds. */
export async function whole_records(db: FoyoraDatabase, liste: readonly Record<string, unknown>[]): Promise<Record<string, unknown>[]> {
  const records = await apart_records(db, liste.filter(is_stand_in).map((r) => r[APART_MARK] as string));
  return liste.map((r) => (is_stand_in(r) ? (records.get(r[APART_MARK] as string) ?? r) : r));
}

export async function read_owner_conflicts(db: FoyoraDatabase): Promise<SyncConflict[]> {
  const lignes = await db.conflits_proprietaire.orderBy('rang').toArray();
  return whole_conflicts(db, lignes.map((l) => stored_conflict(l.conflit)).filter((c): c is SyncConflict => c !== null));
}

/** The record's open conflict as stored, stand-ins left in, if any. */
export async function stored_owner_conflict(db: FoyoraDatabase, table: string, id: string): Promise<SyncConflict | undefined> {
  return stored_conflict((await db.conflits_proprietaire.get([table, id]))?.conflit) ?? undefined;
}

/** The record's open conflict, whole, if any. */
export async function read_owner_conflict(db: FoyoraDatabase, table: string, id: string): Promise<SyncConflict | undefined> {
  const c = await stored_owner_conflict(db, table, id);
  return c && (await whole_conflicts(db, [c]))[0];
}

/**
 * The conflict rows read within one transaction, each read once: a batch of pulled changes reads
 * a record's row to join it, and writes it back without reading it again.
 */
export class OwnerConflictRows {
  private readonly lues = new Map<string, OwnerConflictRow | undefined>();
  constructor(private readonly db: FoyoraDatabase) {}

  async row(table: string, id: string): Promise<OwnerConflictRow | undefined> {
    const cle = `${table}|${id}`;
    if (!this.lues.has(cle)) this.lues.set(cle, await this.db.conflits_proprietaire.get([table, id]));
    return this.lues.get(cle);
  }

  /** Forgets what was read of a row that has been written since. */
  forget(table: string, id: string): void {
    this.lues.delete(`${table}|${id}`);
  }

  /** The record's open conflict as stored, stand-ins left in, if any. */
  async conflict(table: string, id: string): Promise<SyncConflict | undefined> {
    return stored_conflict((await this.row(table, id))?.conflit) ?? undefined;
  }
}

/** The open conflicts' records with the owner's side they were stored with, without reading them whole. */
export async function owner_conflict_keys(db: FoyoraDatabase): Promise<{ table: string; id: string; local_op: string }[]> {
  const cles = (await db.conflits_proprietaire.orderBy('[table+id+local_op]').keys()) as unknown as [string, string, string][];
  return cles.map(([table, id, local_op]) => ({ table, id, local_op }));
}

/**
 * Part of the caller's read-write transaction over OWNER_CONFLICT_TABLES: writes each conflict's
 * row at its `rang`, a large version not stood in yet into a row of its own, and forgets the rows
 * of versions the conflict no longer holds.
 */
export async function write_owner_conflicts(db: FoyoraDatabase, lignes: readonly { conflit: SyncConflict; rang: number }[]): Promise<void> {
  const parts = lignes.map(({ conflit, rang }) => {
    const { conflit: garde, apart } = split_conflict(conflit.table, conflit.id, conflit as unknown as Record<string, unknown>);
    return { ligne: { table: conflit.table, id: conflit.id, rang, local_op: local_op_of(conflit), conflit: garde }, apart };
  });
  // One at a time: each is copied into the database in the step that asks for it, the page
  // drawing between two.
  for (const l of parts.flatMap((p) => p.apart)) await db.versions_a_part.put(l);
  await db.conflits_proprietaire.bulkPut(parts.map((p) => p.ligne));
  const gardees = new Set(parts.flatMap((p) => stand_in_keys(p.ligne.conflit)));
  const oubliees: string[] = [];
  for (const { ligne } of parts) {
    for (const cle of (await db.versions_a_part.where('[table+id]').equals([ligne.table, ligne.id]).primaryKeys()) as string[]) if (!gardees.has(cle)) oubliees.push(cle);
  }
  if (oubliees.length > 0) await db.versions_a_part.bulkDelete(oubliees);
}

/**
 * Part of the caller's read-write transaction over OWNER_CONFLICT_TABLES when there is one:
 * each record's row is read and written once, joining its open conflict in place. Resolves to
 * the stored conflicts of the given records, with the versions they have joined (those stored
 * before as stand-ins: whole_conflicts gives their records).
 */
export async function keep_owner_conflicts(db: FoyoraDatabase, nouveaux: readonly SyncConflict[], lues?: OwnerConflictRows): Promise<SyncConflict[]> {
  if (nouveaux.length === 0) return [];
  const par_fiche = new Map<string, SyncConflict>();
  for (const c of nouveaux) {
    const cle = `${c.table}|${c.id}`;
    const avant = par_fiche.get(cle);
    par_fiche.set(cle, avant ? join_conflict(avant, c) : c);
  }
  const liste = [...par_fiche.values()];
  // A row is read once per transaction; the versions it stands in for are never read here.
  const existantes = await Promise.all(liste.map((c) => (lues ? lues.row(c.table, c.id) : db.conflits_proprietaire.get([c.table, c.id]))));
  let rang = (((await db.conflits_proprietaire.orderBy('rang').lastKey()) as number | undefined) ?? -1) + 1;
  const lignes = liste.map((c, i) => {
    const ligne = existantes[i];
    const ancien = stored_conflict(ligne?.conflit);
    const conflit = ancien ? join_conflict(ancien, c) : c;
    return { rang: ligne ? ligne.rang : rang++, conflit };
  });
  await write_owner_conflicts(db, lignes);
  return lignes.map((l) => l.conflit);
}

/** Part of the caller's read-write transaction over OWNER_CONFLICT_TABLES when there is one. */
export async function drop_owner_conflict(db: FoyoraDatabase, table: string, id: string): Promise<void> {
  await db.conflits_proprietaire.delete([table, id]);
  await db.versions_a_part.where('[table+id]').equals([table, id]).delete();
}

/** The stored conflicts with every version named by the owner's accounts as they are now. */
export async function read_named_owner_conflicts(db: FoyoraDatabase): Promise<SyncConflict[]> {
  const liste = await read_owner_conflicts(db);
  if (liste.length === 0) return liste;
  const nommer = member_namer(await db.comptes.toArray());
  return liste.map((c) => ({ ...c, versions: conflict_versions(c).map((v) => (v.auteur ? { ...v, nom: nommer(v.auteur) } : v)) }));
}

export function owner_conflict_store(db: FoyoraDatabase): ConflictStore {
  return {
    read: () => read_named_owner_conflicts(db),
    add: async (nouveaux) => {
      try {
        await db.transaction('rw', OWNER_CONFLICT_TABLES(db), () => keep_owner_conflicts(db, nouveaux));
        return true;
      } catch {
        return false;
      }
    },
    remove: (c) => db.transaction('rw', OWNER_CONFLICT_TABLES(db), () => drop_owner_conflict(db, c.table, c.id)),
  };
}

// ---- Collaborator's device: local storage, every account's and owner's conflicts in one list ----

export function read_collaborator_conflicts(): SyncConflict[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', COLLABORATOR_CONFLICTS_KEY) || '[]');
    return Array.isArray(v) ? v.filter(is_conflict) : [];
  } catch {
    return [];
  }
}

function write_collaborator_conflicts(liste: readonly SyncConflict[]): boolean {
  return storage_set('local', COLLABORATOR_CONFLICTS_KEY, liste.length === 0 ? null : JSON.stringify(liste));
}

/** The conflicts of the account and owner `owner()` names; the others stay stored for their return. */
export function collaborator_conflict_store(owner: () => QueueOwner): ConflictStore {
  const mine = (c: SyncConflict, o: QueueOwner) => belongs_to(c, o);
  return {
    read: async () => {
      const o = owner();
      const toutes = read_collaborator_conflicts();
      const adoptees = adopt_owner_identity(toutes, o);
      if (adoptees !== toutes) write_collaborator_conflicts(adoptees);
      return adoptees.filter((c) => mine(c, o));
    },
    add: async (nouveaux) => {
      const o = owner();
      const stamp = owner_stamp(o);
      const marques = nouveaux.map((c) => ({ ...c, ...stamp }));
      return write_collaborator_conflicts(merge_conflicts(read_collaborator_conflicts(), marques, (a, b) => same_record(a, b) && mine(a, o)));
    },
    remove: async (c) => {
      const o = owner();
      const toutes = read_collaborator_conflicts();
      const reste = toutes.filter((x) => !(same_record(x, c) && mine(x, o)));
      if (reste.length !== toutes.length && !write_collaborator_conflicts(reste)) throw new Error(CLIENT_MESSAGES.memoirePleine);
    },
  };
}
