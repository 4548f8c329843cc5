// Conflicts between versions of one record, as the page keeps and shows them.
//
// Exported for the conflict dialog and the root:
// - SyncConflict, ConflictVersion, ConflictChoice, CONFLICT_TECHNICAL_KEYS, compared_keys(conflict),
//   conflict_version(record), deletion_base(version), chosen_version(conflict, choice),
//   record_label(table, id, records), conflict_record_label(conflict), version_source(conflict, version).
// - ConflictList: the device's open conflicts as the page shows them, kept in a ConflictStore
//   (conflict_store.ts) so that a lock, a reload or a sign-out never loses one, with the dialog's
//   open state: `reporter()` closes the dialog and keeps the conflicts, `offer()` shows them again,
//   `revise()` puts a conflict as it now stands in the place of the one shown.
//   An opening never covers another dialog, nor, unless it answers the user's own action, her
//   save running or her unsaved input: it waits for its turn (`wait_turn`), and comes once the
//   page is free (`turn_free()`).
// How the owner's choice is carried out lives in owner_choices.ts, fetched with the first choice;
// the collaborator's side is CollaboratorSync.resolve_wifi_conflict (sync_collaborator.ts).
import { module_by_table } from '../catalogue/catalogue';
import { TECHNICAL_KEYS } from '../catalogue/catalogue_model';
import { first_column_value, sheet_title } from '../modules/record_sheet';
import type { Tombstone } from '../storage/tombstones';
import { conflict_versions, merge_conflicts, same_record, type ConflictStore } from './conflict_store';
import type { OwnerStamp } from './offline_queue';

/**
 * The local side, the only other version (a collaborator's conflict, a package's), or on the
 * owner's device one member's version, named by its `auteur`.
 */
export type ConflictChoice = 'local' | 'distant' | { auteur: string; op?: string };

/** One member's version of the record, as the owner's device received it. */
export interface ConflictVersion {
  /** The member's account identifier; "" for a package's version or an unknown sender. */
  auteur: string;
  /** The member's name as messages give it, when known. */
  nom?: string;
  record: Record<string, unknown>;
  /** When this device received it. */
  recu_le: string;
  /**
   * The member deleted the record: `record` then holds its id, the operation and, as
   * `version_enregistrement`, the version the deletion removed when the server named it.
   */
  suppression?: true;
  /** The operation of the version the member made this one from, when her phone named it. */
  depuis?: string;
  /** The version number the member's change was made from, when the server named it. */
  base?: number;
  /**
   * The operations of her earlier versions this one stands for (folded into it), so that one of
   * them arriving late adds nothing.
   */
  anterieures?: string[];
}

export interface SyncConflict extends OwnerStamp {
  id: string;
  table: string;
  local: Record<string, unknown>;
  /** The latest version received (on the owner's device, the last of `versions`). */
  distant: Record<string, unknown>;
  source: 'wifi' | 'paquet';
  /** Set when this device deleted the record: `local` then holds only the id. */
  suppression_locale?: Tombstone;
  /**
   * The other side deleted the record. On a collaborator's device: the owner's served copy no
   * longer holds it, and `distant` is the last version this device was shown. On the owner's
   * device, with `formulaire`: it was deleted since the form opened, by this marker when kept.
   */
  suppression_distante?: Partial<Pick<Tombstone, 'deleted_at' | 'deleted_by' | 'version_enregistrement'>>;
  /**
   * On a collaborator's device: the version of the owner's record its own side was made from (the
   * `base_version` of its change the server refused), when that change named one.
   */
  base_version?: number;
  /**
   * The owner's own form met a record changed or deleted since it was opened: `local` holds the
   * form's values, which are stored nowhere, and the one version is the record as stored now.
   */
  formulaire?: boolean;
  /** On the owner's device: the collaborator whose version `distant` is. */
  auteur?: string;
  /** On the owner's device: every version received while the conflict is open, one per member. */
  versions?: ConflictVersion[];
  /** What came while an earlier dialog over this record was open, when its choice is asked again. */
  arrivee?: string;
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

/** The operation that wrote a version, "" when it names none. */
export const version_op = (v: Pick<ConflictVersion, 'record'>): string => (typeof v.record.op_uuid === 'string' ? v.record.op_uuid : '');

/**
 * The version a choice other than "local" takes: the named member's (the one of that operation,
 * when a member has several), else the latest.
 */
export function chosen_version(c: SyncConflict, choice: Exclude<ConflictChoice, 'local'>): ConflictVersion | undefined {
  const versions = conflict_versions(c);
  if (choice === 'distant') return versions.at(-1);
  return versions.find((v) => v.auteur === choice.auteur && (choice.op === undefined || version_op(v) === choice.op));
}

/** A version number as stored or received: a positive whole number, else null. */
export function known_version(n: unknown): number | null {
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : null;
}

/** The version a member's deletion was made from, when the server named it. */
export const deletion_base = (v: Pick<ConflictVersion, 'record'>): number | null => known_version(v.record.version_enregistrement);

/** Who a version comes from, as "la version …" goes on: "de Awa Mabika", "du paquet importé". */
export function version_source(c: Pick<SyncConflict, 'source'>, v: Pick<ConflictVersion, 'auteur' | 'nom'>): string {
  if (v.nom || v.auteur) return `de ${v.nom || v.auteur}`;
  return c.source === 'paquet' ? 'du paquet importé' : "de l'appareil";
}

const LABEL_MAX = 120;

/**
 * The record as its sheet's title names it, from the first of the records that carries the value;
 * cut short for a message line when a member typed a very long value there.
 */
export function record_label(table: string, id: string, records: readonly (Record<string, unknown> | undefined)[]): string {
  const module = module_by_table(table);
  if (!module) return id;
  const version = records.find((r) => r && first_column_value(module, r) !== null) ?? {};
  const titre = sheet_title(module, { ...version, id });
  return titre.length > LABEL_MAX ? `${titre.slice(0, LABEL_MAX - 1)}…` : titre;
}

export const conflict_record_label = (c: Pick<SyncConflict, 'table' | 'id' | 'local' | 'distant' | 'auteur' | 'versions'>): string =>
  record_label(c.table, c.id, [c.local, ...conflict_versions(c).map((v) => v.record)]);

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
  /** The user put the dialog off: what arrives next waits in the banner until asked for. */
  private remis = false;
  /** True while the user's work must not be covered by a dialog nobody asked for. */
  private retenue: () => boolean = () => false;
  /**
   * True while another dialog is open, or, for an opening that does not answer the user's own
   * action (`propre` false), while her save runs: the opening waits for its end.
   */
  private occupee: (propre: boolean) => boolean = () => false;
  /** An opening waits for the page to be free. */
  private enAttente = false;
  /** The opening that waits answers the user's own action. */
  private attentePropre = false;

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

  /** Holds the dialog's own openings back while `occupe()` is true (a form with unsaved input). */
  hold_while(occupe: () => boolean): void {
    this.retenue = occupe;
  }

  /** Openings wait while `occupee(propre)` is true (another dialog open, a save running), see turn_free. */
  wait_turn(occupee: (propre: boolean) => boolean): void {
    this.occupee = occupee;
  }

  /**
   * The page is free again (no other dialog, no save running, no unsaved input): an opening that
   * waited for it happens now, unless it was put off meanwhile.
   */
  turn_free(): void {
    const propre = this.attentePropre;
    if (!this.enAttente || this.occupee(propre) || (!propre && this.retenue())) return;
    this.enAttente = false;
    this.set(this.vue.items, true, propre);
  }

  /** Whether conflicts that arrive may open the dialog without being asked for. */
  private may_open(): boolean {
    return !this.remis && !this.retenue();
  }

  /** `propre`: the opening answers the user's own action (her save, her asking). */
  private set(items: readonly SyncConflict[], ouvert: boolean, propre = false) {
    if (items.length === 0) {
      this.remis = false;
      this.enAttente = false;
    }
    let o = ouvert && items.length > 0;
    // Never over another dialog or the user's save running: the opening waits for its turn.
    if (o && !this.vue.ouvert && this.occupee(propre)) {
      this.enAttente = true;
      this.attentePropre = propre;
      o = false;
    }
    if (items === this.vue.items && o === this.vue.ouvert) return;
    this.vue = { items, ouvert: o };
    for (const l of this.listeners) l(this.vue);
  }

  /** Takes the conflicts of another store (owner's database, collaborator's account) and offers them. */
  async attach(store: ConflictStore | null, ouvrir = true): Promise<void> {
    this.store = store;
    this.remis = false;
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
    this.wait_for_input(ouvrir);
    this.set(lus, (ouvrir && !this.retenue()) || this.vue.ouvert);
  }

  /**
   * Stores new conflicts (a newer one of a record replaces the older in its place) and shows them;
   * with `ouvrir` false the dialog stays as it is (a conflict only brought up to date). `propre`
   * false: no action of the user's found them, and the opening waits for her input and her save.
   * Resolves to false when the store refused them: they are then shown for this page only.
   */
  async append(nouveaux: readonly SyncConflict[], ouvrir = true, propre = true): Promise<boolean> {
    if (nouveaux.length === 0) return true;
    let garde: boolean;
    try {
      garde = this.store ? await this.store.add(nouveaux) : true;
    } catch {
      garde = false;
    }
    const items = merge_conflicts(this.vue.items, nouveaux);
    // Found by nobody's action here (a change sent in the background): over unsaved input it
    // waits, counted in the banner, for the form to be saved or left.
    if (!propre && ouvrir && !this.vue.ouvert && this.retenue()) {
      this.enAttente = true;
      this.attentePropre = false;
      this.set(items, false);
      return garde;
    }
    // The user's own action found them: the dialog answers it, whatever was put off before.
    this.set(items, ouvrir || this.vue.ouvert, propre);
    return garde;
  }

  /**
   * Shows conflicts already stored by their finder (the owner's pull keeps them with the batch).
   * They open the dialog only when it was not put off and no unsaved input lies under it;
   * otherwise the banner's count tells of them, and over unsaved input they open once the form
   * is saved or left.
   */
  adopt(nouveaux: readonly SyncConflict[], ouvrir = true): void {
    if (nouveaux.length === 0) return;
    this.wait_for_input(ouvrir);
    this.set(merge_conflicts(this.vue.items, nouveaux), (ouvrir && this.may_open()) || this.vue.ouvert);
  }

  /** Over unsaved input an opening waits for the form to be saved or left, unless put off. */
  private wait_for_input(ouvrir: boolean): void {
    if (ouvrir && !this.remis && !this.vue.ouvert && this.retenue()) {
      this.enAttente = true;
      this.attentePropre = false;
    }
  }

  /** A choice has been carried out: the conflict leaves the store and the list. */
  async remove(c: SyncConflict): Promise<void> {
    await this.store?.remove(c);
    this.forget(c);
  }

  /** The record's conflict as it now stands takes the place of the one shown; the dialog stays as it is. */
  revise(c: SyncConflict): void {
    if (this.vue.items.some((x) => same_record(x, c))) this.set(this.vue.items.map((x) => (same_record(x, c) ? c : x)), this.vue.ouvert);
    else this.set([...this.vue.items, c], this.vue.ouvert);
  }

  /** Leaves the list only (its store no longer holds it). */
  forget(c: SyncConflict): void {
    const reste = this.vue.items.filter((x) => !same_record(x, c));
    if (reste.length !== this.vue.items.length) this.set(reste, this.vue.ouvert);
  }

  /** "Reporter", a lock, a sign-out: the dialog closes, every conflict stays. */
  reporter(): void {
    this.remis = true;
    this.enAttente = false;
    this.set(this.vue.items, false);
  }

  /** Shows the dialog again when a conflict is open (the banner's button). */
  offer(): void {
    this.remis = false;
    this.set(this.vue.items, true, true);
  }
}
