import { country_by_code, country_mentions, DEFAULT_COUNTRY_CODE } from './countries';
import type { FoyoraDatabase } from './db';

export interface StructureSettings {
  nomOrganisme: string;
  niveaux: string[];
  paysCode: string;
  devise: string;
  mentionsDroite: string;
  villeSignature: string;
  signataireTitre: string;
  signataireNom: string;
  signataireFonction: string;
  afficherLogo: boolean;
  logoDataUrl?: string;
  apposerSignature: boolean;
  signatureDataUrl?: string;
  apposerCachet: boolean;
  cachetDataUrl?: string;
}

export const STRUCTURE_SETTINGS_KEY = 'structure';

export function default_structure_settings(): StructureSettings {
  return {
    nomOrganisme: 'Mon Entreprise',
    niveaux: [],
    paysCode: DEFAULT_COUNTRY_CODE,
    devise: 'FCFA',
    mentionsDroite: country_mentions(country_by_code(DEFAULT_COUNTRY_CODE)),
    villeSignature: 'Brazzaville',
    signataireTitre: '',
    signataireNom: '',
    signataireFonction: 'Le Responsable',
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
  };
}

/**
 * The longest text each field keeps, in UTF-16 units as the settings form's inputs count them.
 * Every settings text travels in each backup, each member's snapshot and each document header.
 */
export const STRUCTURE_TEXT_LIMITS = {
  nomOrganisme: 120,
  paysCode: 8,
  devise: 12,
  mentionsDroite: 400,
  villeSignature: 60,
  signataireTitre: 60,
  signataireNom: 80,
  signataireFonction: 80,
} as const satisfies Partial<Record<keyof StructureSettings, number>>;

/** Header lines under the organisation name: how many are kept, and the length of each. */
export const STRUCTURE_LEVELS_MAX = 6;
export const STRUCTURE_LEVEL_LENGTH = STRUCTURE_TEXT_LIMITS.nomOrganisme;

export type StructureTextKey = keyof typeof STRUCTURE_TEXT_LIMITS;
export const STRUCTURE_TEXT_KEYS = Object.keys(STRUCTURE_TEXT_LIMITS) as StructureTextKey[];
export const STRUCTURE_FLAG_KEYS = ['afficherLogo', 'apposerSignature', 'apposerCachet'] as const;
export const STRUCTURE_IMAGE_KEYS = ['logoDataUrl', 'signatureDataUrl', 'cachetDataUrl'] as const;

/** The text cut to `max` UTF-16 units, never between the two halves of one character. */
export function cut_to_length(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

export interface BoundedStructure {
  structure: StructureSettings;
  /** The fields whose text was longer than its limit and was cut. */
  raccourcis: (StructureTextKey | 'niveaux')[];
}

/**
 * Lays a stored settings object over the defaults: every missing field, or one of another type,
 * takes its default; texts are cut to their limits; keys the settings do not have are dropped.
 */
export function bound_structure_settings(stocke: unknown): BoundedStructure {
  const structure = default_structure_settings();
  const raccourcis: BoundedStructure['raccourcis'] = [];
  if (stocke === null || typeof stocke !== 'object' || Array.isArray(stocke)) return { structure, raccourcis };
  const s = stocke as Record<string, unknown>;
  for (const cle of STRUCTURE_TEXT_KEYS) {
    const v = s[cle];
    if (typeof v !== 'string') continue;
    structure[cle] = cut_to_length(v, STRUCTURE_TEXT_LIMITS[cle]);
    if (structure[cle] !== v) raccourcis.push(cle);
  }
  for (const cle of STRUCTURE_FLAG_KEYS) if (typeof s[cle] === 'boolean') structure[cle] = s[cle] as boolean;
  for (const cle of STRUCTURE_IMAGE_KEYS) if (typeof s[cle] === 'string') structure[cle] = s[cle] as string;
  if (Array.isArray(s.niveaux)) {
    const lignes = s.niveaux.filter((n): n is string => typeof n === 'string');
    structure.niveaux = lignes.slice(0, STRUCTURE_LEVELS_MAX).map((n) => cut_to_length(n, STRUCTURE_LEVEL_LENGTH));
    if (lignes.length > STRUCTURE_LEVELS_MAX || structure.niveaux.some((n, i) => n !== lignes[i])) raccourcis.push('niveaux');
  }
  return { structure, raccourcis };
}

export const structure_with_defaults = (stocke: unknown): StructureSettings => bound_structure_settings(stocke).structure;

export async function read_structure_settings(db: FoyoraDatabase): Promise<StructureSettings> {
  return structure_with_defaults((await db.parametres.get(STRUCTURE_SETTINGS_KEY))?.valeur);
}

/** Stores the settings within their bounds; resolves to what was stored. */
export async function write_structure_settings(db: FoyoraDatabase, reglages: StructureSettings): Promise<StructureSettings> {
  const bornes = structure_with_defaults(reglages);
  await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: bornes });
  return bornes;
}
