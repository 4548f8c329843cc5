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

/** Lays a stored settings object over the defaults: every missing field takes its default. */
export function structure_with_defaults(stocke: unknown): StructureSettings {
  const base = default_structure_settings();
  if (stocke === null || typeof stocke !== 'object' || Array.isArray(stocke)) return base;
  const complet: Record<string, unknown> = { ...base };
  for (const [cle, valeur] of Object.entries(stocke)) {
    if (valeur !== undefined) complet[cle] = valeur;
  }
  return complet as unknown as StructureSettings;
}

export async function read_structure_settings(db: FoyoraDatabase): Promise<StructureSettings> {
  return structure_with_defaults((await db.parametres.get(STRUCTURE_SETTINGS_KEY))?.valeur);
}

export async function write_structure_settings(db: FoyoraDatabase, reglages: StructureSettings): Promise<void> {
  await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: reglages });
}
