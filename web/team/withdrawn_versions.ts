// A member who took another version in her dialog withdrew hers: the owner's device drops her
// withdrawn versions from the record's stored conflict, and closes it when no member's version is
// left (the owner's record stays as it is, which is what she took), so that none is offered or applied.
//
// Exported: withdrawal_of(change), without_withdrawn_versions(conflict, withdrawal),
// apply_withdrawals(db, withdrawals, found), conflicts_after_withdrawals(db, withdrawals).
import type { FoyoraDatabase } from '../storage/db';
import { conflict_versions, drop_owner_conflict, read_owner_conflict, same_record, stored_owner_conflict, write_owner_conflicts } from './conflict_store';
import type { ConflictVersion, SyncConflict } from './conflicts';

/** A pulled withdrawal: the member's operations on one record she no longer stands by. */
export interface Withdrawal {
  table: string;
  id: string;
  auteur: string;
  ops: ReadonlySet<string>;
}

/** The withdrawal a pulled change is, or null when it is none or names nothing. */
export function withdrawal_of(m: Record<string, unknown>): Withdrawal | null {
  if (m.type !== 'retrait' || typeof m.table !== 'string' || typeof m.id !== 'string' || m.id === '') return null;
  if (typeof m.utilisateur !== 'string' || m.utilisateur === '' || !Array.isArray(m.retire_ops)) return null;
  const ops = new Set(m.retire_ops.filter((op): op is string => typeof op === 'string' && op !== ''));
  return ops.size > 0 ? { table: m.table, id: m.id, auteur: m.utilisateur, ops } : null;
}

// Only her own: the same operation under another author's name is not hers to withdraw.
const withdrawn = (v: ConflictVersion, w: Withdrawal) => v.auteur === w.auteur && w.ops.has(String(v.record.op_uuid ?? ''));

/**
 * The conflict without her withdrawn versions: the same object when it holds none of them, null
 * when no version is left. The newest version left becomes the one compared.
 */
export function without_withdrawn_versions<T extends SyncConflict>(c: T, w: Withdrawal): T | null {
  if (!same_record(c, w)) return c;
  const versions = conflict_versions(c);
  const reste = versions.filter((v) => !withdrawn(v, w));
  if (reste.length === versions.length) return c;
  if (reste.length === 0) return null;
  const derniere = reste.at(-1)!;
  return { ...c, versions: reste, distant: derniere.record, auteur: derniere.auteur || undefined };
}

/**
 * Part of the caller's read-write transaction over the owner's conflict tables: takes the withdrawn
 * versions out of the stored conflicts and out of the conflicts the batch found (which are joined
 * to the stored ones afterwards). Resolves to the found conflicts still holding a version.
 */
export async function apply_withdrawals(db: FoyoraDatabase, retraits: readonly Withdrawal[], trouves: readonly SyncConflict[]): Promise<SyncConflict[]> {
  let reste: SyncConflict[] = [...trouves];
  for (const w of retraits) {
    reste = reste.map((c) => without_withdrawn_versions(c, w)).filter((c): c is SyncConflict => c !== null);
    const stocke = await stored_owner_conflict(db, w.table, w.id);
    if (!stocke) continue;
    const apres = without_withdrawn_versions(stocke, w);
    if (apres === stocke) continue;
    if (apres === null) {
      await drop_owner_conflict(db, w.table, w.id);
      continue;
    }
    const ligne = await db.conflits_proprietaire.get([w.table, w.id]);
    await write_owner_conflicts(db, [{ rang: ligne!.rang, conflit: apres }]);
  }
  return reste;
}

/** Each withdrawn record's conflict as stored now; undefined where it is closed. */
export async function conflicts_after_withdrawals(
  db: FoyoraDatabase,
  retraits: readonly Withdrawal[],
): Promise<{ table: string; id: string; conflit: SyncConflict | undefined }[]> {
  const vus = new Map<string, { table: string; id: string }>();
  for (const w of retraits) vus.set(`${w.table}|${w.id}`, { table: w.table, id: w.id });
  return Promise.all([...vus.values()].map(async (k) => ({ ...k, conflit: await read_owner_conflict(db, k.table, k.id) })));
}
