// Conflicts between two versions of one record, and how a choice between them is carried out.
//
// Exported for the conflict dialog and the root:
// - SyncConflict, ConflictChoice, CONFLICT_TECHNICAL_KEYS, compared_keys(conflict), conflict_version(record).
// - ConflictList: the in-memory list held for the page (append, resolve first, clear, subscribe);
//   `blocks(table, id)` tells the offline queue which records wait for a choice.
// - resolve_owner_conflict(db, conflict, choice, utilisateur): the owner's side of a choice;
//   the collaborator's side is CollaboratorSync.resolve_wifi_conflict (sync_collaborator.ts).
// - resolved_message(conflict, choice, version): the team screen's message after a choice.
import { TECHNICAL_KEYS } from '../modules/record_form';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { random_uuid } from '../storage/security';
import { drop_tombstones, type Tombstone } from '../storage/tombstones';

export type ConflictChoice = 'local' | 'distant';

export interface SyncConflict {
  id: string;
  table: string;
  local: Record<string, unknown>;
  distant: Record<string, unknown>;
  source: 'wifi' | 'paquet';
  /** Set when this device deleted the record: `local` then holds only the id. */
  suppression_locale?: Tombstone;
}

export const CONFLICT_TECHNICAL_KEYS: readonly string[] = Object.freeze(['id', ...TECHNICAL_KEYS]);

/** The keys the dialog compares: those of the local side, then the other side's new ones. */
export function compared_keys(c: Pick<SyncConflict, 'local' | 'distant'>): string[] {
  const keys: string[] = [];
  for (const k of [...Object.keys(c.local ?? {}), ...Object.keys(c.distant ?? {})]) {
    if (!CONFLICT_TECHNICAL_KEYS.includes(k) && !keys.includes(k)) keys.push(k);
  }
  return keys;
}

export function conflict_version(record: Record<string, unknown> | undefined): number {
  const v = Number(record?.version_enregistrement);
  return Number.isFinite(v) && v > 0 ? v : 1;
}

export const conflict_key = (table: string, id: string) => `${table}|${id}`;

type Listener = (liste: readonly SyncConflict[]) => void;

/** The page's conflict list, in arrival order. It is not stored: a reload forgets it. */
export class ConflictList {
  private liste: SyncConflict[] = [];
  private listeners = new Set<Listener>();

  get items(): readonly SyncConflict[] {
    return this.liste;
  }

  subscribe(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  private set(liste: SyncConflict[]) {
    this.liste = liste;
    for (const l of this.listeners) l(liste);
  }

  append(nouveaux: readonly SyncConflict[]): void {
    if (nouveaux.length > 0) this.set([...this.liste, ...nouveaux]);
  }

  /** Removes the first conflict once its choice has been carried out. */
  remove_first(c: SyncConflict): void {
    const i = this.liste.indexOf(c);
    if (i >= 0) this.set([...this.liste.slice(0, i), ...this.liste.slice(i + 1)]);
  }

  /** "Reporter": the whole list is put aside, nothing is resolved. */
  clear(): void {
    if (this.liste.length > 0) this.set([]);
  }

  blocks(table: string, id: string): boolean {
    return this.liste.some((c) => c.table === table && c.id === id);
  }
}

export function resolved_message(c: Pick<SyncConflict, 'id'>, choice: ConflictChoice): string {
  return `Conflit résolu sur ${String(c.id).slice(0, 10)} (${choice === 'local' ? 'version locale conservée' : 'version distante appliquée'}).`;
}

/**
 * The owner's device writes the chosen side directly with a version above both, journals the
 * choice and returns the new version. Keeping a local deletion writes nothing back.
 */
export async function resolve_owner_conflict(
  db: FoyoraDatabase,
  c: SyncConflict,
  choice: ConflictChoice,
  utilisateur: string,
): Promise<number> {
  const version = Math.max(conflict_version(c.local), conflict_version(c.distant)) + 1;
  const store = db.module_table(c.table);
  const action = choice === 'local' ? 'CONFLIT_RESOLU_LOCAL' : 'CONFLIT_RESOLU_DISTANT';
  await db.transaction('rw', [store, db.journal, db.meta], async () => {
    const garde_suppression = choice === 'local' && c.suppression_locale !== undefined;
    if (!garde_suppression) {
      const choisi = choice === 'local' ? c.local : c.distant;
      const record = { ...choisi, id: c.id, version_enregistrement: version, op_uuid: random_uuid(), modifie_le: iso_time(db.clock()) } as ModuleRecord;
      await store.put(record);
      // Taking the other version back over a local deletion restores the record for good.
      if (c.suppression_locale) await drop_tombstones(db, [{ table: c.table, id: c.id }]);
    }
    await append_journal_entry(db, utilisateur || 'proprietaire', action, `${c.table}:${c.id}`, `version=${version}`);
  });
  return version;
}
