// The audit journal: each entry's SHA-256 is chained on the previous entry's, so an edited or
// removed entry shows up when the chain is checked.
import { iso_time } from './clock';
import type { FoyoraDatabase } from './db';
import type { JournalAction, JournalEntry } from './journal_entry';
import { random_uuid, sha256_hex_sync } from './security';

export type { JournalAction, JournalEntry } from './journal_entry';

export const GENESIS_HASH = '0'.repeat(64);

export type JournalCheck = { intact: true; total: number } | { intact: false; total: number; anomalieIndex: number };

export function chained_text(
  e: Pick<JournalEntry, 'hash_precedent' | 'horodatage' | 'utilisateur' | 'action' | 'cible' | 'details'>,
): string {
  return [e.hash_precedent, e.horodatage, e.utilisateur, e.action, e.cible, e.details].map(String).join('|');
}

export function entry_hash(e: Parameters<typeof chained_text>[0]): string {
  return sha256_hex_sync(chained_text(e));
}

/** Strictly after the newest entry, so entries never share a time and a clock set back never breaks the order. */
function next_timestamp(now_ms: number, dernier?: JournalEntry): string {
  const precedent = dernier ? Date.parse(dernier.horodatage) : NaN;
  return iso_time(Number.isFinite(precedent) ? Math.max(now_ms, precedent + 1) : now_ms);
}

/**
 * Reads the newest entry and adds the next one in one read-write transaction (joined when the caller
 * already holds one over the journal). The hash is computed synchronously: awaiting Web Crypto here
 * would let the transaction commit before the entry is written.
 */
export function append_journal_entry(
  db: FoyoraDatabase,
  utilisateur: string,
  action: JournalAction | string,
  cible: string,
  details: string,
): Promise<JournalEntry> {
  return db.transaction('rw', db.journal, async () => {
    const dernier = await db.journal.orderBy('horodatage').last();
    const sans_hash = {
      id: random_uuid(),
      horodatage: next_timestamp(db.clock(), dernier),
      utilisateur,
      action,
      cible,
      details,
      hash_precedent: dernier?.hash_courant ?? GENESIS_HASH,
    };
    const entree: JournalEntry = { ...sans_hash, hash_courant: entry_hash(sans_hash) };
    await db.journal.add(entree);
    return entree;
  });
}

/**
 * Adds several entries chained one after the other, reading the newest entry once: a large import
 * writes thousands of entries. Same transaction rule as `append_journal_entry`.
 */
export function append_journal_entries(
  db: FoyoraDatabase,
  utilisateur: string,
  items: readonly { action: JournalAction | string; cible: string; details: string }[],
): Promise<JournalEntry[]> {
  return db.transaction('rw', db.journal, async () => {
    let dernier = await db.journal.orderBy('horodatage').last();
    const now = db.clock();
    const entrees: JournalEntry[] = [];
    for (const item of items) {
      const sans_hash = {
        id: random_uuid(),
        horodatage: next_timestamp(now, dernier),
        utilisateur,
        ...item,
        hash_precedent: dernier?.hash_courant ?? GENESIS_HASH,
      };
      dernier = { ...sans_hash, hash_courant: entry_hash(sans_hash) };
      entrees.push(dernier);
    }
    await db.journal.bulkAdd(entrees);
    return entrees;
  });
}

export function check_journal_entries(entrees: readonly JournalEntry[]): JournalCheck {
  let attendu = GENESIS_HASH;
  for (let i = 0; i < entrees.length; i++) {
    const e = entrees[i];
    if (e.hash_precedent !== attendu || entry_hash(e) !== e.hash_courant) {
      return { intact: false, total: entrees.length, anomalieIndex: i };
    }
    attendu = e.hash_courant;
  }
  return { intact: true, total: entrees.length };
}

/** Entries in time order; equal times fall back to id order, as the index returns them. */
export async function verify_journal_chain(db: FoyoraDatabase): Promise<JournalCheck> {
  return check_journal_entries(await db.journal.orderBy('horodatage').toArray());
}
