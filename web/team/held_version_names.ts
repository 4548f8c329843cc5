// The members' versions the owner's open conflicts hold, named without their records: the owner's
// server counts them to bound one member's unanswered versions of a record. Those of records
// deleted here are named too (no phone is served them, but they wait on the owner all the same).
//
// Exported: HeldVersionName, held_version_names(conflicts).
import { version_op, type SyncConflict } from './conflicts';

export interface HeldVersionName {
  auteur: string;
  table: string;
  id: string;
  op_uuid: string;
  /** The operation of her version this one was made from, when her phone named it. */
  depuis_op?: string;
  base_version?: number;
  /** Its own number, for a version of a record this device still holds. */
  version_enregistrement?: number;
}

const whole = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function held_version_names(conflits: readonly SyncConflict[]): HeldVersionName[] {
  const out: HeldVersionName[] = [];
  for (const c of conflits) {
    if (c.source !== 'wifi' || c.formulaire || !Array.isArray(c.versions)) continue;
    for (const v of c.versions) {
      const op_uuid = version_op(v);
      if (!v.auteur || !op_uuid) continue;
      const base = v.suppression ? v.record.version_enregistrement : v.base;
      const numero = c.suppression_locale || v.suppression ? undefined : v.record.version_enregistrement;
      out.push({
        auteur: v.auteur,
        table: c.table,
        id: c.id,
        op_uuid,
        ...(v.depuis ? { depuis_op: v.depuis } : {}),
        ...(whole(base) ? { base_version: base } : {}),
        ...(whole(numero) ? { version_enregistrement: numero } : {}),
      });
    }
  }
  return out;
}
