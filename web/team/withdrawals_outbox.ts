// Her withdrawals of her versions (she took another version in her dialog), kept on her phone
// until the owner's server has taken them, like her changes: through reloads, a lost link and a
// sign-out. Each goes only under the account and to the owner it was made for.
//
// Exported: PendingWithdrawal, read_withdrawals(), queue_withdrawal(owner, table, id, ops, op_uuid),
// drop_withdrawal(op_uuid), withdrawal_mutation(entry).
import { random_uuid } from '../storage/security';
import { storage_get, storage_set, type TeamWithdrawal } from './client';
import { owner_stamp, type OwnerStamp, type QueueOwner } from './offline_queue';

const KEY = 'talvek-wifi-retraits';
/** As many operations as the owner's server takes in one withdrawal: her latest ones. */
export const WITHDRAWN_OPS_MAX = 64;

export interface PendingWithdrawal extends OwnerStamp {
  op_uuid: string;
  table: string;
  id: string;
  retire_ops: string[];
}

const is_entry = (v: unknown): v is PendingWithdrawal => {
  if (v === null || typeof v !== 'object') return false;
  const e = v as PendingWithdrawal;
  return typeof e.op_uuid === 'string' && typeof e.table === 'string' && typeof e.id === 'string' && Array.isArray(e.retire_ops);
};

export function read_withdrawals(): PendingWithdrawal[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', KEY) || '[]');
    return Array.isArray(v) ? v.filter(is_entry) : [];
  } catch {
    return [];
  }
}

function write_withdrawals(liste: readonly PendingWithdrawal[]): boolean {
  return storage_set('local', KEY, JSON.stringify(liste));
}

/** Queues the withdrawal of those operations (none: nothing); false when the storage refused it. */
export function queue_withdrawal(owner: QueueOwner, table: string, id: string, ops: readonly string[], op_uuid = random_uuid()): boolean {
  const retire_ops = [...new Set(ops.filter((op) => op !== ''))].slice(-WITHDRAWN_OPS_MAX);
  if (retire_ops.length === 0) return true;
  return write_withdrawals([...read_withdrawals(), { ...owner_stamp(owner), op_uuid, table, id, retire_ops }]);
}

export function drop_withdrawal(op_uuid: string): void {
  write_withdrawals(read_withdrawals().filter((e) => e.op_uuid !== op_uuid));
}

/** The body the server receives. */
export function withdrawal_mutation(e: PendingWithdrawal): TeamWithdrawal {
  return { type: 'retrait', op_uuid: e.op_uuid, table: e.table, id: e.id, retire_ops: e.retire_ops };
}
