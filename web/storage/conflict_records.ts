// The owner's open conflicts keep each member's large version in a row of its own
// (`versions_a_part`), the conflict's row holding a small stand-in in its place: a run that joins a
// version to a conflict writes that version alone and reads the conflict without its megabytes.
//
// Exported: RECORD_APART_CHARS, APART_MARK, ApartRecordRow, is_stand_in(record),
// record_weight(record), split_conflict(table, id, conflict), stand_in_keys(conflict), restore_conflict(conflict, records).

/** A version's record whose values weigh more characters than this is kept in a row of its own. */
export const RECORD_APART_CHARS = 16_384;
/** The key of a stand-in that names the row holding the record. */
export const APART_MARK = '__a_part';

export interface ApartRecordRow {
  cle: string;
  table: string;
  id: string;
  record: Record<string, unknown>;
}

type Rec = Record<string, unknown>;

const is_rec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);

export const is_stand_in = (r: unknown): r is Rec => is_rec(r) && typeof r[APART_MARK] === 'string';

/** About the characters of the record's JSON text, without writing a long text out. */
export function record_weight(r: Rec): number {
  let n = 0;
  for (const [k, v] of Object.entries(r)) n += k.length + (typeof v === 'string' ? v.length : is_rec(v) || Array.isArray(v) ? (JSON.stringify(v)?.length ?? 0) : 8);
  return n;
}

/** What a stand-in keeps of the record: what names and numbers it, never its values. */
const KEPT = ['id', 'op_uuid', 'version_enregistrement', 'cree_le', 'modifie_le', 'modifie_par'];

function stand_in(r: Rec, cle: string): Rec {
  const s: Rec = {};
  for (const k of KEPT) if (k in r) s[k] = r[k];
  s[APART_MARK] = cle;
  return s;
}

const apart_key = (table: string, id: string, auteur: string, op: string) => JSON.stringify([table, id, auteur, op]);

const op_of = (r: Rec) => (typeof r.op_uuid === 'string' ? r.op_uuid : '');

/**
 * The conflict as its row keeps it, and the records that go to rows of their own: each member's
 * version heavier than RECORD_APART_CHARS, named by its author and operation. A record already
 * stood in stays so (its row is written once). The other side's latest version (`distant`) stands
 * in by its version's row.
 */
export function split_conflict(table: string, id: string, conflit: Rec): { conflit: Rec; apart: ApartRecordRow[] } {
  const apart: ApartRecordRow[] = [];
  if (!Array.isArray(conflit.versions)) return { conflit, apart };
  const par_op = new Map<string, string>();
  const versions = conflit.versions.map((v: unknown) => {
    if (!is_rec(v) || !is_rec(v.record)) return v;
    const auteur = typeof v.auteur === 'string' ? v.auteur : '';
    const op = op_of(v.record);
    if (is_stand_in(v.record)) {
      par_op.set(`${auteur}\n${op}`, v.record[APART_MARK] as string);
      return v;
    }
    // Without an operation a version has no name of its own: it stays in the conflict's row.
    if (op === '' || record_weight(v.record) <= RECORD_APART_CHARS) return v;
    const cle = apart_key(table, id, auteur, op);
    apart.push({ cle, table, id, record: v.record });
    par_op.set(`${auteur}\n${op}`, cle);
    return { ...v, record: stand_in(v.record, cle) };
  });
  let distant = conflit.distant;
  if (is_rec(distant) && !is_stand_in(distant)) {
    const cle = par_op.get(`${typeof conflit.auteur === 'string' ? conflit.auteur : ''}\n${op_of(distant)}`);
    if (cle !== undefined) distant = stand_in(distant, cle);
  }
  return { conflit: { ...conflit, versions, distant }, apart };
}

/** The rows the conflict's stand-ins name. */
export function stand_in_keys(conflit: unknown): string[] {
  if (!is_rec(conflit)) return [];
  const cles = new Set<string>();
  if (is_stand_in(conflit.distant)) cles.add(conflit.distant[APART_MARK] as string);
  if (Array.isArray(conflit.versions)) for (const v of conflit.versions) if (is_rec(v) && is_stand_in(v.record)) cles.add(v.record[APART_MARK] as string);
  return [...cles];
}

/** The conflict with each stand-in given its record back, where `records` holds it. */
export function restore_conflict<T>(conflit: T, records: ReadonlyMap<string, Rec>): T {
  if (!is_rec(conflit) || stand_in_keys(conflit).length === 0) return conflit;
  const back = (r: unknown) => (is_stand_in(r) ? (records.get(r[APART_MARK] as string) ?? r) : r);
  const versions = Array.isArray(conflit.versions) ? conflit.versions.map((v: unknown) => (is_rec(v) && is_stand_in(v.record) ? { ...v, record: back(v.record) } : v)) : conflit.versions;
  return { ...conflit, versions, distant: back(conflit.distant) } as T;
}
