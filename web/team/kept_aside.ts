// Changes too large for the link they were sent over. Sent again over the same link they would be
// cut again, so they leave the offline queue for this list, kept on the device under their
// record's name until the member sends them again or drops them.
//
// Exported: read_kept_aside(), keep_aside(change, libelle), drop_kept_aside(op_uuid).
import { storage_get, storage_set } from './client';
import type { QueuedMutation } from './offline_queue';

const KEY = 'talvek-wifi-mises-de-cote';

export interface KeptAside {
  change: QueuedMutation;
  /** The record's name, as the member knows it. */
  libelle: string;
}

const is_item = (v: unknown): v is KeptAside => {
  const k = v as KeptAside | null;
  return k !== null && typeof k === 'object' && typeof k.libelle === 'string' && typeof k.change?.op_uuid === 'string' && typeof k.change.table === 'string';
};

export function read_kept_aside(): KeptAside[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', KEY) || '[]');
    return Array.isArray(v) ? v.filter(is_item) : [];
  } catch {
    return [];
  }
}

/** Keeps the change aside (replacing one with the same operation id); false when storage refused it. */
export function keep_aside(change: QueuedMutation, libelle: string): boolean {
  const liste = [...read_kept_aside().filter((k) => k.change.op_uuid !== change.op_uuid), { change, libelle }];
  return storage_set('local', KEY, JSON.stringify(liste));
}

export function drop_kept_aside(op_uuid: string): boolean {
  return storage_set('local', KEY, JSON.stringify(read_kept_aside().filter((k) => k.change.op_uuid !== op_uuid)));
}
