// Conflicts between two versions of one record, and how a choice between them is carried out.
//
// Exported for the conflict dialog and the root:
// - SyncConflict, ConflictChoice, CONFLICT_TECHNICAL_KEYS, compared_keys(conflict), conflict_version(record).
// - ConflictList: the device's open conflicts as the page shows them, kept in a ConflictStore
//   (conflict_store.ts) so that a lock, a reload or a sign-out never loses one, with the dialog's
//   open state: `reporter()` closes the dialog and keeps the conflicts, `offer()` shows them again.
// - resolve_owner_conflict(db, conflict, choice, utilisateur): the owner's side of a choice;
//   the collaborator's side is CollaboratorSync.resolve_wifi_conflict (sync_collaborator.ts).
// - resolved_message(conflict, choice): the team screen's message after a choice.
import { TECHNICAL_KEYS } from '../catalogue/catalogue_model';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { random_uuid } from '../storage/security';
import { drop_tombstones, type Tombstone } from '../storage/tombstones';
import { drop_owner_conflict, merge_conflicts, same_record, type ConflictStore } from './conflict_store';
import type { OwnerStamp } from './offline_queue';

export type ConflictChoice = 'local' | 'distant';

export interface SyncConflict extends OwnerStamp {
  id: string;
  table: string;
  local: Record<string, unknown>;
  distant: Record<string, unknown>;
  source: 'wifi' | 'paquet';
  /** Set when this device deleted the record: `local` then holds only the id. */
  suppression_locale?: Tombstone;
  /** On the owner's device: the collaborator whose version `distant` is. */
  auteur?: string;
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

/** What the dialog renders: the open conflicts, and whether the dialog shows them now. */
export interface ConflictView {
  items: readonly SyncConflict[];
  ouvert: boolean;
}

type Listener = (vue: ConflictView) => void;

/** The device's open conflicts, in arrival order, one per record, mirrored from their store. */
export class ConflictList {
  private vue: ConflictView = { items: [], ouvert: false };
  private store: ConflictStore | null = null;
  private listeners = new Set<Listener>();

  get items(): readonly SyncConflict[] {
    return this.vue.items;
  }

  /** The same object until something changes, for React's external store. */
  get view(): ConflictView {
    return this.vue;
  }

  subscribe(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  private set(items: readonly SyncConflict[], ouvert: boolean) {
    const o = ouvert && items.length > 0;
    if (items === this.vue.items && o === this.vue.ouvert) return;
    this.vue = { items, ouvert: o };
    for (const l of this.listeners) l(this.vue);
  }

  /** Takes the conflicts of another store (owner's database, collaborator's account) and offers them. */
  async attach(store: ConflictStore | null, ouvrir = true): Promise<void> {
    this.store = store;
    if (!store) {
      this.set([], false);
      return;
    }
    await this.reload(ouvrir);
  }

  /** Reads the store again; with `ouvrir` the dialog shows what it holds. */
  async reload(ouvrir = false): Promise<void> {
    const store = this.store;
    if (!store) return;
    const lus = await store.read();
    // Another store attached meanwhile: this answer is stale.
    if (store !== this.store) return;
    this.set(lus, ouvrir || this.vue.ouvert);
  }

  /**
   * Stores new conflicts (a newer one of a record replaces the older in its place) and shows them;
   * with `ouvrir` false the dialog stays as it is (a conflict only brought up to date).
   * Resolves to false when the store refused them: they are then shown for this page only.
   */
  async append(nouveaux: readonly SyncConflict[], ouvrir = true): Promise<boolean> {
    if (nouveaux.length === 0) return true;
    let garde: boolean;
    try {
      garde = this.store ? await this.store.add(nouveaux) : true;
    } catch {
      garde = false;
    }
    this.adopt(nouveaux, ouvrir);
    return garde;
  }

  /** Shows conflicts already stored by their finder (the owner's pull keeps them with the batch). */
  adopt(nouveaux: readonly SyncConflict[], ouvrir = true): void {
    if (nouveaux.length > 0) this.set(merge_conflicts(this.vue.items, nouveaux), ouvrir || this.vue.ouvert);
  }

  /** A choice has been carried out: the conflict leaves the store and the list. */
  async remove(c: SyncConflict): Promise<void> {
    await this.store?.remove(c);
    this.forget(c);
  }

  /** Leaves the list only (its store no longer holds it). */
  forget(c: SyncConflict): void {
    const reste = this.vue.items.filter((x) => !same_record(x, c));
    if (reste.length !== this.vue.items.length) this.set(reste, this.vue.ouvert);
  }

  /** "Reporter", a lock, a sign-out: the dialog closes, every conflict stays. */
  reporter(): void {
    this.set(this.vue.items, false);
  }

  /** Shows the dialog again when a conflict is open. */
  offer(): void {
    this.set(this.vue.items, true);
  }
}

export function resolved_message(c: Pick<SyncConflict, 'id' | 'suppression_locale'>, choice: ConflictChoice): string {
  const choix = c.suppression_locale
    ? choice === 'local'
      ? 'suppression conservée'
      : "fiche restaurée avec la version de l'appareil"
    : choice === 'local'
      ? 'version locale conservée'
      : 'version distante appliquée';
  return `Conflit résolu sur ${String(c.id).slice(0, 10)} (${choix}).`;
}

/**
 * The owner's device writes the chosen side directly with a version above both, journals the
 * choice, forgets the stored conflict in the same transaction and returns the new version.
 * Keeping a local deletion writes nothing back.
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
    await drop_owner_conflict(db, c.table, c.id);
  });
  return version;
}
