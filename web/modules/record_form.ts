// The record form's logic: drafts, values of a new or edited record, validation, storing locally
// or through the owner device, and deletions. The form component only applies these outcomes.
import { amount_number } from '../values/amounts';
import { iso_time } from '../storage/clock';
import { parse_date_fr } from '../values/dates';
import { AMOUNT_CENTS_MESSAGE, is_amount_field, numeric_input_error } from './field_presentation';
import { amount_limit_message, module_record_problem } from './record_rules';
import { RECORD_TOO_LARGE_MESSAGE, amount_beyond_limit } from '../storage/record_check';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { check_record_base, delete_records, stored_version, upsert_record, type ExpectedBase, type UpsertOutcome } from '../storage/records';
import type { Tombstone } from '../storage/tombstones';
import { random_uuid } from '../storage/security';
import { value_text } from '../storage/value_text';
import {
  apply_computed_fields,
  default_values,
  type FieldDefinition,
  type FieldValues,
  type ModuleDefinition,
} from '../catalogue/catalogue_model';

export type ModuleMutation =
  | { type: 'upsert'; table: string; record: FieldValues; base_version: number | null; base_op?: string }
  | { type: 'delete'; table: string; id: string };

/** What the owner device (or the queue when it cannot be reached) answered to a change. */
export interface CollaboratorAnswer {
  ok: boolean;
  record?: FieldValues;
  message?: string;
  conflit?: boolean;
  horsLigne?: boolean;
  /** The change waits behind an open conflict of its record, whose choice decides its fate. */
  conflitOuvert?: boolean;
}

export type MutationHook = (mutation: ModuleMutation) => Promise<CollaboratorAnswer>;

export interface RecordWriteContext {
  db: FoyoraDatabase;
  utilisateur: string;
  modeFormation: boolean;
  /** True on a collaborator device: outside training, its changes go to the owner device only. */
  collaborateur?: boolean;
  /** Given only on a collaborator device with an open team session. */
  onMutationExterne?: MutationHook;
  now?: () => number;
}

export interface PersistResult {
  ok: boolean;
  record?: FieldValues;
  message?: string;
  conflit?: boolean;
  /** The owner's save met a record changed or deleted since the form's base: nothing was written. */
  ecart?: SaveConflict;
}

/**
 * The owner's form met a record that is no longer the version it was opened on: what the form
 * would have stored, and the record as it is now (none when it was deleted since).
 */
export interface SaveConflict {
  table: string;
  id: string;
  /** The record the form would have stored. */
  saisie: FieldValues;
  /** The record as stored now; none when it was deleted since. */
  stocke?: ModuleRecord;
  /** The account whose write gave the stored version, when known. */
  auteur?: string;
  /** The deletion's marker, when the record was deleted since and the marker is kept. */
  marqueur?: Tombstone;
  /** The question shown before, when the record moved on again while it was open. */
  precedente?: SaveConflict;
}

/**
 * The owner's answer to a save that met a newer record: store the form's values over it (or bring
 * the deleted record back with them), keep the record as it now is, or put the question off with
 * the form left open. `message` says what was kept, for the form's message line.
 */
export type SaveConflictAnswer = { choix: 'saisie' } | { choix: 'stocke'; message: string } | { choix: 'reporter' };

/** Asks the owner about a save that met a newer record (the root draws the conflict dialog). */
export type SaveConflictAsk = (conflit: SaveConflict) => Promise<SaveConflictAnswer>;

/** The base the form saves over next, once the owner chose its values over the record as it is now. */
export const base_after_conflict = (c: SaveConflict): ExpectedBase => (c.stocke ? base_version_of(c.stocke) : 'absente');

export const MESSAGES = {
  creationRefusee: "Rôle Lecteur : la création d'enregistrements n'est pas autorisée.",
  modificationRefusee: "Rôle Lecteur : la modification n'est pas autorisée.",
  enregistrementRefuse: 'Rôle Lecteur : enregistrement refusé (lecture seule).',
  suppressionRefusee: "Votre rôle ne permet pas la suppression d'enregistrements.",
  conflit: 'Conflit détecté : choisissez la version dans la fenêtre de résolution.',
  horsLigne: 'Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.',
  refusMaitre: "Enregistrement refusé par l'appareil maître.",
  sessionInactive: 'Session Wi-Fi non active.',
  suppressionRefuseeMaitre: "Suppression refusée par l'appareil maître.",
  nonApplique: 'Enregistrement non appliqué.',
  modifie: 'Modifications enregistrées.',
  cree: 'Enregistrement créé avec succès.',
} as const;

const error_text = (e: unknown) => String(e instanceof Error ? e.message : e).replace(/\.+$/, '');
export const save_failure_message = (e: unknown) => `Enregistrement impossible : ${error_text(e)}.`;
export const delete_failure_message = (e: unknown) => `Suppression impossible : ${error_text(e)}.`;
export const deletion_done_message = (n: number) => `${n} élément(s) supprimé(s) définitivement.`;

// A collaborator's device never writes its own module tables outside training, hook or not.
export const is_collaborator_write = (ctx: RecordWriteContext) =>
  (ctx.collaborateur === true || ctx.onMutationExterne !== undefined) && !ctx.modeFormation;
const is_empty = (v: unknown) => value_text(v).trim() === '';

// ---- Drafts ----

export type DraftStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const draft_key = (module_id: string, formation: boolean) =>
  `talvek-draft-${module_id}-${formation ? 'form' : 'op'}`;

/** The stored draft; unreadable JSON, anything but a plain object, or a storage failure count as none. */
export function read_draft(storage: DraftStorage | null, key: string): FieldValues {
  try {
    const texte = storage?.getItem(key);
    if (!texte) return {};
    const valeur: unknown = JSON.parse(texte);
    return valeur !== null && typeof valeur === 'object' && !Array.isArray(valeur) ? (valeur as FieldValues) : {};
  } catch {
    return {};
  }
}

export function write_draft(storage: DraftStorage | null, key: string, valeurs: FieldValues): void {
  try {
    storage?.setItem(key, JSON.stringify(valeurs));
  } catch {
    // A full or refused storage only loses the draft.
  }
}

export function remove_draft(storage: DraftStorage | null, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Same as above.
  }
}

/** Characters of text in a draft beyond which it is written once typing pauses, not at each key. */
export const HEAVY_DRAFT_CHARS = 20_000;
/** How long typing pauses before a heavy draft is written. */
export const HEAVY_DRAFT_DELAY_MS = 400;

const text_weight = (valeurs: FieldValues) => Object.values(valeurs).reduce<number>((n, v) => n + (typeof v === 'string' ? v.length : 0), 0);

/**
 * Writes a new record's draft. A draft holding long texts costs its whole JSON text at each key: it
 * is written once typing pauses, and at once when asked (`flush`: leaving the form, saving, the page
 * going away), so that nothing typed is lost.
 */
export function draft_writer(storage: () => DraftStorage | null, delay = HEAVY_DRAFT_DELAY_MS) {
  let attente: { key: string; valeurs: FieldValues } | null = null;
  let minuteur: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    clearTimeout(minuteur);
    const a = attente;
    attente = null;
    if (a) write_draft(storage(), a.key, a.valeurs);
  };
  return {
    write(key: string, valeurs: FieldValues) {
      if (attente && attente.key !== key) flush();
      clearTimeout(minuteur);
      if (text_weight(valeurs) <= HEAVY_DRAFT_CHARS) {
        attente = null;
        write_draft(storage(), key, valeurs);
        return;
      }
      attente = { key, valeurs };
      minuteur = setTimeout(flush, delay);
    },
    flush,
  };
}

// ---- Values ----

/** A new record's values: the draft's typed values win, every empty or missing field takes its default. */
export function new_record_values(module: ModuleDefinition, brouillon: FieldValues): FieldValues {
  const defauts = default_values(module);
  const valeurs: FieldValues = {};
  for (const champ of module.champs) {
    const v = brouillon[champ.cle];
    valeurs[champ.cle] = v === undefined || v === null || v === '' ? defauts[champ.cle] : v;
  }
  return valeurs;
}

export function edit_record_values(module: ModuleDefinition, record: FieldValues): FieldValues {
  const valeurs: FieldValues = {};
  for (const champ of module.champs) {
    const v = record[champ.cle];
    valeurs[champ.cle] = v === undefined || v === null ? '' : v;
  }
  valeurs.id = record.id;
  return valeurs;
}

export const base_version_of: (record: FieldValues) => number = stored_version;

export const derived_values = apply_computed_fields;

// ---- Validation ----

export type FormErrors = Record<string, string>;

const lacks_value = (champ: FieldDefinition, valeurs: FieldValues) => champ.obligatoire === true && is_empty(valeurs[champ.cle]);

/** The first field, in catalogue order, that the form requires and the values leave empty. */
export const first_missing_required = (module: ModuleDefinition, valeurs: FieldValues): FieldDefinition | undefined =>
  module.champs.find((champ) => lacks_value(champ, valeurs));

export const required_field_message = (libelle: string) => `Le champ « ${libelle} » est obligatoire.`;

export function validate_record(module: ModuleDefinition, valeurs: FieldValues): FormErrors {
  const erreurs: FormErrors = {};
  for (const champ of module.champs) {
    const v = valeurs[champ.cle];
    if (lacks_value(champ, valeurs)) {
      erreurs[champ.cle] = required_field_message(champ.libelle);
    } else if (champ.type === 'date' && !is_empty(v)) {
      const r = parse_date_fr(value_text(v));
      if (!r.valide) erreurs[champ.cle] = r.erreur;
    } else if (numeric_input_error(champ.cle, champ.type, v)) {
      erreurs[champ.cle] = AMOUNT_CENTS_MESSAGE;
    } else if ((champ.type === 'entier' || champ.type === 'montant') && !is_empty(v) && amount_number(v) < 0) {
      erreurs[champ.cle] = `Le champ « ${champ.libelle} » ne peut pas être négatif.`;
    } else if (is_amount_field(champ.cle, champ.type) && amount_beyond_limit(v)) {
      erreurs[champ.cle] = amount_limit_message(champ.libelle);
    }
  }
  const probleme = module_record_problem(module.table, valeurs);
  if (probleme?.motif === 'taille') {
    // Shown under the longest text, the one to shorten.
    const cle = module.champs.some((c) => c.cle === probleme.cle) ? probleme.cle! : module.champs[0].cle;
    erreurs[cle] ??= RECORD_TOO_LARGE_MESSAGE;
  }
  return erreurs;
}

// ---- Storing ----

export async function persist_module_record(
  ctx: RecordWriteContext,
  table: string,
  record: FieldValues,
  base_version: ExpectedBase | null,
  base_op?: string,
): Promise<PersistResult> {
  if (is_collaborator_write(ctx)) {
    if (base_version === 'absente') return { ok: false, message: MESSAGES.nonApplique };
    if (!ctx.onMutationExterne) return { ok: false, message: MESSAGES.sessionInactive };
    const maintenant = iso_time((ctx.now ?? Date.now)());
    const envoye: FieldValues = {
      ...record,
      id: is_empty(record.id) ? random_uuid() : String(record.id),
      op_uuid: is_empty(record.op_uuid) ? random_uuid() : String(record.op_uuid),
      version_enregistrement: (base_version ?? 0) + 1,
      cree_le: maintenant,
      modifie_le: maintenant,
      est_formation: false,
    };
    const r = await ctx.onMutationExterne!({ type: 'upsert', table, record: envoye, base_version, ...(base_op ? { base_op } : {}) });
    if (r.conflit) return { ok: false, conflit: true, message: r.message || MESSAGES.conflit };
    if (r.ok && r.horsLigne) return { ok: true, record: envoye, message: r.message || MESSAGES.horsLigne, ...(r.conflitOuvert ? { conflit: true } : {}) };
    if (r.ok) return { ok: true, record: r.record ?? envoye, message: r.message };
    return { ok: false, message: r.message || MESSAGES.refusMaitre };
  }
  if (base_version === null) return { ok: true, record: await upsert_record(ctx.db, table, record, ctx.utilisateur, ctx.modeFormation) };
  // An edit stores only over the version the form was opened on.
  const r = await upsert_record(ctx.db, table, record, ctx.utilisateur, ctx.modeFormation, base_version);
  if (r.etat === 'enregistre') return { ok: true, record: r.record };
  return { ok: false, ecart: save_conflict_of(table, String(record.id), record, r) };
}

/** The question a save meets: the form's values against the record as it now is, or its deletion. */
function save_conflict_of(table: string, id: string, saisie: FieldValues, r: Exclude<UpsertOutcome, { etat: 'enregistre' }>): SaveConflict {
  return r.etat === 'modifiee'
    ? { table, id, saisie, stocke: r.stocke, ...(r.auteur ? { auteur: r.auteur } : {}) }
    : { table, id, saisie, ...(r.marqueur ? { marqueur: r.marqueur } : {}) };
}

/**
 * Keeping the record as the question showed it holds only while it is still that version (or
 * still deleted): otherwise the question as it now stands, which says what came meanwhile.
 */
export async function moved_since_question(ctx: RecordWriteContext, c: SaveConflict): Promise<SaveConflict | null> {
  const r = await check_record_base(ctx.db, c.table, c.id, base_after_conflict(c));
  return r ? { ...save_conflict_of(c.table, c.id, c.saisie, r), precedente: { ...c, precedente: undefined } } : null;
}

export interface FormState {
  valeurs: FieldValues;
  /** The id of the edited record, or null for a new one. */
  enEdition: string | null;
  baseVersion: ExpectedBase | null;
  /** The operation of the version the form was opened on, when it names one. */
  baseOp?: string;
}

export type SaveOutcome =
  | { etat: 'refus_role'; message: string }
  | { etat: 'invalide'; erreurs: FormErrors }
  | { etat: 'refuse'; message: string; conflit: boolean }
  | { etat: 'ecart'; conflit: SaveConflict }
  | { etat: 'echec'; message: string }
  | { etat: 'enregistre'; record: FieldValues; message: string; /** It waits behind an open conflict of its record. */ conflit?: boolean };

export async function save_record_form(
  module: ModuleDefinition,
  form: FormState,
  ctx: RecordWriteContext,
  peutEcrire: boolean,
): Promise<SaveOutcome> {
  if (!peutEcrire) return { etat: 'refus_role', message: MESSAGES.enregistrementRefuse };
  const derivees = derived_values(module, form.valeurs);
  const erreurs = validate_record(module, derivees);
  if (Object.keys(erreurs).length > 0) return { etat: 'invalide', erreurs };
  const record: FieldValues = { ...derivees, est_exemple: false };
  if (form.enEdition !== null) record.id = form.enEdition;
  let r: PersistResult;
  try {
    r = await persist_module_record(ctx, module.table, record, form.enEdition !== null ? form.baseVersion : null, form.enEdition !== null ? form.baseOp : undefined);
  } catch (e) {
    return { etat: 'echec', message: save_failure_message(e) };
  }
  if (r.ecart) return { etat: 'ecart', conflit: r.ecart };
  if (!r.ok) return { etat: 'refuse', message: r.message || MESSAGES.nonApplique, conflit: r.conflit === true };
  return {
    etat: 'enregistre',
    record: r.record ?? record,
    message: r.message || (form.enEdition !== null ? MESSAGES.modifie : MESSAGES.cree),
    ...(r.conflit ? { conflit: true } : {}),
  };
}

// ---- Deletions ----

export interface PendingDeletion {
  ids: string[];
  libelle: string;
  /**
   * Each record as the screen showed it when the deletion was asked for. On the owner's device an
   * id without one showed no record, and nothing stored under it is deleted.
   */
  montrees?: Record<string, FieldValues>;
  /** The records found changed since they were shown, as the confirmation then shows them. */
  changements?: DeletionChange[];
}

/** A record changed between the deletion's request and its confirmation. */
export interface DeletionChange {
  id: string;
  /** The record as it was shown, when it was. */
  avant?: FieldValues;
  /** The record as it is stored now. */
  apres: ModuleRecord;
  /** The account that wrote the stored version, when the journal tells it. */
  auteur?: string;
}

/** `conflit`: an open conflict of the record decides what becomes of the deletion. */
export type DeletionOutcome =
  | { etat: 'rien' }
  | { etat: 'refuse'; message: string; conflit?: boolean }
  | { etat: 'echec'; message: string }
  /** Records changed since they were shown: nothing was deleted, the confirmation asks again over them. */
  | { etat: 'a_revoir'; attente: PendingDeletion }
  | { etat: 'supprime'; ids: string[]; message: string; conflit?: boolean };

/**
 * What a member's deletions became: those the owner took are deleted, those still waiting (offline,
 * or behind an open conflict) are said to wait, in the words the queue gave them.
 */
export function member_deletion_message(faites: number, en_attente: readonly string[]): string {
  if (en_attente.length === 0) return deletion_done_message(faites);
  const attente = en_attente.length === 1 ? en_attente[0] : `${en_attente.length} suppressions en attente : ${en_attente.at(-1)}`;
  return faites === 0 ? attente : `${deletion_done_message(faites)} ${attente}`;
}

/** What the deletion message adds for records gone before the confirmation, which it does not count. */
export const already_gone_text = (n: number) => (n > 0 ? ` ${n} élément(s) déjà supprimé(s) entre-temps.` : '');

export async function confirm_deletion(
  ctx: RecordWriteContext,
  table: string,
  attente: PendingDeletion | null,
  peutSupprimer: boolean,
): Promise<DeletionOutcome> {
  if (!attente || !peutSupprimer) return { etat: 'rien' };
  try {
    if (is_collaborator_write(ctx)) {
      if (!ctx.onMutationExterne) return { etat: 'refuse', message: MESSAGES.sessionInactive };
      const en_attente: string[] = [];
      let conflit = false;
      for (const id of attente.ids) {
        const r = await ctx.onMutationExterne!({ type: 'delete', table, id });
        if (!r.ok) return { etat: 'refuse', message: r.message || MESSAGES.suppressionRefuseeMaitre, conflit: r.conflit === true };
        if (r.horsLigne) en_attente.push(r.message || MESSAGES.horsLigne);
        conflit ||= r.conflitOuvert === true;
      }
      const message = member_deletion_message(attente.ids.length - en_attente.length, en_attente);
      return { etat: 'supprime', ids: [...attente.ids], message, ...(conflit ? { conflit } : {}) };
    }
    // Only the versions the screen showed are deleted: the check is part of the deletion's transaction.
    const montrees = attente.montrees ?? {};
    const attendues = new Map<string, ExpectedBase>(attente.ids.map((id) => [id, montrees[id] ? base_version_of(montrees[id]) : 'absente']));
    const r = await delete_records(ctx.db, table, attente.ids, ctx.utilisateur, attendues);
    if (r.etat === 'modifiee') {
      const changements = r.changes.map((c) => ({ id: String(c.stocke.id), apres: c.stocke, ...(montrees[c.stocke.id] ? { avant: montrees[c.stocke.id] } : {}), ...(c.auteur ? { auteur: c.auteur } : {}) }));
      // Asked again, the deletion takes the versions the confirmation now shows.
      const vues = { ...montrees };
      for (const c of r.changes) vues[c.stocke.id] = c.stocke;
      for (const id of r.absents) delete vues[id];
      return { etat: 'a_revoir', attente: { ...attente, montrees: vues, changements } };
    }
    return { etat: 'supprime', ids: [...r.supprimes, ...r.absents], message: deletion_done_message(r.supprimes.length) + already_gone_text(r.absents.length) };
  } catch (e) {
    return { etat: 'echec', message: delete_failure_message(e) };
  }
}

export type { ModuleRecord };
