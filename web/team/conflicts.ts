// Conflicts between versions of one record, and how a choice between them is carried out.
//
// Exported for the conflict dialog and the root:
// - SyncConflict, ConflictVersion, ConflictChoice, CONFLICT_TECHNICAL_KEYS, compared_keys(conflict),
//   conflict_version(record), chosen_version(conflict, choice),
//   record_label(table, id, records), conflict_record_label(conflict), version_source(conflict, version).
// - ConflictList: the device's open conflicts as the page shows them, kept in a ConflictStore
//   (conflict_store.ts) so that a lock, a reload or a sign-out never loses one, with the dialog's
//   open state: `reporter()` closes the dialog and keeps the conflicts, `offer()` shows them again.
// - resolve_owner_conflict(db, conflict, choice, utilisateur): the owner's side of a choice;
//   the collaborator's side is CollaboratorSync.resolve_wifi_conflict (sync_collaborator.ts).
// - resolved_message(resolution): the team screen's message after the owner's choice.
import { module_by_table } from '../catalogue/catalogue';
import { TECHNICAL_KEYS } from '../catalogue/catalogue_model';
import type { SaveConflict } from '../modules/record_form';
import { first_column_value, sheet_title } from '../modules/record_sheet';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { next_version } from '../storage/records';
import { random_uuid } from '../storage/security';
import { deleted_version, drop_tombstones, read_tombstones, type Tombstone } from '../storage/tombstones';
import { conflict_versions, drop_owner_conflict, local_op_of, merge_conflicts, read_owner_conflict, same_record, type ConflictStore } from './conflict_store';
import { member_namer, OWNER_DEVICE, type MemberNamer } from './member_names';
import type { OwnerStamp } from './offline_queue';

/**
 * The local side, the only other version (a collaborator's conflict, a package's), or on the
 * owner's device one member's version, named by its `auteur`.
 */
export type ConflictChoice = 'local' | 'distant' | { auteur: string };

/** One member's version of the record, as the owner's device received it. */
export interface ConflictVersion {
  /** The member's account identifier; "" for a package's version or an unknown sender. */
  auteur: string;
  /** The member's name as messages give it, when known. */
  nom?: string;
  record: Record<string, unknown>;
  /** When this device received it. */
  recu_le: string;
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
  suppression_distante?: Partial<Pick<Tombstone, 'deleted_at' | 'deleted_by'>>;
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

/** The version a choice other than "local" takes: the named member's, else the latest. */
export function chosen_version(c: SyncConflict, choice: Exclude<ConflictChoice, 'local'>): ConflictVersion | undefined {
  const versions = conflict_versions(c);
  return choice === 'distant' ? versions.at(-1) : versions.find((v) => v.auteur === choice.auteur);
}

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

  /** Whether conflicts that arrive may open the dialog without being asked for. */
  private may_open(): boolean {
    return !this.remis && !this.retenue();
  }

  private set(items: readonly SyncConflict[], ouvert: boolean) {
    if (items.length === 0) this.remis = false;
    const o = ouvert && items.length > 0;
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
    this.set(lus, (ouvrir && !this.retenue()) || this.vue.ouvert);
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
    // The user's own action found them: the dialog answers it, whatever was put off before.
    this.set(merge_conflicts(this.vue.items, nouveaux), ouvrir || this.vue.ouvert);
    return garde;
  }

  /**
   * Shows conflicts already stored by their finder (the owner's pull keeps them with the batch).
   * They open the dialog only when it was not put off and no unsaved input lies under it;
   * otherwise the banner's count tells of them.
   */
  adopt(nouveaux: readonly SyncConflict[], ouvrir = true): void {
    if (nouveaux.length > 0) this.set(merge_conflicts(this.vue.items, nouveaux), (ouvrir && this.may_open()) || this.vue.ouvert);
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
    this.set(this.vue.items, false);
  }

  /** Shows the dialog again when a conflict is open (the banner's button). */
  offer(): void {
    this.remis = false;
    this.set(this.vue.items, true);
  }
}

/**
 * The owner's form met a record changed or deleted since it opened (SaveConflict): the dialog's
 * conflict, with the form's values as this PC's side, dated now, and the record as stored now,
 * named by the account that wrote it.
 */
export function form_conflict(q: SaveConflict, nommer: MemberNamer, maintenant: string): SyncConflict {
  const base = { id: q.id, table: q.table, local: { ...q.saisie, id: q.id, modifie_le: maintenant }, source: 'wifi' as const, formulaire: true };
  let c: SyncConflict;
  if (!q.stocke) c = { ...base, distant: { id: q.id }, suppression_distante: q.marqueur ?? {} };
  else {
    const auteur = q.auteur ?? '';
    const version: ConflictVersion = { auteur, ...(auteur ? { nom: nommer(auteur) } : {}), record: q.stocke, recu_le: String(q.stocke.modifie_le ?? '') };
    c = { ...base, distant: q.stocke, versions: [version], ...(auteur ? { auteur } : {}) };
  }
  // Asked again because the record moved on while the previous question was open: say what came.
  const arrivees = q.precedente ? arrived_since(form_conflict({ ...q.precedente, precedente: undefined }, nommer, maintenant), c) : [];
  return arrivees.length > 0 ? { ...c, arrivee: arrival_notice(arrivees) } : c;
}

/** The form's message line once the owner kept the record as it is now over the form's values. */
export function stored_kept_message(c: SyncConflict, appareil: MemberNamer): string {
  const v = conflict_versions(c)[0];
  const quoi = c.suppression_distante
    ? 'Suppression conservée'
    : v?.auteur && appareil(v.auteur) !== OWNER_DEVICE
      ? `Version ${version_source(c, v)} conservée`
      : 'Version enregistrée conservée';
  return `${quoi} : votre saisie n'a pas été enregistrée.`;
}

/** What the owner's choice did, for the message line. */
export interface OwnerResolution {
  /** The record as its sheet names it. */
  libelle: string;
  /** What the record is now: gone, the owner's own version, or a member's. */
  garde: 'suppression' | 'locale' | 'version';
  /** With `garde` 'version': whose, as "la version …" goes on. */
  source?: string;
  /** A deleted record came back. */
  restauree: boolean;
  /** The version written, none when nothing was written. */
  version: number | null;
}

export function resolved_message(r: OwnerResolution): string {
  const choix =
    r.garde === 'suppression'
      ? 'suppression conservée'
      : r.garde === 'locale'
        ? 'version du poste patron conservée'
        : r.restauree
          ? `fiche restaurée avec la version ${r.source}`
          : `version ${r.source} appliquée`;
  return `Conflit résolu sur « ${r.libelle} » (${choix}).`;
}

/** One version as a dialog compares it: the operation that wrote it and its number. */
const version_mark = (r: Record<string, unknown> | undefined) => `${String(r?.op_uuid ?? '')}|${conflict_version(r)}`;

/**
 * What came into the conflict since the dialog showed `vu`: each member's version that is new or
 * newer, and the owner's record when it changed here, as "Arrivé …" lists them. Empty when the
 * conflict is still as shown.
 */
export function arrived_since(vu: SyncConflict, maintenant: SyncConflict): string[] {
  // The owner's form against a record deleted since: the deletion is all there is to tell.
  if (maintenant.formulaire && maintenant.suppression_distante) return vu.suppression_distante ? [] : ['la suppression de cette fiche'];
  const avant = new Map(conflict_versions(vu).map((v) => [v.auteur, version_mark(v.record)]));
  const arrivees = conflict_versions(maintenant)
    .filter((v) => avant.get(v.auteur) !== version_mark(v.record))
    .map((v) => `la version ${version_source(maintenant, v)} (v${conflict_version(v.record)})`);
  if (!vu.formulaire && local_op_of(vu) !== local_op_of(maintenant)) {
    arrivees.push(maintenant.suppression_locale ? 'la suppression de cette fiche sur ce poste' : `une modification de cette fiche sur ce poste (v${conflict_version(maintenant.local)})`);
  }
  return arrivees;
}

/** The dialog's line when what it showed changed while it was open. */
export const arrival_notice = (arrivees: readonly string[]): string =>
  `Arrivé pendant que cette fenêtre était ouverte : ${arrivees.join(' ; ')}. Rien n'a été enregistré : comparez de nouveau et choisissez.`;

/** A choice is carried out, or asked again over the conflict as it now stands. */
export type OwnerChoiceOutcome = { etat: 'resolu'; resolution: OwnerResolution } | { etat: 'a_revoir'; conflit: SyncConflict };

/**
 * The owner's device carries out a choice over what the dialog showed (`c`): when the stored
 * conflict has taken another version since, or the record changed here, nothing is written and
 * the conflict as it now stands comes back to be shown and chosen again. The kept record is
 * written with a version above every version in play, the one it was deleted at included, so that
 * every device's next read takes it and a stale edit meets the conflict; keeping a deletion writes
 * nothing back. The choice is journalled, naming the record and, for a member's version, that
 * member, and the stored conflict is forgotten, in one transaction.
 */
export async function resolve_owner_conflict(
  db: FoyoraDatabase,
  c: SyncConflict,
  choice: ConflictChoice,
  utilisateur: string,
): Promise<OwnerChoiceOutcome> {
  const store = db.module_table(c.table);
  const nommer = member_namer(await db.comptes.toArray());
  return db.transaction('rw', [store, db.journal, db.meta, db.conflits_proprietaire], async () => {
    const stocke = await read_owner_conflict(db, c.table, c.id);
    const actuel = await store.get(c.id);
    const marqueur = (await read_tombstones(db)).find((t) => t.table === c.table && t.id === c.id);
    const conflit: SyncConflict = { ...(stocke ?? c), local: actuel ?? { id: c.id } };
    if (actuel) delete conflit.suppression_locale;
    else if (marqueur) conflit.suppression_locale = marqueur;
    const nomme = { ...conflit, versions: conflict_versions(conflit).map((v) => (v.auteur ? { ...v, nom: nommer(v.auteur) } : v)) };
    if (arrived_since(c, nomme).length > 0) return { etat: 'a_revoir', conflit: nomme };
    const versions = conflict_versions(conflit);
    const libelle = record_label(c.table, c.id, [actuel, c.local, ...versions.map((v) => v.record)]);
    const choisie = choice === 'local' ? undefined : chosen_version(c, choice);
    if (choice !== 'local' && !choisie) throw new Error("Cette version n'est plus proposée.");
    const en_jeu = [actuel, c.local, ...versions.map((v) => v.record)].map(conflict_version);
    const au_dessus = next_version({ version_enregistrement: Math.max(...en_jeu, deleted_version(marqueur) ?? 0, deleted_version(c.suppression_locale) ?? 0) });
    let resolution: OwnerResolution;
    if (!choisie && !actuel) {
      resolution = { libelle, garde: 'suppression', restauree: false, version: null };
    } else {
      const base = choisie ? { ...choisie.record, est_exemple: false, est_formation: false } : actuel!;
      const record = { ...base, id: c.id, version_enregistrement: au_dessus, op_uuid: random_uuid(), modifie_le: iso_time(db.clock()) } as ModuleRecord;
      await store.put(record);
      // Taking a member's version back over a deletion restores the record for good.
      if (marqueur) await drop_tombstones(db, [{ table: c.table, id: c.id }]);
      const source = choisie ? version_source(conflit, { ...choisie, nom: choisie.auteur ? nommer(choisie.auteur) : choisie.nom }) : undefined;
      resolution = { libelle, garde: choisie ? 'version' : 'locale', source, restauree: !actuel, version: au_dessus };
    }
    const details = [
      `fiche « ${libelle} »`,
      resolution.garde === 'suppression' ? 'suppression conservée' : `version=${resolution.version}`,
      ...(resolution.source ? [`${resolution.restauree ? 'restaurée avec la' : ''} version ${resolution.source}`.trim()] : []),
    ].join(' ; ');
    const action = choice === 'local' ? 'CONFLIT_RESOLU_LOCAL' : 'CONFLIT_RESOLU_DISTANT';
    await append_journal_entry(db, utilisateur || 'proprietaire', action, `${c.table}:${c.id}`, details);
    await drop_owner_conflict(db, c.table, c.id);
    return { etat: 'resolu', resolution };
  });
}
