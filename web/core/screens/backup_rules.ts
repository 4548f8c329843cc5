// The backup dialog's rules and messages: what the root needs before any backup is made or read.
import type { PictureKey } from '../../storage/pictures';
import type { RestoreResult } from '../../storage/records';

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

export const PICTURE_NAMES: Record<PictureKey, string> = { logoDataUrl: 'Logo', signatureDataUrl: 'Signature', cachetDataUrl: 'Cachet' };

// No-break spaces inside « » keep each name whole when the message wraps.
export const quoted = (noms: string[]) => noms.map((n) => `«\u00A0${n}\u00A0»`).join(', ');

type RestoreSummary = Pick<RestoreResult, 'tablesRestaurees' | 'lignesRestaurees'> &
  Partial<Pick<RestoreResult, 'raccourcis'>> & { ajustees?: PictureKey[]; ecartees?: PictureKey[] };

export const BACKUP_MESSAGES = {
  phraseCourte: 'La phrase secrète doit contenir au moins 6 caractères.',
  phrasesDifferentes: 'Les deux phrases secrètes ne correspondent pas.',
  echecSauvegarde: 'Échec de la sauvegarde.',
  creee: 'Sauvegarde chiffrée AES-256-GCM créée. ',
  invalide: 'Phrase secrète incorrecte ou fichier de sauvegarde invalide.',
  baseRefusee: "Restauration impossible : la base locale a refusé l'écriture. Rien n'a été modifié.",
  restauree: (r: RestoreSummary) =>
    [
      `Sauvegarde restaurée : ${r.tablesRestaurees} module(s), ${r.lignesRestaurees} fiche(s).`,
      r.raccourcis?.length ? `Texte(s) trop long(s) raccourci(s) : ${quoted(r.raccourcis.map((c) => SETTINGS_FIELD_NAMES[c]))}.` : '',
      r.ajustees?.length ? `Visuel(s) redimensionné(s) ou converti(s) en PNG/JPEG : ${quoted(r.ajustees.map((c) => PICTURE_NAMES[c]))}.` : '',
      r.ecartees?.length
        ? `Visuel(s) non repris (fichier illisible, trop lourd ou trop long à lire), à importer de nouveau : ${quoted(r.ecartees.map((c) => PICTURE_NAMES[c]))}.`
        : '',
    ]
      .filter(Boolean)
      .join(' '),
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
