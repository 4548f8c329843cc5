// The collaborator's offline queue: changes not yet accepted by the owner's server, oldest first,
// kept in local storage so they survive reloads, sessions and leaving collaborator mode.
//
// Exported: read_offline_queue(), write_offline_queue(list), enqueue_offline_mutation(m),
// remove_queued(entry), drop_queued_upserts(table, id), queue_entry_for(mutation, owner),
// belongs_to(entry, owner), mutation_target(entry), overlay_queued_changes(tables, queue).
import type { ModuleRecord } from '../storage/db';
import { storage_get, storage_set, STORAGE_KEYS, type TeamMutation } from './client';

/** A queued change, with the account and the owner address it was made under. */
export interface QueuedMutation extends TeamMutation {
  /** The identifier of the account that made the change. */
  compte?: string;
  /** The owner address the change is meant for. */
  maitre?: string;
  /** A "keep mine" choice sent past the server's version check. */
  force?: boolean;
}

export interface QueueOwner {
  compte: string;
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

export function write_offline_queue(liste: readonly QueuedMutation[]): void {
  storage_set('local', STORAGE_KEYS.queue, JSON.stringify(liste));
}

/** Appends the change at the end, replacing a queued change with the same operation id. */
export function enqueue_offline_mutation(m: QueuedMutation): QueuedMutation[] {
  const liste = [...read_offline_queue().filter((e) => e.op_uuid !== m.op_uuid), m];
  write_offline_queue(liste);
  return liste;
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

/** Removes every queued upsert of one record; returns the new queue. */
export function drop_queued_upserts(table: string, id: string): QueuedMutation[] {
  const liste = read_offline_queue();
  const reste = liste.filter((e) => !(e.type === 'upsert' && e.table === table && mutation_target(e).id === id));
  if (reste.length !== liste.length) write_offline_queue(reste);
  return reste;
}

export function queue_entry_for(m: TeamMutation, owner: QueueOwner, force = false): QueuedMutation {
  return { ...m, compte: owner.compte, maitre: owner.maitre, ...(force ? { force: true } : {}) };
}

/** A change is sent only by the account that made it, to the owner it was made for. */
export function belongs_to(e: QueuedMutation, owner: QueueOwner): boolean {
  return (e.compte === undefined || e.compte === owner.compte) && (e.maitre === undefined || e.maitre === owner.maitre);
}

/** The body the server receives: the change's own keys, without the queue's bookkeeping. */
export function wire_mutation(e: QueuedMutation): TeamMutation {
  const { compte: _c, maitre: _m, force: _f, ...m } = e;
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
