// The collaborator's offline queue: changes not yet accepted by the owner's server, oldest first,
// kept in local storage so they survive reloads, sessions and leaving collaborator mode.
//
// Exported: read_offline_queue(), write_offline_queue(list), enqueue_offline_mutation(m),
// remove_queued(entry), queue_entry_for(mutation, owner), belongs_to(entry, owner),
// adopt_owner_identity(list, owner), changes_of_record(list, table, id), mutation_target(entry),
// wire_mutation(entry), overlay_queued_changes(tables, snapshot, queue).
//
// A change follows the owner it was made for, known by the owner's identity (`maitre_id`, which
// its server answers); the address (`maitre`) is only the last known route, used until the
// identity is known.
import type { ModuleRecord } from '../storage/db';
import { storage_get, storage_set, STORAGE_KEYS, type TeamMutation } from './client';

/** Who a queued change or a conflict belongs to: the account that made it, for which owner. */
export interface OwnerStamp {
  /** The identifier of the account that made the change. */
  compte?: string;
  /** The identity of the owner the change is meant for, once known. */
  maitre_id?: string;
  /** The owner address the change was made at. */
  maitre?: string;
}

/** A queued change, with the account and the owner it was made under. */
export interface QueuedMutation extends TeamMutation, OwnerStamp {
  /** A "keep mine" choice sent past the server's version check. */
  force?: boolean;
}

export interface QueueOwner {
  compte: string;
  /** "" while the owner's server has not told its identity. */
  maitre_id: string;
  maitre: string;
}

const is_entry = (v: unknown): v is QueuedMutation =>
  v !== null && typeof v === 'object' && typeof (v as QueuedMutation).op_uuid === 'string' && typeof (v as QueuedMutation).table === 'string';

export function read_offline_queue(): QueuedMutation[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', STORAGE_KEYS.queue) || '[]');
    return Array.isArray(v) ? v.filter(is_entry) : [];
  } catch {
    return [];
  }
}

/** Returns false when the device's storage refused the write (full or blocked). */
export function write_offline_queue(liste: readonly QueuedMutation[]): boolean {
  return storage_set('local', STORAGE_KEYS.queue, JSON.stringify(liste));
}

/**
 * Appends the change at the end, replacing a queued change with the same operation id; returns
 * the new queue, or null when it could not be stored (the change is then nowhere).
 */
export function enqueue_offline_mutation(m: QueuedMutation): QueuedMutation[] | null {
  const liste = [...read_offline_queue().filter((e) => e.op_uuid !== m.op_uuid), m];
  return write_offline_queue(liste) ? liste : null;
}

const same_entry = (a: QueuedMutation, b: QueuedMutation) => a.op_uuid === b.op_uuid && JSON.stringify(a) === JSON.stringify(b);

/**
 * Removes one sent change from the queue as it is stored now. A change queued again with the same
 * operation id but new content meanwhile stays.
 */
export function remove_queued(entry: QueuedMutation): QueuedMutation[] {
  const liste = read_offline_queue();
  const i = liste.findIndex((e) => same_entry(e, entry));
  if (i < 0) return liste;
  const reste = [...liste.slice(0, i), ...liste.slice(i + 1)];
  write_offline_queue(reste);
  return reste;
}

/** The table and record id a change is about. */
export function mutation_target(m: TeamMutation): { table: string; id: string } {
  const id = m.type === 'upsert' ? String((m.record as Record<string, unknown> | undefined)?.id ?? '') : String(m.id ?? '');
  return { table: m.table, id };
}

/** The changes of one record in a queue, oldest first. */
export function changes_of_record<T extends TeamMutation>(liste: readonly T[], table: string, id: string): T[] {
  return liste.filter((e) => e.table === table && mutation_target(e).id === id);
}

export function owner_stamp(owner: QueueOwner): OwnerStamp {
  return { compte: owner.compte, ...(owner.maitre_id ? { maitre_id: owner.maitre_id } : {}), maitre: owner.maitre };
}

export function queue_entry_for(m: TeamMutation, owner: QueueOwner, force = false): QueuedMutation {
  return { ...m, ...owner_stamp(owner), ...(force ? { force: true } : {}) };
}

/**
 * A change is sent only by the account that made it, to the owner it was made for: the same
 * owner identity, whatever its address now; by address only while either identity is unknown.
 */
export function belongs_to(e: OwnerStamp, owner: QueueOwner): boolean {
  if (e.compte !== undefined && e.compte !== owner.compte) return false;
  if (e.maitre_id && owner.maitre_id) return e.maitre_id === owner.maitre_id;
  return e.maitre === undefined || e.maitre === owner.maitre;
}

/**
 * Stamps the owner's identity, now known, on the items made for it before it was known (same
 * account, same address). Returns the list unchanged (the same array) when nothing needed it.
 */
export function adopt_owner_identity<T extends OwnerStamp>(liste: readonly T[], owner: QueueOwner): readonly T[] {
  if (!owner.maitre_id) return liste;
  let change = false;
  const out = liste.map((e) => {
    if (e.maitre_id || !belongs_to(e, owner)) return e;
    change = true;
    return { ...e, maitre_id: owner.maitre_id };
  });
  return change ? out : liste;
}

/** The body the server receives: the change's own keys, without the queue's bookkeeping. */
export function wire_mutation(e: QueuedMutation): TeamMutation {
  const { compte: _c, maitre_id: _i, maitre: _m, force: _f, ...m } = e;
  return m;
}

/**
 * The snapshot's module tables with the queued changes laid over them, in queue order: an upsert
 * replaces the row with its id or comes first when there is none; a delete removes the rows.
 */
export function overlay_queued_changes(
  tables: readonly string[],
  snapshot: Readonly<Record<string, unknown>> | undefined,
  queue: readonly QueuedMutation[],
): Record<string, ModuleRecord[]> {
  const out: Record<string, ModuleRecord[]> = {};
  for (const t of tables) {
    const rows = snapshot?.[t];
    out[t] = Array.isArray(rows) ? ([...rows] as ModuleRecord[]) : [];
  }
  for (const m of queue) {
    const rows = out[m.table];
    if (!rows) continue;
    const { id } = mutation_target(m);
    if (m.type === 'upsert' && m.record) {
      const i = rows.findIndex((r) => r && r.id === id);
      if (i >= 0) rows[i] = m.record as ModuleRecord;
      else rows.unshift(m.record as ModuleRecord);
    } else if (m.type === 'delete' && id) {
      out[m.table] = rows.filter((r) => !(r && r.id === id));
    }
  }
  return out;
}
