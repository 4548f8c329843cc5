// The user guide and the help screen's texts, built from the module catalogue so that its module
// sections always follow it.
import type { DocumentOptions, DocumentSection } from '../../documents/document_options';
import type { Orientation } from '../../documents/document_prefs';
import { required_fields, type ModuleDefinition } from '../../catalogue/catalogue_model';
import { APP_CONFIG } from '../../storage/app_config';
import type { StructureSettings } from '../../storage/settings';

export const HELP_GUIDE_FILE_NAME = `Guide-Aide-${APP_CONFIG.prefixeProduit.toLowerCase()}.pdf`;
export const HELP_GUIDE_REFERENCE = `AIDE-${APP_CONFIG.prefixeProduit}`;

const first_document = (m: ModuleDefinition): string | undefined => m.documents[0]?.nom || undefined;

/** The document named on a module's help tab. */
export const help_tab_document = (m: ModuleDefinition) => first_document(m) ?? 'Document A4';

/** The labels the second step of a module's help tab names: its required fields, else its first four. */
export function help_tab_required_labels(m: ModuleDefinition): string {
  const obligatoires = required_fields(m);
  return (obligatoires.length > 0 ? obligatoires : m.champs.slice(0, 4)).map((c) => c.libelle).join(', ');
}

function general_sections(): DocumentSection[] {
  const app = APP_CONFIG.nom;
  return [
    {
      titre: '1. Travail 100 % hors ligne et données sur votre appareil',
      encadre: 'simple',
      paragraphes: [
        `Toutes vos données dans ${app} sont enregistrées directement sur votre téléphone ou votre ordinateur.`,
        "Aucune connexion Internet n'est demandée pour saisir vos fiches, rechercher, filtrer, calculer, imprimer ou enregistrer vos documents PDF et CSV.",
      ],
    },
    {
      titre: '2. Mises à jour ponctuelles sans perte de données',
      encadre: 'simple',
      paragraphes: [
        'Aucune mise à jour ne se lance toute seule en arrière-plan. Ouvrez « Mises à jour & Nouveautés » quand vous le souhaitez pour lire le journal des améliorations en français clair ou vérifier si une nouvelle version certifiée est disponible.',
        'Avant chaque mise à jour, une sauvegarde locale automatique protège vos dossiers.',
      ],
    },
    {
      titre: '3. Sauvegardes chiffrées et verrouillage par code PIN',
      encadre: 'simple',
      paragraphes: [
        'Dans Paramètres, exportez régulièrement une sauvegarde chiffrée protégée par votre phrase secrète. Verrouillez votre session en un geste avec le bouton cadenas en haut à droite.',
      ],
    },
  ];
}

const module_section = (m: ModuleDefinition): DocumentSection => ({
  titre: `Module : ${m.nom} (${m.objetCentral})`,
  paragraphes: [
    `Document officiel associé : ${first_document(m) ?? 'Pièce A4'}.`,
    `Champs principaux : ${m.champs.slice(0, 6).map((c) => c.libelle).join(', ')}.`,
  ],
  points: [
    'Appuyez sur « + » pour créer un nouvel enregistrement.',
    'Ouvrez une ligne pour consulter la fiche complète, partager sur WhatsApp, afficher « Aperçu & PDF A4 » ou « Imprimer ».',
    'Utilisez « Fiche vierge » en tête de liste pour imprimer un relevé papier de terrain.',
  ],
});

export function help_guide_options(
  orientation: Orientation,
  modules: readonly ModuleDefinition[],
  structure: StructureSettings,
  aujourdhui: string,
): DocumentOptions {
  return {
    titre: `Guide d'utilisation hors ligne — ${APP_CONFIG.nom}`,
    sousTitre: `Manuel pratique pas-à-pas · Version ${APP_CONFIG.version}`,
    reference: HELP_GUIDE_REFERENCE,
    dateDocument: aujourdhui,
    structure,
    entetes: [],
    lignes: [],
    signable: false,
    orientation,
    sections: [...general_sections(), ...modules.map(module_section)],
  };
}
