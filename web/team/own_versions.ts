// A member's own last saved version of each record she changed, kept on her phone until the
// owner's side has answered it: what she was told saved is what her list, her sheet and her next
// form show and build on, whatever an older snapshot (or a version of hers the owner still holds)
// says meanwhile. Each record keeps her chain of operations on it, oldest first, so a version the
// server serves or names as waiting is known as an earlier one of hers. When she takes another
// version in a conflict, her versions of that record are withdrawn: her phone no longer shows them
// as waiting on the owner.
//
// Exported: OwnVersion, read_own_versions(), write_own_versions(list), note_own_save(list, change, owner),
// note_own_accepted(list, op_uuid, record), restore_own_version(list, owner, table, id, op_uuid, before), withdraw_own_versions(list, owner, table, id, ops),
// without_withdrawn(waiting, list, owner), lay_own_versions(tables, list, owner, waiting),
// settled_own_versions(list, owner, served, waiting, pending, fresh).
import { storage_get, storage_set } from './client';
import { belongs_to, mutation_target, owner_stamp, type OwnerStamp, type QueueOwner, type QueuedMutation } from './offline_queue';
import type { WaitingChange } from './waiting_on_owner';

const KEY = 'talvek-wifi-versions-propres';
/** Operations remembered per record: a chain longer than this has long been answered. */
const CHAIN_MAX = 50;
/** Records remembered: the oldest go first. */
const RECORDS_MAX = 500;

export interface OwnVersion extends OwnerStamp {
  table: string;
  id: string;
  /**
   * Her latest version of the record and its operation; absent once she withdrew her versions.
   * The record is let go once the server serves it (its chain is enough to choose it then).
   */
  derniere?: { op_uuid: string; record?: Record<string, unknown> };
  /** Her operations on the record since she last withdrew, oldest first (the latest last). */
  chaine: string[];
  /** Her operations she withdrew by taking another version: never shown as hers again. */
  retirees: string[];
}

const is_object = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function is_entry(v: unknown): v is OwnVersion {
  if (!is_object(v) || typeof v.table !== 'string' || typeof v.id !== 'string') return false;
  const d = v.derniere;
  return d === undefined || (is_object(d) && typeof d.op_uuid === 'string' && (d.record === undefined || is_object(d.record)));
}

export function read_own_versions(): OwnVersion[] {
  try {
    const v: unknown = JSON.parse(storage_get('local', KEY) || '[]');
    return Array.isArray(v) ? v.filter(is_entry).map((e) => ({ ...e, chaine: texts(e.chaine), retirees: texts(e.retirees) })) : [];
  } catch {
    return [];
  }
}

/** False when the device's storage refused the write. */
export function write_own_versions(liste: readonly OwnVersion[]): boolean {
  return storage_set('local', KEY, JSON.stringify(liste.slice(-RECORDS_MAX)));
}

const same_record = (e: OwnVersion, owner: QueueOwner, table: string, id: string) => e.table === table && e.id === id && belongs_to(e, owner);

/** Moves the record's entry (made from `avant`) to the end of the list. */
function replace(liste: readonly OwnVersion[], owner: QueueOwner, table: string, id: string, faire: (avant: OwnVersion | undefined) => OwnVersion | null): OwnVersion[] {
  const avant = liste.find((e) => same_record(e, owner, table, id));
  const reste = liste.filter((e) => e !== avant);
  const apres = faire(avant);
  return apres ? [...reste, apres] : reste;
}

/**
 * A change she was told saved or queued: an upsert becomes her latest version of the record, at
 * the end of her chain; a deletion ends what her phone keeps of the record (the queue and the
 * deletion markers tell it from then on).
 */
export function note_own_save(liste: readonly OwnVersion[], m: QueuedMutation, owner: QueueOwner): OwnVersion[] {
  const { table, id } = mutation_target(m);
  if (!id) return [...liste];
  return replace(liste, owner, table, id, (avant) => {
    if (m.type !== 'upsert' || !is_object(m.record)) return null;
    const chaine = [...(avant?.chaine ?? []).filter((op) => op !== m.op_uuid), m.op_uuid].slice(-CHAIN_MAX);
    return { ...owner_stamp(owner), table, id, derniere: { op_uuid: m.op_uuid, record: m.record }, chaine, retirees: avant?.retirees ?? [] };
  });
}

/**
 * Her change `op_uuid` was refused (not saved): what her phone kept of the record before it comes
 * back, unless she saved the record again since.
 */
export function restore_own_version(liste: readonly OwnVersion[], owner: QueueOwner, table: string, id: string, op_uuid: string, avant: OwnVersion | undefined): OwnVersion[] {
  const maintenant = liste.find((e) => same_record(e, owner, table, id));
  if (maintenant?.derniere?.op_uuid !== op_uuid) return [...liste];
  return replace(liste, owner, table, id, () => avant ?? null);
}

/** The owner's server stored her version as `record`: that is the version she now sees and builds on. */
export function note_own_accepted(liste: readonly OwnVersion[], op_uuid: string, record: Record<string, unknown>): OwnVersion[] {
  return liste.map((e) => (e.derniere?.op_uuid === op_uuid ? { ...e, derniere: { op_uuid, record } } : e));
}

/**
 * She took another version of the record: her versions of it (her chain, and `ops`, those the
 * server names as hers) are withdrawn, and nothing of hers is laid over the record any more.
 */
export function withdraw_own_versions(liste: readonly OwnVersion[], owner: QueueOwner, table: string, id: string, ops: readonly string[]): OwnVersion[] {
  return replace(liste, owner, table, id, (avant) => {
    const retirees = [...new Set([...(avant?.retirees ?? []), ...(avant?.chaine ?? []), ...ops])].slice(-CHAIN_MAX);
    return retirees.length ? { ...owner_stamp(owner), table, id, chaine: [], retirees } : null;
  });
}

/** The versions the server names as hers waiting on the owner, without those she withdrew. */
export function without_withdrawn(waiting: readonly WaitingChange[], liste: readonly OwnVersion[], owner: QueueOwner): WaitingChange[] {
  const retirees = new Set(liste.filter((e) => belongs_to(e, owner)).flatMap((e) => e.retirees));
  return retirees.size ? waiting.filter((w) => !retirees.has(w.op_uuid)) : [...waiting];
}

const op_of = (r: unknown) => (is_object(r) && typeof r.op_uuid === 'string' ? r.op_uuid : '');
const row_of = (rows: unknown, id: string) => (Array.isArray(rows) ? rows.find((r) => is_object(r) && String(r.id ?? '') === id) : undefined);

/**
 * The tables as her phone shows them: where a record shows a version of hers, or the server names
 * versions of hers as waiting on the owner, the latest of her chain among them, the record served
 * (`served`, before anything was laid over it) and her last save stands in its place. A record not listed (deleted here or on the owner's side) stays unlisted;
 * another's version stands where nothing of hers is named.
 */
export function lay_own_versions<R>(
  tables: Record<string, R[]>,
  liste: readonly OwnVersion[],
  owner: QueueOwner,
  waiting: readonly WaitingChange[],
  served?: Readonly<Record<string, unknown>>,
): Record<string, R[]> {
  let out = tables;
  for (const e of liste) {
    if (!e.derniere || !belongs_to(e, owner)) continue;
    const rows = out[e.table];
    if (!rows) continue;
    const i = rows.findIndex((r) => is_object(r) && String(r.id ?? '') === e.id);
    if (i < 0) continue;
    const rang = (op: string) => (op === e.derniere?.op_uuid ? e.chaine.length : e.chaine.indexOf(op));
    const servie = row_of(served?.[e.table], e.id);
    const candidats: Record<string, unknown>[] = [
      ...(is_object(servie) ? [servie] : []),
      ...waiting.filter((w) => w.table === e.table && w.id === e.id && w.record).map((w) => ({ ...w.record, op_uuid: w.op_uuid })),
      ...(e.derniere.record ? [e.derniere.record] : []),
    ];
    const montree = op_of(rows[i]);
    // Nothing of hers shown or named waiting: another's version stands (the owner answered hers).
    if (rang(montree) < 0 && !candidats.some((c) => c !== e.derniere?.record && c !== servie && rang(op_of(c)) >= 0)) continue;
    let choisie: Record<string, unknown> | null = null;
    for (const c of candidats) if (rang(op_of(c)) > Math.max(rang(montree), choisie ? rang(op_of(choisie)) : -1)) choisie = c;
    if (!choisie) continue;
    const copie = [...rows];
    copie[i] = choisie as R;
    if (out === tables) out = { ...tables };
    out[e.table] = copie;
  }
  return out;
}

/**
 * The entries still needed after a snapshot read made after her latest save (`fresh`), her latest
 * being neither queued nor just accepted (`pending`): served as it is, her latest record is let go
 * (the server has it; her chain still tells it from her earlier ones); the entry goes once the
 * server names nothing of hers on the record (the owner kept another version). A withdrawal goes
 * once the server names none of the versions withdrawn.
 */
export function settled_own_versions(
  liste: readonly OwnVersion[],
  owner: QueueOwner,
  served: Readonly<Record<string, unknown>> | undefined,
  waiting: readonly WaitingChange[],
  pending: ReadonlySet<string>,
  fresh: (e: OwnVersion) => boolean,
): OwnVersion[] {
  if (!served) return [...liste];
  const out: OwnVersion[] = [];
  for (const e of liste) {
    if (!belongs_to(e, owner) || !fresh(e)) {
      out.push(e);
      continue;
    }
    const servie = op_of(row_of(served[e.table], e.id));
    const nommees = (ops: readonly string[]) => ops.includes(servie) || waiting.some((w) => w.table === e.table && w.id === e.id && ops.includes(w.op_uuid));
    if (!e.derniere) {
      if (nommees(e.retirees)) out.push(e);
      continue;
    }
    if (pending.has(e.derniere.op_uuid)) out.push(e);
    else if (servie === e.derniere.op_uuid) out.push({ ...e, derniere: { op_uuid: servie } });
    else if (nommees(e.chaine)) out.push(e);
  }
  return out;
}
