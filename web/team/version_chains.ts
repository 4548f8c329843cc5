// One member's versions of a record, folded so that the owner answers each of her chains once:
// a version made from another of hers (directly, or through versions in between) takes its place,
// however the pulls are batched and in whatever order her versions arrive.
//
// Exported: fold_versions(held, incoming), version_standing_for(list, version), earlier_ops(version).
import type { ConflictVersion } from './conflicts';

const op_of = (v: Pick<ConflictVersion, 'record'>): string => (typeof v.record.op_uuid === 'string' ? v.record.op_uuid : '');

/** The operations of her versions this one is known to come after: the one it was made from, and theirs. */
export function earlier_ops(v: Pick<ConflictVersion, 'depuis' | 'anterieures' | 'record'>): Set<string> {
  const ops = new Set<string>(Array.isArray(v.anterieures) ? v.anterieures.filter((o) => typeof o === 'string' && o !== '') : []);
  if (v.depuis) ops.add(v.depuis);
  ops.delete(op_of(v));
  return ops;
}

/** `newer` standing for `older` too: it remembers everything `older` came after, and `older` itself. */
function absorb(newer: ConflictVersion, older: ConflictVersion): ConflictVersion {
  const ops = earlier_ops(newer);
  for (const o of earlier_ops(older)) ops.add(o);
  const op = op_of(older);
  if (op) ops.add(op);
  ops.delete(op_of(newer));
  return ops.size > 0 ? { ...newer, anterieures: [...ops] } : newer;
}

/**
 * Whether version `a`, already held, is the same as `v` come again: the same operation sent again
 * by its author (its newest content counts), or, for a package's or an unknown sender's version,
 * the one before it.
 */
const same_version = (a: ConflictVersion, v: ConflictVersion) => a.auteur === v.auteur && (!v.auteur || (op_of(v) !== '' && op_of(a) === op_of(v)));

/** Folds every pair where one of a member's versions comes after another of hers, until none is left. */
function settle(list: ConflictVersion[]): ConflictVersion[] {
  for (;;) {
    const where = new Map<string, number>();
    list.forEach((v, i) => {
      const op = op_of(v);
      if (v.auteur && op) where.set(`${v.auteur}\n${op}`, i);
    });
    let pair: [number, number] | null = null;
    for (let i = 0; i < list.length && !pair; i++) {
      const v = list[i];
      if (!v.auteur) continue;
      for (const op of earlier_ops(v)) {
        const j = where.get(`${v.auteur}\n${op}`);
        if (j !== undefined && j !== i) {
          pair = [i, j];
          break;
        }
      }
    }
    if (!pair) return list;
    const [newer, older] = pair;
    // The newer version takes the column of the earlier one.
    const place = Math.min(newer, older);
    const merged = absorb(list[newer], list[older]);
    list = list.filter((_, k) => k !== newer && k !== older);
    list.splice(place, 0, merged);
  }
}

/**
 * The versions a conflict holds once `incoming` join `held`, in order: a version sent again takes
 * its own place; a member's version that comes after another of hers stands for it, in the
 * earlier one's column, and one arriving after a version that came after it adds nothing.
 * Versions of one member that neither came after the other stay side by side; so do versions made
 * from the owner's or another member's, or whose phone did not say what it was made from.
 */
export function fold_versions(held: readonly ConflictVersion[], incoming: readonly ConflictVersion[]): ConflictVersion[] {
  let list = [...held];
  for (const v of incoming) {
    const i = list.findIndex((a) => same_version(a, v));
    if (i >= 0) list[i] = absorb(v, list[i]);
    else list.push(v);
    list = settle(list);
  }
  return list;
}

/** The held version that stands for `v` once folded (itself, or a later one of its author's). */
export function version_standing_for(list: readonly ConflictVersion[], v: ConflictVersion): ConflictVersion | undefined {
  const op = op_of(v);
  return list.find((x) => x.auteur === v.auteur && (!v.auteur || x === v || (op !== '' && (op_of(x) === op || earlier_ops(x).has(op)))));
}
