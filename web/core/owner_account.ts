// The first-run wizard's data: its draft, the organisation settings it builds, and the owner
// account written together with those settings and the first journal entry.
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import { country_by_code, country_mentions } from '../storage/countries';
import type { FoyoraDatabase } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { read_local_json, store_text, write_local_json } from '../storage/local_prefs';
import { pbkdf2_hex, random_hex, random_uuid } from '../storage/security';
import { structure_with_defaults, write_structure_settings, type StructureSettings } from '../storage/settings';

export const WIZARD_DRAFT_KEY = 'talvek-assistant-draft-v1';
export const SESSION_UID_KEY = 'talvek-session-uid';
export const OWNER_EXISTS_MESSAGE = 'Un compte Propriétaire existe déjà sur cet appareil. Déverrouillez-le avec son code PIN.';

export interface WizardDraft {
  etape: number;
  identifiant: string;
  nomOrganisme: string;
  paysCode: string;
  villeSignature: string;
  signataireNom: string;
  signataireFonction: string;
}

export function first_wizard_values(): WizardDraft {
  return {
    etape: 1,
    identifiant: 'proprietaire',
    nomOrganisme: '',
    paysCode: 'CG',
    villeSignature: 'Brazzaville',
    signataireNom: '',
    signataireFonction: 'Le Directeur',
  };
}

/** The stored draft over the first values: a key is taken only with the right type. */
export function read_wizard_draft(): WizardDraft {
  const valeurs = first_wizard_values();
  // An unreadable draft or storage reads as none: the first values stand.
  const stocke = read_local_json(WIZARD_DRAFT_KEY) as Record<string, unknown> | null | undefined;
  if (!stocke || typeof stocke !== 'object') return valeurs;
  for (const cle of Object.keys(valeurs) as (keyof WizardDraft)[]) {
    const v = stocke[cle];
    if (cle === 'etape' ? typeof v === 'number' : typeof v === 'string') (valeurs as unknown as Record<string, unknown>)[cle] = v;
  }
  return valeurs;
}

/** The draft is a convenience only: a write that fails is dropped. */
export const write_wizard_draft = (brouillon: WizardDraft) => write_local_json(WIZARD_DRAFT_KEY, brouillon);

export const clear_wizard_draft = () => void store_text('local', WIZARD_DRAFT_KEY, null);

/** The first of the two checks that fails, or null. */
export type WizardField = 'identifiant' | 'pin' | 'confirmation';

/** A refusal of the wizard and the fields it is about: changing one of them clears it. */
export interface WizardError {
  message: string;
  champs: WizardField[];
}

/** A PIN typed once is a PIN nobody can check: one typo would lock every record away for good. */
export function pin_confirmation_error(pin: string, confirmation: string): WizardError | null {
  return pin === confirmation ? null : { message: 'Les deux codes PIN ne correspondent pas.', champs: ['pin', 'confirmation'] };
}

export function wizard_error(identifiant: string, pin: string, confirmation: string): WizardError | null {
  if (!identifiant.trim()) return { message: "L'identifiant Propriétaire est obligatoire.", champs: ['identifiant'] };
  if (!/^\d{6}$/u.test(pin)) return { message: 'Le code PIN doit comporter exactement 6 chiffres.', champs: ['pin'] };
  return pin_confirmation_error(pin, confirmation);
}

/** The settings the wizard writes, held to the lengths the settings screen allows. */
export function wizard_structure(v: WizardDraft): StructureSettings {
  const pays = country_by_code(v.paysCode);
  return structure_with_defaults({
    nomOrganisme: v.nomOrganisme.trim() || 'Mon Entreprise',
    niveaux: [],
    paysCode: pays.code,
    devise: pays.deviseAffichee,
    mentionsDroite: country_mentions(pays),
    villeSignature: v.villeSignature.trim() || 'Brazzaville',
    signataireTitre: '',
    signataireNom: v.signataireNom.trim(),
    signataireFonction: v.signataireFonction.trim() || 'Le Responsable',
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
  });
}

export class OwnerExistsError extends Error {
  constructor() {
    super(OWNER_EXISTS_MESSAGE);
  }
}

/**
 * Writes the owner account, the settings and the INITIALISATION entry in one transaction, and only
 * on a device without any account: nobody can reach the wizard again to make a second owner.
 */
export async function write_owner_account(
  db: FoyoraDatabase,
  identifiant: string,
  pin: string,
  structure: StructureSettings,
): Promise<Account> {
  const id = identifiant.trim();
  // The key derivation awaits Web Crypto, so it runs before the transaction opens.
  const sel_hex = random_hex(16);
  const pin_hash_hex = await pbkdf2_hex(pin, sel_hex);
  const compte: Account = {
    id: random_uuid(),
    identifiant: id,
    nom_affiche: id,
    nom_complet: structure.signataireNom || id,
    role: 'proprietaire',
    sel_hex,
    pin_hash_hex,
    actif: true,
    cree_le: iso_time(db.clock()),
  };
  await db.transaction('rw', [db.comptes, db.parametres, db.journal], async () => {
    if ((await db.comptes.count()) > 0) throw new OwnerExistsError();
    await db.comptes.put(compte);
    const stockes = await write_structure_settings(db, structure);
    await append_journal_entry(db, id, 'INITIALISATION', 'appareil_maitre', stockes.nomOrganisme);
  });
  return compte;
}
