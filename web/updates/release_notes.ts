// The built-in release notes, readable without any connection.
import { APP_CONFIG } from '../storage/app_config';

export type ChangeCategory = 'Nouveautés' | 'Améliorations' | 'Corrections';

export interface ReleaseNote {
  version: string;
  date: string;
  resume: string;
  changements: { categorie: ChangeCategory; texte: string }[];
}

export const RELEASE_NOTES: readonly ReleaseNote[] = Object.freeze([
  {
    version: '2.2.0',
    date: '02/12/2026',
    resume:
      'Version complète prête à travailler sans connexion Internet avec vos 5 espaces métier (Enfants Accueillis, Dossiers Sociaux & Santé, Scolarité, Apprentissage & Parrainages Scolaires, Économat, Réfectoire & Dons en Nature, Personnel Réduit, Gardes & Bénévoles, Dons Financiers, Parrainages & Caisse Économe).',
    changements: [
      {
        categorie: 'Nouveautés',
        texte:
          "Vos 5 espaces de travail sont prêts dès l'ouverture : Enfants Accueillis, Dossiers Sociaux & Santé, Scolarité, Apprentissage & Parrainages Scolaires, Économat, Réfectoire & Dons en Nature, Personnel Réduit, Gardes & Bénévoles, Dons Financiers, Parrainages & Caisse Économe.",
      },
      {
        categorie: 'Nouveautés',
        texte: 'Aperçu sur feuille A4, impression directe et enregistrement en document PDF propre pour vos fiches, vos tableaux, vos certificats et vos bilans.',
      },
      {
        categorie: 'Nouveautés',
        texte: 'Nouvel écran Mises à jour et Nouveautés pour vérifier en un clic si une amélioration officielle est disponible, sans jamais perdre vos données.',
      },
      { categorie: 'Nouveautés', texte: "Partage d'équipe sur votre réseau local en 3 gestes avec code court à 6 chiffres et reconnexion automatique." },
      {
        categorie: 'Améliorations',
        texte: 'Formulaires rapides sur téléphone (deux ou trois cases côte à côte), masquage automatique des barres du bas à l\'ouverture du clavier et montants clairs.',
      },
      {
        categorie: 'Corrections',
        texte: "Le bouton Retour du téléphone ferme proprement la fenêtre ouverte sans jamais vous faire sortir brusquement de l'application.",
      },
    ],
  },
]);

export const UPDATE_GUARANTEE = 'Installer une nouvelle version garde tous vos dossiers et vos réglages.';

/** The guarantee and the notes, the newest block naming the installed version. */
export function release_notes_info(version: string = APP_CONFIG.version): { garantie: string; notes: ReleaseNote[] } {
  return { garantie: UPDATE_GUARANTEE, notes: RELEASE_NOTES.map((n, i) => (i === 0 ? { ...n, version } : n)) };
}

export type NotesFilter = 'Tout' | ChangeCategory;
export const NOTES_FILTERS: readonly NotesFilter[] = ['Tout', 'Nouveautés', 'Améliorations', 'Corrections'];

/** "filtre-maj-" and the label in lower case without accents. */
export const filter_test_id = (filtre: NotesFilter) =>
  `filtre-maj-${filtre.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()}`;

/** Each note with the changes that pass the filter; a note left with none is dropped. */
export function filtered_notes(notes: readonly ReleaseNote[], filtre: NotesFilter): ReleaseNote[] {
  return notes
    .map((n) => ({ ...n, changements: n.changements.filter((c) => filtre === 'Tout' || c.categorie === filtre) }))
    .filter((n) => n.changements.length > 0);
}

export const points_label = (n: number) => `${n} ${n === 1 ? 'point' : 'points'}`;
