// The five record modules, as data: every label, choice and example is part of the stored formats.
import { amount_number } from '../values/amounts';
import { today_fr } from '../values/dates';
import {
  amount_sum,
  status_count,
  total_count,
  type FieldDefinition,
  type FieldType,
  type ModuleDefinition,
} from './catalogue_model';

// Every field is required and short unless stated: the main name field and observations are long.
function champ(cle: string, libelle: string, type: FieldType, extra: Partial<FieldDefinition> = {}): FieldDefinition {
  return { cle, libelle, type, obligatoire: true, court: true, ...extra };
}
const texte = (cle: string, libelle: string) => champ(cle, libelle, 'texte');
const nom_principal = (cle: string, libelle: string) => champ(cle, libelle, 'texte', { court: false });
const date = (cle: string, libelle: string) => champ(cle, libelle, 'date', { auto: today_fr });
const choix = (cle: string, libelle: string, options: string[]) => champ(cle, libelle, 'select', { options });
const entier = (cle: string, libelle: string) => champ(cle, libelle, 'entier');
const montant = (cle: string, libelle: string) => champ(cle, libelle, 'montant');
const statut = (options: string[]) => champ('statut', 'Statut', 'statut', { options });
const observations = (libelle: string) =>
  champ('observations', libelle, 'textarea', { obligatoire: false, court: false });

function document_a4(id: string, nom: string) {
  return [{ id, nom, format: 'A4', signable: true }] as const;
}

/** "PER-", the year, "-", the last four digits of the current time in milliseconds. */
export function planning_code_default(): string {
  const maintenant = Date.now();
  return `PER-${new Date(maintenant).getFullYear()}-${String(maintenant).slice(-4)}`;
}

export function remaining_promise(valeurs: Record<string, unknown>): number {
  return Math.max(0, amount_number(valeurs.montant_attendu) - amount_number(valeurs.montant_verse));
}

const module1: ModuleDefinition = {
  id: 'module1',
  nom: 'Enfants Accueillis, Dossiers Sociaux & Santé',
  nomCourt: 'Enfants',
  icone: 'equipe',
  table: 'enfants_pensionnaires_orphelinat',
  objetCentral: 'Enfant accueilli',
  champs: [
    texte('num_dossier', 'N° dossier individuel'),
    date('date_admission', "Date d'accueil"),
    nom_principal('nom_enfant', "Nom et prénom de l'enfant"),
    choix('tranche_dortoir', "Dortoir / Tranche d'âge", [
      'Pouponnière & Petite enfance (0-4 ans)',
      'Dortoir Filles (5-12 ans)',
      'Dortoir Garçons (5-12 ans)',
      'Adolescentes (13-18 ans)',
      'Adolescents & Apprentis (13-18 ans)',
    ]),
    texte('origine_placement', 'Autorité de placement'),
    entier('age_enfant', 'Âge actuel (ans)'),
    montant('cout_mensuel_charge', 'Budget mensuel estimé'),
    statut([
      'Présent & Suivi complet',
      'Acte de naissance régularisé',
      'Suivi médical renforcé',
      'Réinsertion familiale en cours',
    ]),
    observations('État civil, vaccinations, allergies & référent familial identifié'),
  ],
  colonnes: ['num_dossier', 'nom_enfant', 'tranche_dortoir', 'age_enfant', 'origine_placement', 'cout_mensuel_charge'],
  triDefaut: { colonne: 'nom_enfant', sens: 'asc' },
  indicateurs: [
    amount_sum('Total budget mensuel estimé', 'cout_mensuel_charge'),
    status_count('Enfants (Présent & Suivi complet)', 'Présent & Suivi complet'),
    total_count('Total enfants'),
  ],
  documents: document_a4(
    'fiche-individuelle-protection-enfant-orphelinat-a4',
    "Dossier officiel d'accueil, état civil et suivi sanitaire de l'enfant A4",
  ),
  exemples: [
    {
      num_dossier: 'FYR-ENF-001',
      date_admission: '18/03/2023',
      nom_enfant: 'Prisca Lemba',
      tranche_dortoir: 'Dortoir Filles (5-12 ans)',
      origine_placement: 'Direction Action Sociale',
      age_enfant: 9,
      cout_mensuel_charge: 45000,
      statut: 'Présent & Suivi complet',
      observations: 'Jugement supplétif d\'acte de naissance obtenu · Vaccins à jour, scolarisée en CE2.',
    },
    {
      num_dossier: 'FYR-ENF-002',
      date_admission: '07/09/2024',
      nom_enfant: 'Jonas Mavoungou',
      tranche_dortoir: 'Adolescents & Apprentis (13-18 ans)',
      origine_placement: 'Ordonnance Juge des Enfants',
      age_enfant: 15,
      cout_mensuel_charge: 55000,
      statut: 'Présent & Suivi complet',
      observations: 'Élève sérieux en classe de 3e · Aide volontiers les plus petits pour la lecture.',
    },
    {
      num_dossier: 'FYR-ENF-003',
      date_admission: '12/10/2026',
      nom_enfant: 'Rose-Aimée Kiminou',
      tranche_dortoir: 'Pouponnière & Petite enfance (0-4 ans)',
      origine_placement: 'Service Social Hospitalier',
      age_enfant: 2,
      cout_mensuel_charge: 60000,
      statut: 'Suivi médical renforcé',
      observations: "Pesée hebdomadaire normale · Protocole nutritionnel enrichi suivi par l'infirmière.",
    },
  ],
  parametres: [],
};

const module2: ModuleDefinition = {
  id: 'module2',
  nom: 'Scolarité, Apprentissage & Parrainages Scolaires',
  nomCourt: 'Scolarité',
  icone: 'formation',
  table: 'scolarite_apprentissage_orphelinat',
  objetCentral: 'Suivi scolaire pensionnaire',
  champs: [
    texte('ref_scolarite', 'N° fiche scolarité'),
    date('date_rentree', 'Date rentrée / trimestre'),
    nom_principal('enfant_ecole', 'Enfant(s) & établissement'),
    choix('cycle_formation', "Niveau d'enseignement", [
      "Jardin d'enfants & Primaire",
      'Collège (6e à 3e)',
      'Lycée général ou technique',
      'Formation métier (couture, menuiserie, info)',
      'Études du soir & bibliothèque foyer',
    ]),
    texte('parrain_educateur', 'Parrain scolaire / Référent'),
    entier('nb_enfants_concernes', 'Effectif couvert'),
    montant('frais_ecolage_kits', 'Frais scolaires & tenues'),
    statut([
      'Inscrit & Fournitures complètes',
      'Exonération partielle accordée',
      'Parrainage recherché',
      "En stage d'apprentissage",
    ]),
    observations('Bulletins de notes, besoins en manuels & évolution'),
  ],
  colonnes: ['ref_scolarite', 'date_rentree', 'enfant_ecole', 'cycle_formation', 'parrain_educateur', 'frais_ecolage_kits'],
  triDefaut: { colonne: 'enfant_ecole', sens: 'asc' },
  indicateurs: [
    amount_sum('Total frais scolaires & tenues', 'frais_ecolage_kits'),
    status_count('Scolarité (Inscrit & Fournitures complètes)', 'Inscrit & Fournitures complètes'),
    total_count('Total scolarité'),
  ],
  documents: document_a4(
    'bilan-scolarisation-pensionnaires-orphelinat-a4',
    "État officiel de scolarisation et suivi éducatif des enfants de l'orphelinat A4",
  ),
  exemples: [
    {
      ref_scolarite: 'SCO-FYR-01',
      date_rentree: '02/10/2026',
      enfant_ecole: 'Groupe des 18 écoliers du primaire · École Conventionnée Les Manguiers',
      cycle_formation: "Jardin d'enfants & Primaire",
      parrain_educateur: 'Association Les Amis des Enfants',
      nb_enfants_concernes: 18,
      frais_ecolage_kits: 360000,
      statut: 'Inscrit & Fournitures complètes',
      observations: "Demi-tarif solidaire accordé par l'école · 18 sacs à dos et uniformes neufs remis.",
    },
    {
      ref_scolarite: 'SCO-FYR-02',
      date_rentree: '06/10/2026',
      enfant_ecole: 'Groupe des 8 collégiens (dont Jonas Mavoungou en 3e)',
      cycle_formation: 'Collège (6e à 3e)',
      parrain_educateur: 'Sœur Odile & Répétiteur bénévole',
      nb_enfants_concernes: 8,
      frais_ecolage_kits: 280000,
      statut: 'Inscrit & Fournitures complètes',
      observations: 'Étude surveillée chaque soir de 17h30 à 19h00 dans le réfectoire.',
    },
    {
      ref_scolarite: 'SCO-FYR-03',
      date_rentree: '15/10/2026',
      enfant_ecole: '3 grands jeunes en apprentissage pâtisserie et menuiserie',
      cycle_formation: 'Formation métier (couture, menuiserie, info)',
      parrain_educateur: 'Centre Artisanal Les Bâtisseurs',
      nb_enfants_concernes: 3,
      frais_ecolage_kits: 165000,
      statut: "En stage d'apprentissage",
      observations: 'Préparation à l\'autonomie professionnelle avant leurs 18 ans.',
    },
  ],
  parametres: [],
};

const module3: ModuleDefinition = {
  id: 'module3',
  nom: 'Économat, Réfectoire & Dons en Nature',
  nomCourt: 'Économat',
  icone: 'cadenas',
  table: 'economat_vivres_dons_nature',
  objetCentral: "Entrée ou sortie d'économat",
  champs: [
    texte('num_bon_economat', 'N° bon économat'),
    date('date_mouvement', 'Date réception / sortie'),
    nom_principal('designation_denree', 'Denrées, linge ou médicaments'),
    choix('categorie_stock', "Famille d'économat", [
      'Vivres secs (riz, haricots, huile, lait)',
      'Frais réfectoire (poisson, viande, légumes)',
      'Pharmacie, couches & savonnerie',
      'Literie, moustiquaires & vêtements',
      'Équipement cuisine, gaz & entretien',
    ]),
    texte('provenance_don_achat', 'Donateur ou fournisseur'),
    entier('quantite_unites', 'Quantité (sacs / cartons)'),
    montant('valeur_estimee', 'Valeur marchande / coût'),
    statut([
      'En réserve magasin fermé',
      'En consommation cuisine',
      'Stock critique (< 7 jours)',
      'Promesse de don annoncée',
    ]),
    observations('Date de péremption vérifiée, ration quotidienne & remerciement'),
  ],
  colonnes: [
    'num_bon_economat',
    'date_mouvement',
    'designation_denree',
    'categorie_stock',
    'quantite_unites',
    'valeur_estimee',
  ],
  triDefaut: { colonne: 'date_mouvement', sens: 'desc' },
  indicateurs: [
    amount_sum('Total valeur marchande / coût', 'valeur_estimee'),
    status_count('Économat (En réserve magasin fermé)', 'En réserve magasin fermé'),
    total_count('Total économat'),
  ],
  documents: document_a4(
    'bon-reception-don-nature-economat-orphelinat-a4',
    "Certificat de réception de don en nature et inventaire d'économat A4",
  ),
  exemples: [
    {
      num_bon_economat: 'ECO-2026-088',
      date_mouvement: '09/11/2026',
      designation_denree: "10 sacs de riz 50 kg, 4 cartons d'huile végétale et 6 cartons de lait en poudre",
      categorie_stock: 'Vivres secs (riz, haricots, huile, lait)',
      provenance_don_achat: 'Don Groupe de Femmes Paroisse Saint-Esprit',
      quantite_unites: 20,
      valeur_estimee: 395000,
      statut: 'En réserve magasin fermé',
      observations: 'Dates de péremption contrôlées (> 2027) · Couvre 5 semaines de repas pour 32 enfants.',
    },
    {
      num_bon_economat: 'ECO-2026-089',
      date_mouvement: '17/11/2026',
      designation_denree: '30 moustiquaires imprégnées neuves + antipaludéens et paracétamol sirop',
      categorie_stock: 'Pharmacie, couches & savonnerie',
      provenance_don_achat: 'Don Pharmacie Centrale & Croix-Rouge',
      quantite_unites: 35,
      valeur_estimee: 180000,
      statut: 'En consommation cuisine',
      observations: 'Installées sur tous les lits superposés des dortoirs filles et garçons.',
    },
    {
      num_bon_economat: 'ECO-2026-090',
      date_mouvement: '28/11/2026',
      designation_denree: 'Approvisionnement hebdomadaire marché (poisson salé, légumes verts, manioc, gaz)',
      categorie_stock: 'Frais réfectoire (poisson, viande, légumes)',
      provenance_don_achat: 'Achat Économe Marché Total',
      quantite_unites: 12,
      valeur_estimee: 92000,
      statut: 'En consommation cuisine',
      observations: 'Menus équilibrés matin-midi-soir affichés en cuisine pour les 32 pensionnaires.',
    },
  ],
  parametres: [],
};

const module4: ModuleDefinition = {
  id: 'module4',
  nom: 'Personnel Réduit, Gardes & Bénévoles',
  nomCourt: 'Personnel',
  icone: 'calendrier',
  table: 'personnel_gardes_benevoles_orphelinat',
  objetCentral: 'Membre du personnel ou bénévole',
  champs: [
    champ('code_planning', 'Matricule / mois', 'texte', { auto: planning_code_default }),
    date('date_periode', 'Mois / Date de service'),
    nom_principal('nom_intervenant', "Nom de l'agent ou bénévole"),
    choix('poste_service', 'Fonction au foyer', [
      "Maman d'accueil / Nounou dortoir",
      'Cuisinière & hygiène réfectoire',
      'Éducateur & veilleur de nuit',
      'Directeur / Économe gestionnaire',
      'Médecin, infirmier ou bénévole régulier',
    ]),
    texte('horaire_roulement', 'Roulement / Garde'),
    entier('jours_garde_mois', 'Jours / gardes assurés'),
    montant('indemnite_salaire', 'Salaire ou défraiement'),
    statut([
      'En poste & Réglé',
      'Bénévolat gracieux engagé',
      'En repos hebdomadaire',
      'Indemnité fin de mois à verser',
    ]),
    observations('Charte de bientraitance signée, casier vérifié & appréciation'),
  ],
  colonnes: [
    'code_planning',
    'nom_intervenant',
    'poste_service',
    'date_periode',
    'jours_garde_mois',
    'indemnite_salaire',
  ],
  triDefaut: { colonne: 'date_periode', sens: 'desc' },
  indicateurs: [
    amount_sum('Total salaire ou défraiement', 'indemnite_salaire'),
    status_count('Personnel (En poste & Réglé)', 'En poste & Réglé'),
    total_count('Total personnel'),
  ],
  documents: document_a4(
    'planning-gardes-indemnites-orphelinat-a4',
    "Tableau de roulement 24h/24 et état du personnel de l'orphelinat A4",
  ),
  exemples: [
    {
      code_planning: 'PER-2026-11A',
      date_periode: '30/11/2026',
      nom_intervenant: 'Maman Hortense Bakala & Maman Léonie Samba',
      poste_service: "Maman d'accueil / Nounou dortoir",
      horaire_roulement: 'Alternance 48h jour/nuit',
      jours_garde_mois: 30,
      indemnite_salaire: 170000,
      statut: 'En poste & Réglé',
      observations: 'Présence maternelle continue auprès de la pouponnière et des dortoirs primaires.',
    },
    {
      code_planning: 'PER-2026-11B',
      date_periode: '30/11/2026',
      nom_intervenant: 'Mme Clarisse Nkounkou (Cuisine) & M. Didier Mabiala (Veilleur)',
      poste_service: 'Cuisinière & hygiène réfectoire',
      horaire_roulement: 'Cuisine 06h-18h / Garde 18h-06h',
      jours_garde_mois: 26,
      indemnite_salaire: 150000,
      statut: 'En poste & Réglé',
      observations: '3 repas chauds servis à l\'heure et portail sécurisé toute la nuit.',
    },
    {
      code_planning: 'PER-2026-11C',
      date_periode: '26/11/2026',
      nom_intervenant: 'Dr Armel Loemba (Pédiatre bénévole)',
      poste_service: 'Médecin, infirmier ou bénévole régulier',
      horaire_roulement: 'Visite médicale chaque jeudi',
      jours_garde_mois: 4,
      indemnite_salaire: 0,
      statut: 'Bénévolat gracieux engagé',
      observations: 'Consultation bénévole des 32 enfants · Charte de protection de l\'enfance signée.',
    },
  ],
  parametres: [],
};

const module5: ModuleDefinition = {
  id: 'module5',
  nom: 'Dons Financiers, Parrainages & Caisse Économe',
  nomCourt: 'Dons & Caisse',
  icone: 'banque',
  table: 'dons_parrainages_caisse_orphelinat',
  objetCentral: 'Don financier ou opération économe',
  champs: [
    texte('num_recu_don', 'N° reçu officiel'),
    date('date_don', "Date d'opération"),
    nom_principal('bienfaiteur_parrain', 'Donateur, parrain ou poste'),
    choix('type_ressource', 'Catégorie financière', [
      'Don bienfaiteur particulier / entreprise',
      "Parrainage mensuel d'enfants",
      'Quête paroissiale / don communautaire',
      'Subvention ONG / Affaires sociales',
      'Campagne spéciale Noël & rentrée',
    ]),
    choix('mode_reglement', 'Mode de versement', [
      'Mobile Money Orphelinat',
      'Virement compte association',
      'Espèces contre reçu à souche',
    ]),
    montant('montant_attendu', 'Promesse / Engagement'),
    montant('montant_verse', 'Somme effectivement reçue'),
    champ('reste_a_payer', 'Reste de promesse attendu', 'calcule', { obligatoire: false, calcule: remaining_promise }),
    statut([
      'Encaissé & Reçu délivré',
      'Parrainage régulier actif',
      'Promesse partielle versée',
      'Affecté aux frais scolaires',
    ]),
    observations('Affectation précise souhaitée par le donateur & visa directeur-économe'),
  ],
  colonnes: ['num_recu_don', 'date_don', 'bienfaiteur_parrain', 'type_ressource', 'montant_attendu', 'montant_verse'],
  triDefaut: { colonne: 'date_don', sens: 'desc' },
  indicateurs: [
    amount_sum('Total encaissé', 'montant_verse'),
    amount_sum('Reste à recouvrer', 'reste_a_payer'),
    status_count('Dons & Caisse (Encaissé & Reçu délivré)', 'Encaissé & Reçu délivré'),
    total_count('Total dons & caisse'),
  ],
  documents: document_a4(
    'recu-don-rapport-financier-orphelinat-a4',
    "Reçu officiel de don et bilan financier transparent de l'orphelinat A4",
  ),
  exemples: [
    {
      num_recu_don: 'DON-2026-141',
      date_don: '08/11/2026',
      bienfaiteur_parrain: 'Famille M. & Mme Ossebi (Bienfaiteurs réguliers)',
      type_ressource: "Parrainage mensuel d'enfants",
      mode_reglement: 'Virement compte association',
      montant_attendu: 250000,
      montant_verse: 250000,
      statut: 'Encaissé & Reçu délivré',
      observations: 'Contribution mensuelle dédiée aux repas chauds et au lait de la pouponnière.',
    },
    {
      num_recu_don: 'DON-2026-142',
      date_don: '18/11/2026',
      bienfaiteur_parrain: 'Amicale des Cadres Solidaires de Brazzaville',
      type_ressource: 'Campagne spéciale Noël & rentrée',
      mode_reglement: 'Mobile Money Orphelinat',
      montant_attendu: 500000,
      montant_verse: 350000,
      statut: 'Promesse partielle versée',
      observations: "1er versement reçu · Reliquat de 150 000 FCFA annoncé lors de l'arbre de Noël.",
    },
    {
      num_recu_don: 'DON-2026-143',
      date_don: '27/11/2026',
      bienfaiteur_parrain: 'Collecte dominicale communauté confessionnelle',
      type_ressource: 'Quête paroissiale / don communautaire',
      mode_reglement: 'Espèces contre reçu à souche',
      montant_attendu: 185000,
      montant_verse: 185000,
      statut: 'Encaissé & Reçu délivré',
      observations: 'Double signature Directeur + Économe apposée au registre de trésorerie.',
    },
  ],
  parametres: [],
};

// The catalogue is the same on every device and never edited at run time.
function deep_freeze<T>(valeur: T): T {
  if (valeur !== null && typeof valeur === 'object' && !Object.isFrozen(valeur)) {
    for (const v of Object.values(valeur)) deep_freeze(v);
    Object.freeze(valeur);
  }
  return valeur;
}

export const MODULES: readonly ModuleDefinition[] = deep_freeze([module1, module2, module3, module4, module5]);

export const MODULE_TABLES: readonly string[] = MODULES.map((m) => m.table);

export function module_by_id(id: string): ModuleDefinition | undefined {
  return MODULES.find((m) => m.id === id);
}

export function module_by_table(table: string): ModuleDefinition | undefined {
  return MODULES.find((m) => m.table === table);
}
