// A member's own versions and deletions that the owner holds in a conflict of its own, as the
// owner's server serves them to her with each snapshot (`attente_patron`): her phone shows them
// on their records, with a word saying they wait on the owner's decision, rather than the owner's
// record as if hers were gone.
//
// Exported: WaitingChange, read_waiting_changes(value), overlay_waiting_on_owner(snapshot, waiting, me),
// mark_waiting_rows(tables, marks). The row's mark and its words are the module views' (waiting_word.ts).
import { WAITING_ON_OWNER_KEY, type WaitingOnOwner } from '../modules/waiting_word';
import type { ModuleRecord } from '../storage/db';

/** One of the member's changes the owner holds in a conflict. */
export interface WaitingChange {
  table: string;
  id: string;
  op_uuid: string;
  /** Her version; none for a deletion. */
  record?: Record<string, unknown>;
  suppression?: true;
}

const is_object = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The well-formed entries of the server's `attente_patron`; none when it sends none (an older owner). */
export function read_waiting_changes(v: unknown): WaitingChange[] {
  if (!Array.isArray(v)) return [];
  const out: WaitingChange[] = [];
  for (const e of v) {
    if (!is_object(e)) continue;
    const table = text(e.table);
    const id = text(e.id);
    const op_uuid = text(e.op_uuid);
    if (!table || !id || !op_uuid) continue;
    if (e.suppression === true) out.push({ table, id, op_uuid, suppression: true });
    else if (is_object(e.record) && text(e.record.id) === id) out.push({ table, id, op_uuid, record: e.record });
  }
  return out;
}

const version_of = (r: Record<string, unknown> | undefined) => {
  const v = Number(r?.version_enregistrement);
  return Number.isFinite(v) ? v : 0;
};

/**
 * The snapshot's tables with the member's waiting versions shown in place of what the owner
 * serves, and which records hold something of hers waiting (`table|id` → what). A version is not
 * laid over a later one of her own that the server already serves (an edit she made from it since).
 * A deletion leaves the record shown: it reads as her deletion waiting on the owner. A record the
 * owner's server does not serve (deleted on the owner's side, her version waiting for its decision)
 * stays unlisted, as for every member.
 */
export function overlay_waiting_on_owner(
  snapshot: Readonly<Record<string, unknown>> | undefined,
  waiting: readonly WaitingChange[],
  me: string,
): { tables: Record<string, unknown> | undefined; marks: Map<string, WaitingOnOwner> } {
  const marks = new Map<string, WaitingOnOwner>();
  if (!snapshot || waiting.length === 0) return { tables: snapshot as Record<string, unknown> | undefined, marks };
  const tables: Record<string, unknown> = { ...snapshot };
  for (const w of waiting) {
    const rows = tables[w.table];
    if (!Array.isArray(rows)) continue;
    marks.set(`${w.table}|${w.id}`, w.suppression ? 'suppression' : 'version');
    if (!w.record) continue;
    const i = rows.findIndex((r) => is_object(r) && text(r.id) === w.id);
    const servie = i >= 0 ? (rows[i] as Record<string, unknown>) : undefined;
    if (servie && me && servie.modifie_par === me && version_of(servie) > version_of(w.record)) continue;
    // A record the owner's side deleted is listed to nobody while the owner decides, her phone included.
    if (i < 0) continue;
    const copie = [...rows];
    copie[i] = w.record;
    tables[w.table] = copie;
  }
  return { tables, marks };
}

/** Marks each shown row that holds something of the member's waiting on the owner. */
export function mark_waiting_rows(tables: Record<string, ModuleRecord[]>, marks: ReadonlyMap<string, WaitingOnOwner>): Record<string, ModuleRecord[]> {
  if (marks.size === 0) return tables;
  const out: Record<string, ModuleRecord[]> = {};
  for (const [t, rows] of Object.entries(tables)) {
    out[t] = rows.map((r) => {
      const kind = r ? marks.get(`${t}|${r.id}`) : undefined;
      return kind ? { ...r, [WAITING_ON_OWNER_KEY]: kind } : r;
    });
  }
  return out;
}
