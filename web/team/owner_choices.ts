// The owner's choices in the conflict dialog, fetched when first needed so that the first screen's
// script does not carry them.
//
// Exported for the root and the dialog:
// - form_conflict(question, namer, now): the dialog's conflict for the owner's form that met a record
//   changed or deleted since it opened; stored_kept_message(conflict, namer): the form's message
//   once the owner kept the record as it is.
// - arrived_since(shown, now) and arrival_notice(items): what came into a conflict while a dialog
//   showed it, as the dialog says it.
// - resolve_owner_conflict(db, conflict, choice, utilisateur): the owner's side of a choice, over
//   what the dialog showed; resolved_message(resolution): the team screen's message after it.
import type { SaveConflict } from '../modules/record_form';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { delete_records, next_version } from '../storage/records';
import { random_uuid } from '../storage/security';
import { deleted_version, drop_tombstones, read_tombstones } from '../storage/tombstones';
import { conflict_versions, drop_owner_conflict, local_op_of, OWNER_CONFLICT_TABLES, read_owner_conflict } from './conflict_store';
import { chosen_version, conflict_version, record_label, version_source, type ConflictChoice, type ConflictVersion, type SyncConflict } from './conflicts';
import { DEFAULT_COLLABORATOR_USER, member_namer, OWNER_DEVICE, type MemberNamer } from './member_names';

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
  /** With `garde` 'version', or 'suppression' taken from a member: whose, as "la version …" goes on. */
  source?: string;
  /** A deleted record came back. */
  restauree: boolean;
  /** The version written, none when nothing was written. */
  version: number | null;
}

export function resolved_message(r: OwnerResolution): string {
  const choix =
    r.garde === 'suppression'
      ? r.source
        ? `suppression ${r.source} appliquée`
        : 'suppression conservée'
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
  const avant = new Set(conflict_versions(vu).map((v) => `${v.auteur}|${version_mark(v.record)}`));
  const nouvelles = new Map<string, ConflictVersion[]>();
  for (const v of conflict_versions(maintenant).filter((x) => !avant.has(`${x.auteur}|${version_mark(x.record)}`))) nouvelles.set(v.auteur, [...(nouvelles.get(v.auteur) ?? []), v]);
  // Each member named once, however many of her versions came.
  const arrivees = [...nouvelles.values()].flatMap((siennes) => {
    const dit = (v: ConflictVersion) => (v.suppression ? `la suppression ${version_source(maintenant, v)}` : `la version ${version_source(maintenant, v)} (v${conflict_version(v.record)})`);
    const modifiees = siennes.filter((v) => !v.suppression);
    if (modifiees.length < 2) return siennes.map(dit);
    const numeros = modifiees.map((v) => conflict_version(v.record));
    const [de, a] = [Math.min(...numeros), Math.max(...numeros)];
    return [`${modifiees.length} versions ${version_source(maintenant, modifiees[0])} (${de === a ? `v${de}` : `v${de} à v${a}`})`, ...siennes.filter((v) => v.suppression).map(dit)];
  });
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
  return db.transaction('rw', [store, db.journal, db.meta, ...OWNER_CONFLICT_TABLES(db)], async () => {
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
    if (choisie?.suppression) {
      // Taken as it would have been applied: the record's marker and journal name the member.
      const source = version_source(conflit, { ...choisie, nom: choisie.auteur ? nommer(choisie.auteur) : choisie.nom });
      if (actuel) await delete_records(db, c.table, [c.id], choisie.auteur || DEFAULT_COLLABORATOR_USER);
      resolution = { libelle, garde: 'suppression', source, restauree: false, version: null };
    } else if (!choisie && !actuel) {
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
      ...(resolution.garde === 'suppression'
        ? [resolution.source ? `suppression ${resolution.source} appliquée` : 'suppression conservée']
        : [`version=${resolution.version}`, ...(resolution.source ? [`${resolution.restauree ? 'restaurée avec la' : ''} version ${resolution.source}`.trim()] : [])]),
    ].join(' ; ');
    const action = choice === 'local' ? 'CONFLIT_RESOLU_LOCAL' : 'CONFLIT_RESOLU_DISTANT';
    await append_journal_entry(db, utilisateur || 'proprietaire', action, `${c.table}:${c.id}`, details);
    await drop_owner_conflict(db, c.table, c.id);
    return { etat: 'resolu', resolution };
  });
}
