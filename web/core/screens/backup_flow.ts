// The encrypted backup's flow: the payload and file, and a restore that checks the whole file
// before it writes anything. It loads with the dialog's first submission (see backup_rules).
import { text_to_base64 } from '../../bridge/base64';
import { save_file, type FileSaveResult } from '../../bridge/files';
import { MODULES } from '../../catalogue/catalogue';
import { is_acceptable_file_row } from '../../modules/record_rules';
import { APP_CONFIG } from '../../storage/app_config';
import { backup_envelope_text, decrypt_backup, encrypt_backup, type BackupPayload } from '../../storage/backup';
import { iso_time } from '../../storage/clock';
import type { FoyoraDatabase } from '../../storage/db';
import { is_plain_object as is_object } from '../../storage/record_check';
import { bound_pictures, type BoundedPictures, type PictureRedraw } from '../../storage/pictures';
import { PBKDF2_ITERATIONS } from '../../storage/security';
import { restore_backup_payload, type RestoreResult } from '../../storage/records';
import { BACKUP_MESSAGES } from './backup_rules';
import { STRUCTURE_FLAG_KEYS, STRUCTURE_TEXT_KEYS, type StructureSettings } from '../../storage/settings';
import { redraw_picture } from './settings_image';

export const backup_file_name = (ms: number) => `${APP_CONFIG.prefixeProduit.toLowerCase()}-sauvegarde-${ms}.talvek.json`;

/** Every module row (examples and training rows too) and the settings in use, saved or not. */
export async function build_backup_payload(db: FoyoraDatabase, structure: StructureSettings): Promise<BackupPayload> {
  const payload: BackupPayload = { application: APP_CONFIG.identifiantPaquet, exporte_le: iso_time(db.clock()), structure };
  for (const m of MODULES) payload[m.table] = await db.module_table(m.table).toArray();
  return payload;
}

export async function backup_file(
  db: FoyoraDatabase,
  structure: StructureSettings,
  phrase: string,
  iterations = PBKDF2_ITERATIONS,
): Promise<{ nom: string; texte: string }> {
  const payload = await build_backup_payload(db, structure);
  const texte = backup_envelope_text(await encrypt_backup(payload, phrase, iterations));
  return { nom: backup_file_name(db.clock()), texte };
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

/** Builds the encrypted file and saves it into Documents, without opening it. */
export async function export_backup(db: FoyoraDatabase, structure: StructureSettings, phrase: string): Promise<FileSaveResult> {
  const { nom, texte } = await backup_file(db, structure, phrase);
  return save_file(nom, 'application/json', text_to_base64(texte), false);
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
