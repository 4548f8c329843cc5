// The encrypted backup's flow: the passphrase rules, the payload and file, and a restore that
// checks the whole file before it writes anything.
import { is_printable_image } from '../../documents/document_style';
import { MODULES } from '../../catalogue/catalogue';
import { is_acceptable_file_row } from '../../modules/record_rules';
import { APP_CONFIG } from '../../storage/app_config';
import { backup_envelope_text, decrypt_backup, encrypt_backup, type BackupPayload } from '../../storage/backup';
import { iso_time } from '../../storage/clock';
import type { FoyoraDatabase } from '../../storage/db';
import { is_plain_object as is_object } from '../../storage/record_check';
import { PBKDF2_ITERATIONS } from '../../storage/security';
import { restore_backup_payload, type RestoreResult } from '../../storage/records';
import { STRUCTURE_FLAG_KEYS, STRUCTURE_IMAGE_KEYS, STRUCTURE_TEXT_KEYS, type StructureSettings } from '../../storage/settings';

/** The settings fields as the settings screen names them; the others by what they hold. */
const SETTINGS_FIELD_NAMES: Record<RestoreResult['raccourcis'][number], string> = {
  nomOrganisme: 'Entreprise',
  paysCode: 'Pays',
  devise: 'Devise',
  mentionsDroite: 'Mentions en-tête A4',
  villeSignature: 'Ville signature',
  signataireTitre: 'Titre du signataire',
  signataireNom: 'Signataire',
  signataireFonction: 'Fonction',
  niveaux: "Lignes d'en-tête",
};

export const BACKUP_MESSAGES = {
  phraseCourte: 'La phrase secrète doit contenir au moins 6 caractères.',
  phrasesDifferentes: 'Les deux phrases secrètes ne correspondent pas.',
  echecSauvegarde: 'Échec de la sauvegarde.',
  creee: 'Sauvegarde chiffrée AES-256-GCM créée. ',
  invalide: 'Phrase secrète incorrecte ou fichier de sauvegarde invalide.',
  baseRefusee: "Restauration impossible : la base locale a refusé l'écriture. Rien n'a été modifié.",
  restauree: (r: Pick<RestoreResult, 'tablesRestaurees' | 'lignesRestaurees'> & Partial<Pick<RestoreResult, 'raccourcis'>>) =>
    `Sauvegarde restaurée : ${r.tablesRestaurees} module(s), ${r.lignesRestaurees} fiche(s).${
      // No-break spaces inside « » keep each name whole when the message wraps.
      r.raccourcis?.length ? ` Texte(s) trop long(s) raccourci(s) : ${r.raccourcis.map((c) => `«\u00A0${SETTINGS_FIELD_NAMES[c]}\u00A0»`).join(', ')}.` : ''
    }`,
} as const;

export const BACKUP_MIN_LENGTH = 6;

/**
 * The dialog's refusal, or '' when the passphrase may be used. The length counts UTF-16 units and
 * spaces; an export also needs the passphrase typed twice alike, since one typo loses the backup.
 */
export function passphrase_error(phrase: string, confirmation?: string): string {
  if (phrase.length < BACKUP_MIN_LENGTH) return BACKUP_MESSAGES.phraseCourte;
  if (confirmation !== undefined && confirmation !== phrase) return BACKUP_MESSAGES.phrasesDifferentes;
  return '';
}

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
 * as a number would break every later document.
 */
export function structure_settings_valid(s: Record<string, unknown>): boolean {
  if (!STRUCTURE_TEXT_KEYS.every((k) => s[k] === undefined || typeof s[k] === 'string')) return false;
  if (!STRUCTURE_FLAG_KEYS.every((k) => s[k] === undefined || typeof s[k] === 'boolean')) return false;
  if (!STRUCTURE_IMAGE_KEYS.every((k) => s[k] === undefined || s[k] === '' || is_printable_image(s[k]))) return false;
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

export type RestoreOutcome = { ok: true; resultat: RestoreResult } | { ok: false; erreur: string };

export async function restore_backup_text(db: FoyoraDatabase, texte: string, phrase: string, utilisateur: string): Promise<RestoreOutcome> {
  let payload: unknown;
  try {
    payload = await decrypt_backup(JSON.parse(texte), phrase);
  } catch {
    return { ok: false, erreur: BACKUP_MESSAGES.invalide };
  }
  if (!backup_payload_valid(payload)) return { ok: false, erreur: BACKUP_MESSAGES.invalide };
  try {
    return { ok: true, resultat: await restore_backup_payload(db, payload, utilisateur) };
  } catch {
    return { ok: false, erreur: BACKUP_MESSAGES.baseRefusee };
  }
}
