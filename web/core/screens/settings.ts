// The settings screen's rules: country choice, messages, and the images a picker accepts.
import { country_by_code, country_mentions } from '../../storage/countries';
import type { FoyoraDatabase } from '../../storage/db';
import { append_journal_entry } from '../../storage/journal';
import { write_structure_settings, type StructureSettings } from '../../storage/settings';

export type SettingsTab = 'tous' | 'identite' | 'visuels' | 'orientation' | 'affichage';

export const SETTINGS_MESSAGES = {
  enregistre: 'Identité et préférences documentaires enregistrées.',
  visuelImporte: 'Visuel importé et activé pour vos documents A4.',
  imageIllisible: 'Impossible de charger ce fichier image.',
  manuscrit: 'Retour au manuscrit activé : vos documents laissent un espace libre pour signature manuelle.',
  orientationsRetablies: 'Orientations recommandées rétablies (Portrait pour fiches, Paysage pour états et fiches vierges).',
  exemplesCrees: (n: number) => `${n} exemples créés.`,
  exemplesSupprimes: (n: number) => `${n} exemples supprimés (vos fiches réelles sont préservées).`,
} as const;

/** Pressing the current tab returns to all sections. */
export const next_tab = (courant: SettingsTab, presse: SettingsTab): SettingsTab => (presse === courant ? 'tous' : presse);

/** A country choice sets code and currency and replaces the header mentions, discarding what was typed. */
export function choose_country(structure: StructureSettings, code: string): StructureSettings {
  const pays = country_by_code(code);
  return { ...structure, paysCode: pays.code, devise: pays.deviseAffichee, mentionsDroite: country_mentions(pays) };
}

export type ImageKey = 'logoDataUrl' | 'signatureDataUrl' | 'cachetDataUrl';
export type ImageFlag = 'afficherLogo' | 'apposerSignature' | 'apposerCachet';

export const IMAGE_ACCEPT = 'image/png,image/jpeg,image/webp';

/** The settings and their journal entry are written together or not at all; resolves to what was stored. */
export function store_structure_settings(db: FoyoraDatabase, reglages: StructureSettings, utilisateur: string): Promise<StructureSettings> {
  return db.transaction('rw', db.parametres, db.journal, async () => {
    const stockes = await write_structure_settings(db, reglages);
    await append_journal_entry(db, utilisateur, 'MAJ_PARAMETRES', 'structure', stockes.nomOrganisme);
    return stockes;
  });
}

const ORIENTATION_ROWS = {
  fiche: 'fiches individuelles',
  liste: 'états récapitulatifs',
  vierge: 'fiches vierges',
} as const;

export function orientation_message(kind: keyof typeof ORIENTATION_ROWS, orientation: string): string {
  return `Orientation des ${ORIENTATION_ROWS[kind]} enregistrée : ${orientation === 'landscape' ? 'Paysage' : 'Portrait'}.`;
}
