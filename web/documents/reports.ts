// The application's own reports (synthesis, audit journal, team access): their figures are gathered
// once when a report opens, then laid out for whichever orientation the preview shows.
import { MODULES } from '../catalogue/catalogue';
import type { FieldValues } from '../catalogue/catalogue_model';
import { indicator_number, indicator_text } from '../modules/module_list';
import type { Account } from '../storage/accounts';
import { APP_CONFIG } from '../storage/app_config';
import { today_fr } from '../values/dates';
import type { JournalEntry } from '../storage/journal_entry';
import type { StructureSettings } from '../storage/settings';
import type { DocumentOptions } from './document_options';
import type { Orientation } from './document_prefs';

export interface ReportPreview {
  nomBaseFichier: string;
  orientation: Orientation;
  construireOptions: (orientation: Orientation) => DocumentOptions;
}

const prefixe = APP_CONFIG.prefixeProduit;
const prefixe_fichier = prefixe.toLowerCase();

export const SYNTHESIS_REPORT = { nomBaseFichier: `Synthese-${prefixe_fichier}`, reference: `SYN-${prefixe}`, orientation: 'portrait' } as const;
export const AUDIT_REPORT = { nomBaseFichier: `Journal-Audit-SHA256-${prefixe_fichier}`, reference: `AUD-${prefixe}`, orientation: 'landscape' } as const;
export const TEAM_REPORT = { nomBaseFichier: `Equipe-WiFi-${prefixe_fichier}`, reference: `EQP-${prefixe}`, orientation: 'portrait' } as const;

/** The name a report's PDF is saved and shared under. */
export const report_file_name = (apercu: Pick<ReportPreview, 'nomBaseFichier' | 'orientation'>) =>
  `${apercu.nomBaseFichier}-${apercu.orientation}.pdf`;

const is_row = (l: unknown): l is FieldValues => l !== null && typeof l === 'object' && !Array.isArray(l);

export interface SynthesisFigures {
  lignes: string[][];
  total: number;
}

/** One row per module in catalogue order; training rows never count, examples do. */
export function synthesis_figures(tables: Readonly<Record<string, readonly unknown[] | undefined>>, devise: string): SynthesisFigures {
  let total = 0;
  const lignes = MODULES.map((m) => {
    const brutes = tables[m.table];
    const lignesModule = (Array.isArray(brutes) ? brutes : []).filter(is_row).filter((r) => r.est_formation !== true);
    total += lignesModule.length;
    const indicateurs = m.indicateurs.map((kpi) => `${kpi.libelle} : ${indicator_text(kpi, indicator_number(kpi, lignesModule), devise)}`);
    return [m.nom, m.objetCentral, String(lignesModule.length), indicateurs.length > 0 ? indicateurs.join(' · ') : '—'];
  });
  return { lignes, total };
}

export function synthesis_options(structure: StructureSettings, figures: SynthesisFigures, appareil: string, orientation: Orientation): DocumentOptions {
  return {
    titre: `Rapport de synthèse — ${structure.nomOrganisme}`,
    sousTitre: `${APP_CONFIG.nom} (v${APP_CONFIG.version})`,
    reference: SYNTHESIS_REPORT.reference,
    dateDocument: today_fr(),
    structure,
    orientation,
    pairesFiche: [
      { libelle: 'Entreprise / Structure', valeur: structure.nomOrganisme, estMontant: false, pleineLargeur: false },
      { libelle: 'Appareil', valeur: appareil, estMontant: false, pleineLargeur: false },
      { libelle: 'Total enregistrements', valeur: `${figures.total} dossier(s)`, estMontant: false, pleineLargeur: false },
    ],
    entetes: ['Module métier', 'Objet géré', 'Dossiers', 'Indicateurs clés'],
    lignes: figures.lignes,
    ligneTotaux: ['TOTAL GÉNÉRAL', '', String(figures.total), ''],
    alignements: ['left', 'left', 'right', 'left'],
    signable: true,
  };
}

/** "Équipe Wi-Fi" on a collaborator's device, else the device's short identifier, else "Local". */
export function synthesis_device(collaborateur: boolean, identifiantAppareil?: string | null): string {
  if (collaborateur) return 'Équipe Wi-Fi';
  return identifiantAppareil ? identifiantAppareil : 'Local';
}

export const journal_time = (horodatage: string) => String(horodatage ?? '').replace('T', ' ').slice(0, 19);

export function audit_rows(entrees: readonly JournalEntry[]): string[][] {
  return entrees.map((e) => [journal_time(e.horodatage), e.utilisateur, e.action, e.cible, String(e.hash_courant ?? '').slice(0, 16)]);
}

export function audit_options(entrees: readonly JournalEntry[], messageVerification: string, structure: StructureSettings, orientation: Orientation): DocumentOptions {
  return {
    titre: "Journal d'audit chaîné SHA-256",
    sousTitre: messageVerification || `${entrees.length} opération(s) horodatées et scellées`,
    reference: AUDIT_REPORT.reference,
    dateDocument: today_fr(),
    structure,
    orientation,
    entetes: ['Horodatage UTC', 'Utilisateur', 'Action', 'Cible', 'Empreinte SHA-256'],
    lignes: audit_rows(entrees),
    alignements: ['left', 'left', 'left', 'left', 'left'],
    signable: true,
  };
}

const TEAM_ROLE_LABELS: Readonly<Record<string, string>> = { proprietaire: 'Propriétaire', gestionnaire: 'Gestionnaire', operateur: 'Opérateur' };

export function team_access_rows(comptes: readonly Account[]): string[][] {
  return comptes.map((c) => {
    const proprietaire = c.role === 'proprietaire';
    const premierAcces = proprietaire ? '—' : c.premier_acces ? 'À personnaliser' : 'Personnalisé';
    return [c.identifiant, c.nom_complet, TEAM_ROLE_LABELS[c.role] ?? 'Lecteur', premierAcces, c.actif ? 'Actif' : 'Révoqué'];
  });
}

export function team_access_options(
  comptes: readonly Account[],
  serveur: { actif: boolean; url_base?: string },
  structure: StructureSettings,
  orientation: Orientation,
): DocumentOptions {
  return {
    titre: "État des accès d'équipe & partage Wi-Fi local",
    sousTitre: serveur.actif ? `Serveur Wi-Fi actif : ${serveur.url_base ?? ''}` : 'Serveur Wi-Fi local arrêté',
    reference: TEAM_REPORT.reference,
    dateDocument: today_fr(),
    structure,
    orientation,
    entetes: ['Identifiant', 'Nom complet', 'Rôle', 'Premier accès', 'Statut'],
    lignes: team_access_rows(comptes),
    alignements: ['left', 'left', 'center', 'center', 'center'],
    signable: true,
  };
}
