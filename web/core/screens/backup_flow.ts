// The encrypted backup's flow: the payload and file, and a restore that checks the whole file
// before it writes anything. It loads with the dialog's first submission (see backup_rules).
import { bytes_to_base64 } from '../../bridge/base64';
import { save_file, type FileSaveResult } from '../../bridge/files';
import { MODULES } from '../../catalogue/catalogue';
import { is_acceptable_file_row } from '../../modules/record_rules';
import { APP_CONFIG } from '../../storage/app_config';
import { backup_envelope_bytes, decrypt_backup, encrypt_backup_bytes, type BackupPayload } from '../../storage/backup';
import { iso_time } from '../../storage/clock';
import type { FoyoraDatabase } from '../../storage/db';
import { is_plain_object as is_object } from '../../storage/record_check';
import { bound_pictures, type BoundedPictures, type PictureKey, type PictureRedraw } from '../../storage/pictures';
import { PBKDF2_ITERATIONS } from '../../storage/security';
import { restore_backup_payload, type RestoreResult } from '../../storage/records';
import type { Account } from '../../storage/accounts';
import { BACKUP_MESSAGES, PICTURE_NAMES, quoted } from './backup_rules';
import { STRUCTURE_FLAG_KEYS, STRUCTURE_TEXT_KEYS, structure_with_defaults, type StructureSettings } from '../../storage/settings';
import { account_may } from './owner_rights';
import { next_task, redraw_picture } from './settings_image';
import { read_slow_pictures, remembering_slow, write_slow_pictures } from './slow_pictures';

export const backup_file_name = (ms: number) => `${APP_CONFIG.prefixeProduit.toLowerCase()}-sauvegarde-${ms}.talvek.json`;

/** Every module row (examples and training rows too) and the settings in use, saved or not. */
export async function build_backup_payload(db: FoyoraDatabase, structure: StructureSettings): Promise<BackupPayload> {
  const payload: BackupPayload = { application: APP_CONFIG.identifiantPaquet, exporte_le: iso_time(db.clock()), structure };
  for (const m of MODULES) payload[m.table] = await db.module_table(m.table).toArray();
  return payload;
}

/** The backup file's name and bytes (the envelope's JSON text, in UTF-8). */
export async function backup_file(
  db: FoyoraDatabase,
  structure: StructureSettings,
  phrase: string,
  iterations = PBKDF2_ITERATIONS,
): Promise<{ nom: string; octets: Uint8Array }> {
  const payload = await build_backup_payload(db, structure);
  const octets = await backup_envelope_bytes(await encrypt_backup_bytes(payload, phrase, iterations), next_task);
  return { nom: backup_file_name(db.clock()), octets };
}

/** Bytes turned into base64 at a time: a multiple of 3, so the pieces join into one text. */
const BASE64_STEP = 3 << 18;

/** The file's base64 for the save command, in steps between which the page answers. */
async function base64_in_steps(octets: Uint8Array): Promise<string> {
  const morceaux: string[] = [];
  for (let depart = 0; depart < octets.length; depart += BASE64_STEP) {
    morceaux.push(bytes_to_base64(octets.subarray(depart, depart + BASE64_STEP)));
    await next_task();
  }
  return morceaux.join('');
}

/**
 * Every known field of the settings, when present, has the type the documents read: a text read
 * as a number would break every later document. Pictures are not judged here: one that cannot be
 * used is left out by the restore, never a reason to refuse the file.
 */
export function structure_settings_valid(s: Record<string, unknown>): boolean {
  if (!STRUCTURE_TEXT_KEYS.every((k) => s[k] === undefined || typeof s[k] === 'string')) return false;
  if (!STRUCTURE_FLAG_KEYS.every((k) => s[k] === undefined || typeof s[k] === 'boolean')) return false;
  return s.niveaux === undefined || (Array.isArray(s.niveaux) && s.niveaux.every((n) => typeof n === 'string'));
}

/**
 * Every module table present must be a list of records with a text identifier that pass the
 * record rules; settings, when present, an object whose known fields have their types.
 */
export function backup_payload_valid(payload: unknown): payload is Record<string, unknown> {
  if (!is_object(payload)) return false;
  if (payload.structure !== undefined && payload.structure !== null && !(is_object(payload.structure) && structure_settings_valid(payload.structure))) return false;
  for (const m of MODULES) {
    const lignes = payload[m.table];
    if (lignes === undefined) continue;
    if (!Array.isArray(lignes)) return false;
    if (!lignes.every((l) => is_acceptable_file_row(m.table, l))) return false;
  }
  return true;
}

/**
 * Builds the encrypted file and saves it into Documents, without opening it. Its pictures are the
 * ones documents and members use: within bounds, drawn again where they are not yet (one stored
 * by an earlier version), and left out, then named, where they cannot be (a restore would leave
 * them out too, and megabytes of them would make the file slow to write).
 */
export async function export_backup(
  db: FoyoraDatabase,
  structure: StructureSettings,
  phrase: string,
  redraw: PictureRedraw = redraw_picture,
): Promise<FileSaveResult & Pick<BoundedPictures<unknown>, 'ecartees'>> {
  // A stored picture already found too slow to decode is left out at once, and one found so now is remembered.
  const connues = await read_slow_pictures(db);
  const memoire = remembering_slow(redraw, connues);
  const { structure: bornee, ecartees } = await bound_pictures(structure, memoire.redraw);
  if ([...memoire.trop_lentes].some((e) => !connues.has(e))) await write_slow_pictures(db, new Set([...connues, ...memoire.trop_lentes]));
  const { nom, octets } = await backup_file(db, bornee, phrase);
  return { ...(await save_file(nom, 'application/json', await base64_in_steps(octets), false)), ecartees };
}

export type RestoreOutcome =
  | { ok: true; resultat: RestoreResult & Pick<BoundedPictures<unknown>, 'ajustees' | 'ecartees'> }
  | { ok: false; erreur: string };

export async function restore_backup_text(
  db: FoyoraDatabase,
  texte: string,
  phrase: string,
  utilisateur: string,
  redraw: PictureRedraw = redraw_picture,
): Promise<RestoreOutcome> {
  let payload: unknown;
  try {
    payload = await decrypt_backup(JSON.parse(texte), phrase);
  } catch {
    return { ok: false, erreur: BACKUP_MESSAGES.invalide };
  }
  if (!backup_payload_valid(payload)) return { ok: false, erreur: BACKUP_MESSAGES.invalide };
  // Drawn before the write: the database's transaction may await nothing else.
  let images: Pick<BoundedPictures<unknown>, 'ajustees' | 'ecartees'> = { ajustees: [], ecartees: [] };
  if (is_object(payload.structure)) {
    const bornees = await bound_pictures(payload.structure, redraw);
    payload = { ...payload, structure: bornees.structure };
    images = bornees;
  }
  try {
    const resultat = await restore_backup_payload(db, payload as Record<string, unknown>, utilisateur);
    return { ok: true, resultat: { ...resultat, ajustees: images.ajustees, ecartees: images.ecartees } };
  } catch {
    return { ok: false, erreur: BACKUP_MESSAGES.baseRefusee };
  }
}

export interface BackupSubmission {
  db: FoyoraDatabase;
  compte: Account | null;
  collaborateur: boolean;
  /** The settings in use, saved or not: an export carries them. */
  structure: StructureSettings;
  mode: 'export' | 'import';
  phrase: string;
  fichierTexte?: string;
}

export const NOT_PERMITTED = "Sauvegarde impossible : ce compte n'a pas le droit de gérer les paramètres.";
const LEFT_OUT = (cles: PictureKey[]) =>
  `Visuel(s) non sauvegardé(s) (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : ${quoted(cles.map((c) => PICTURE_NAMES[c]))}.`;

/** The dialog stays open with its error, or closes and the settings screen shows the message. */
export type BackupOutcome = { erreur: string } | { message: string; structure?: StructureSettings; restauree?: true };

/**
 * The dialog's submission once its passphrase is accepted. Every way it ends says something: the
 * file saved or why not, the restore done or why not, or that the account may no longer do it.
 */
export async function submit_backup(s: BackupSubmission, redraw: PictureRedraw = redraw_picture): Promise<BackupOutcome> {
  const exporter = s.mode === 'export';
  try {
    if (!(await account_may(s.db, s.compte, 'peutGererParametres', s.collaborateur))) return { message: NOT_PERMITTED };
  } catch {
    return { erreur: exporter ? BACKUP_MESSAGES.echecSauvegarde : BACKUP_MESSAGES.invalide };
  }
  if (exporter) {
    try {
      const resultat = await export_backup(s.db, s.structure, s.phrase, redraw);
      if (!resultat.ok) return { message: resultat.message };
      const ecartees = resultat.ecartees.length ? ` ${LEFT_OUT(resultat.ecartees)}` : '';
      return { message: `${BACKUP_MESSAGES.creee}${resultat.message}${ecartees}` };
    } catch (e) {
      return { erreur: (e instanceof Error && e.message) || BACKUP_MESSAGES.echecSauvegarde };
    }
  }
  const sortie = await restore_backup_text(s.db, s.fichierTexte ?? '', s.phrase, s.compte?.identifiant ?? 'proprietaire', redraw);
  if (!sortie.ok) return { erreur: sortie.erreur };
  const structure = sortie.resultat.structure ? structure_with_defaults(sortie.resultat.structure) : undefined;
  return { message: BACKUP_MESSAGES.restauree(sortie.resultat), structure, restauree: true };
}
