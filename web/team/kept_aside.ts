// Queued changes that cannot go out as they are: too large for the link they were sent over (sent
// again over the same link they would be cut again), refused by the owner's server with nobody
// waiting on the answer, or held back by it until the owner answers her earlier versions of the
// record (sent again once it has). They leave the offline queue for this list, kept on the device under
// their record's name (and the owner's words, for a refusal) until the member deals with them.
//
// Exported: read_kept_aside(), keep_aside(change, libelle, refus?, attente?), drop_kept_aside(op_uuid).
import { storage_get, storage_set } from './client';
import type { QueuedMutation } from './offline_queue';

const KEY = 'talvek-wifi-mises-de-cote';

export interface KeptAside {
  change: QueuedMutation;
  /** The record's name, as the member knows it. */
  libelle: string;
  /** The owner's server refused it, in these words; absent for a change too large for the link. */
  refus?: string;
  /** With `refus`: refused only until the owner answers her earlier versions of the record, so it may go again. */
  attente?: true;
}

const is_item = (v: unknown): v is KeptAside => {
  const k = v as KeptAside | null;
  return k !== null && typeof k === 'object' && typeof k.libelle === 'string' && typeof k.change?.op_uuid === 'string' && typeof k.change.table === 'string';
};

function well_formed(k: KeptAside): KeptAside {
  if (typeof k.refus !== 'string') return { change: k.change, libelle: k.libelle };
  return k.attente === true ? { change: k.change, libelle: k.libelle, refus: k.refus, attente: true } : { change: k.change, libelle: k.libelle, refus: k.refus };
}

export function read_kept_aside(): KeptAside[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', KEY) || '[]');
    // An item kept before refusals were kept reads as one too large for the link.
    return Array.isArray(v) ? v.filter(is_item).map(well_formed) : [];
  } catch {
    return [];
  }
}

/**
 * Keeps the change aside (replacing one with the same operation id); false when storage refused it.
 * `attente`: refused only until the owner answers her earlier versions of the record.
 */
export function keep_aside(change: QueuedMutation, libelle: string, refus?: string, attente = false): boolean {
  const item: KeptAside = refus === undefined ? { change, libelle } : attente ? { change, libelle, refus, attente: true } : { change, libelle, refus };
  const liste = [...read_kept_aside().filter((k) => k.change.op_uuid !== change.op_uuid), item];
  return storage_set('local', KEY, JSON.stringify(liste));
}

export function drop_kept_aside(op_uuid: string): boolean {
  return storage_set('local', KEY, JSON.stringify(read_kept_aside().filter((k) => k.change.op_uuid !== op_uuid)));
}
