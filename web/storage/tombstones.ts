// Deletion markers: one ordered list in the meta row "tombstones_sync", keyed "<table>|<id>".
// No marker is ever dropped to make room for others: a forgotten marker would let a stale copy
// of its record come back.
import type { FoyoraDatabase } from './db';

export interface Tombstone {
  table: string;
  id: string;
  deleted_at: string;
  deleted_by: string;
  /**
   * The last version the record had here before it was deleted: a record brought back takes a
   * version above it, so that an edit made from an older copy meets the conflict.
   */
  version_enregistrement?: number;
}

export const TOMBSTONES_META_KEY = 'tombstones_sync';

export const tombstone_key = (table: string, id: string) => `${table}|${id}`;

/** A marker that can be keyed: an object whose table and id are text. */
export function is_keyable_tombstone(m: unknown): m is Tombstone {
  if (m === null || typeof m !== 'object') return false;
  const t = m as Record<string, unknown>;
  return typeof t.table === 'string' && typeof t.id === 'string';
}

export async function read_tombstones(db: FoyoraDatabase): Promise<Tombstone[]> {
  const ligne = await db.meta.get(TOMBSTONES_META_KEY);
  return Array.isArray(ligne?.valeur) ? (ligne.valeur as Tombstone[]) : [];
}

async function write_tombstones(db: FoyoraDatabase, liste: Tombstone[]): Promise<void> {
  await db.meta.put({ cle: TOMBSTONES_META_KEY, valeur: liste });
}

/** The version a marker says its record had, when it says one. */
export function deleted_version(m: Pick<Tombstone, 'version_enregistrement'> | undefined): number | undefined {
  const v = m?.version_enregistrement;
  return typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : undefined;
}

/**
 * Ordered merge: a key already present keeps its place and takes the later marker, a new key goes
 * to the end. The highest version a marker of the key gave is kept, whichever marker wins.
 */
export function merge_tombstone_lists(...listes: readonly unknown[][]): Tombstone[] {
  const par_cle = new Map<string, Tombstone>();
  for (const liste of listes) {
    for (const m of liste) {
      if (!is_keyable_tombstone(m)) continue;
      const cle = tombstone_key(m.table, m.id);
      const avant = deleted_version(par_cle.get(cle));
      par_cle.set(cle, avant !== undefined && avant > (deleted_version(m) ?? 0) ? { ...m, version_enregistrement: avant } : m);
    }
  }
  return [...par_cle.values()];
}

export function merge_tombstones(db: FoyoraDatabase, entrants: readonly unknown[]): Promise<Tombstone[]> {
  return db.transaction('rw', db.meta, async () => {
    const liste = merge_tombstone_lists(await read_tombstones(db), Array.isArray(entrants) ? [...entrants] : []);
    await write_tombstones(db, liste);
    return liste;
  });
}

/**
 * Removes the markers of records that are being written again, so that a later sync does not delete
 * them. Rewrites the list only when it changed. Call it inside the writer's transaction.
 */
export function drop_tombstones(
  db: FoyoraDatabase,
  ecrits: Iterable<{ table: string; id: unknown }>,
): Promise<void> {
  return db.transaction('rw', db.meta, async () => {
    const cles = new Set<string>();
    for (const e of ecrits) cles.add(tombstone_key(e.table, String(e.id)));
    if (cles.size === 0) return;
    const liste = await read_tombstones(db);
    const restante = liste.filter((m) => !(is_keyable_tombstone(m) && cles.has(tombstone_key(m.table, m.id))));
    if (restante.length !== liste.length) await write_tombstones(db, restante);
  });
}

/**
 * Removes the marker of one record that is being written again and returns it (none when it had
 * none). Call it inside the writer's transaction.
 */
export function take_tombstone(db: FoyoraDatabase, table: string, id: string): Promise<Tombstone | undefined> {
  return db.transaction('rw', db.meta, async () => {
    const cle = tombstone_key(table, id);
    const liste = await read_tombstones(db);
    const i = liste.findIndex((m) => is_keyable_tombstone(m) && tombstone_key(m.table, m.id) === cle);
    if (i < 0) return undefined;
    await write_tombstones(db, [...liste.slice(0, i), ...liste.slice(i + 1)]);
    return liste[i];
  });
}

/**
 * Sets a marker for each id of one table, all with the same time, in one rewrite of the list;
 * `versions` gives the version each record had, when it was stored.
 */
export function add_tombstones(
  db: FoyoraDatabase,
  table: string,
  ids: readonly string[],
  deleted_at: string,
  deleted_by: string,
  versions: ReadonlyMap<string, number> = new Map(),
): Promise<Tombstone[]> {
  return db.transaction('rw', db.meta, async () => {
    const nouveaux = ids.map((id) => {
      const v = versions.get(id);
      return v === undefined ? { table, id, deleted_at, deleted_by } : { table, id, deleted_at, deleted_by, version_enregistrement: v };
    });
    const liste = merge_tombstone_lists(await read_tombstones(db), nouveaux);
    await write_tombstones(db, liste);
    return liste;
  });
}
