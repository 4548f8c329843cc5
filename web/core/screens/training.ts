// The training rules: the quiz of each module, its marking, the best mark kept per learner and
// module, and what the training screen may open from it. No React here.
import type { CertificateOptions } from '../../documents/certificate';
import type { DocumentOptions, DocumentSection } from '../../documents/document_options';
import type { Orientation } from '../../documents/document_prefs';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import { APP_CONFIG } from '../../storage/app_config';
import type { TrainingRow } from '../../storage/db';
import type { StructureSettings } from '../../storage/settings';

/** Out of 20. */
export const TRAINING_PASS_MARK = 14;
export const POINTS_PER_ANSWER = 4;

export interface QuizQuestion {
  id: string;
  enonce: string;
  options: [string, string, string];
  bonneIndex: number;
  explication: string;
}

export interface TrainingResult {
  id: string;
  apprenant_id: string;
  module_id: string;
  etat: 'reussi' | 'en_cours';
  note: number;
  date_reussite?: string;
  date_delivrance?: string;
  reference: string;
}

/** A stored result as read back: any field may be missing or of the wrong type in an old row. */
export interface StoredResult {
  note?: number;
  date_reussite?: string;
  date_delivrance?: string;
  reference?: string;
}

export type StoredResults = Record<string, StoredResult>;

const first_document_name = (module: ModuleDefinition): string | undefined => module.documents[0]?.nom || undefined;

export function build_quiz(module: ModuleDefinition): QuizQuestion[] {
  const n = module.nom;
  const o = module.objetCentral;
  const f = (module.champs.find((c) => c.obligatoire) ?? module.champs[0])?.libelle || 'Référence';
  const d = first_document_name(module) ?? `Document ${n} A4`;
  return [
    {
      id: 'q1',
      enonce: `Quel objet métier principal gère le module « ${n} » ?`,
      options: [o, 'Un compte cloud distant', "Un réglage d'imprimante système"],
      bonneIndex: 0,
      explication: `Le module « ${n} » est dédié à la gestion complète de « ${o} » sur votre appareil.`,
    },
    {
      id: 'q2',
      enonce: `Lequel de ces champs appartient au formulaire du module « ${n} » ?`,
      options: ['Clé API distante', f, 'Mot de passe serveur'],
      bonneIndex: 1,
      explication: `Le champ « ${f} » fait partie des informations métier saisies dans ce module.`,
    },
    {
      id: 'q3',
      enonce: 'Quel document officiel ce module permet-il d\'éditer ?',
      options: ['Aucun document', d, 'Une page web externe'],
      bonneIndex: 1,
      explication: `Chaque fiche ou liste permet d'éditer, d'imprimer et d'enregistrer en PDF A4 « ${d} ».`,
    },
    {
      id: 'q4',
      enonce: 'Où sont enregistrées vos données saisies en mode formation ?',
      options: [
        "Dans un espace d'entraînement isolé qui ne modifie jamais les données réelles",
        "Elles remplacent définitivement les données réelles de l'entreprise",
        'Sur un serveur externe sur Internet',
      ],
      bonneIndex: 0,
      explication:
        "Le mode formation isole strictement vos essais afin de ne jamais mélanger l'entraînement et vos vraies opérations.",
    },
    {
      id: 'q5',
      enonce: "Comment utiliser l'application sur le terrain en cas de coupure de courant ou de saisie papier ?",
      options: [
        'Attendre une connexion Internet obligatoire',
        "Imprimer une Fiche vierge depuis la liste puis reporter sans doublon dans l'application",
        'Supprimer la base locale avant chaque saisie',
      ],
      bonneIndex: 1,
      explication:
        'La Fiche vierge papier permet de noter les opérations sur le terrain puis de les reporter proprement sans doublon.',
    },
  ];
}

export const training_row_id = (apprenant: string, module_id: string) => `${apprenant}::${module_id}`;

const last_four_digits = (now_ms: number) => String(Math.trunc(now_ms)).slice(-4);

export const new_certificate_reference = (module_id: string, now_ms: number) =>
  `CERT-${APP_CONFIG.prefixeProduit}-${module_id.toUpperCase()}-${last_four_digits(now_ms)}`;

export const new_diploma_reference = (now_ms: number) => `DIPL-${APP_CONFIG.prefixeProduit}-${last_four_digits(now_ms)}`;

const text_or_none = (v: unknown) => (typeof v === 'string' ? v : undefined);
const mark_or_none = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** The learner's results keyed by module id, from every row of the training table. */
export function read_stored_results(rows: readonly TrainingRow[], apprenant: string): StoredResults {
  const resultats: StoredResults = {};
  for (const row of rows) {
    if (!row || String(row.apprenant_id) !== apprenant || typeof row.module_id !== 'string') continue;
    resultats[row.module_id] = {
      note: mark_or_none(row.note),
      date_reussite: text_or_none(row.date_reussite),
      date_delivrance: text_or_none(row.date_delivrance),
      reference: text_or_none(row.reference),
    };
  }
  return resultats;
}

export const is_passed = (r: StoredResult | undefined) => (r?.note ?? 0) >= TRAINING_PASS_MARK;

export interface TrainingProgress {
  reussis: number;
  total: number;
  tousReussis: boolean;
}

export function training_progress(modules: readonly ModuleDefinition[], resultats: StoredResults): TrainingProgress {
  const reussis = modules.filter((m) => is_passed(resultats[m.id])).length;
  return { reussis, total: modules.length, tousReussis: modules.length > 0 && reussis === modules.length };
}

export type ModuleBadge = { libelle: 'À commencer'; ton: 'gris' } | { libelle: 'Réussi'; ton: 'vert' } | { libelle: 'À reprendre'; ton: 'orange' };

export function module_badge(r: StoredResult | undefined): ModuleBadge {
  if (r?.note === undefined) return { libelle: 'À commencer', ton: 'gris' };
  return is_passed(r) ? { libelle: 'Réussi', ton: 'vert' } : { libelle: 'À reprendre', ton: 'orange' };
}

export type QuizAnswers = Record<string, number>;

export type QuizMarking = { complet: false; message: string } | { complet: true; bonnes: number; note: number };

export const INCOMPLETE_QUIZ_MESSAGE = 'Répondez à l\'ensemble des 5 questions avant de valider votre évaluation.';

export function mark_quiz(quiz: readonly QuizQuestion[], reponses: QuizAnswers): QuizMarking {
  const repondues = quiz.filter((q) => Number.isInteger(reponses[q.id]));
  if (repondues.length < quiz.length) return { complet: false, message: INCOMPLETE_QUIZ_MESSAGE };
  const bonnes = quiz.filter((q) => reponses[q.id] === q.bonneIndex).length;
  return { complet: true, bonnes, note: bonnes * POINTS_PER_ANSWER };
}

/**
 * The row stored after an attempt: the best mark so far, the reference of the first attempt and
 * the dates of the first pass, whatever this attempt scored.
 */
export function next_training_result(
  precedent: StoredResult | undefined,
  apprenant: string,
  module_id: string,
  note: number,
  aujourdhui: string,
  now_ms: number,
): TrainingResult {
  const meilleure = Math.max(precedent?.note ?? 0, note);
  const reussi = meilleure >= TRAINING_PASS_MARK;
  const resultat: TrainingResult = {
    id: training_row_id(apprenant, module_id),
    apprenant_id: apprenant,
    module_id,
    etat: reussi ? 'reussi' : 'en_cours',
    note: meilleure,
    reference: precedent?.reference ?? new_certificate_reference(module_id, now_ms),
  };
  const date_reussite = reussi ? precedent?.date_reussite ?? aujourdhui : precedent?.date_reussite;
  const date_delivrance = reussi ? precedent?.date_delivrance ?? aujourdhui : precedent?.date_delivrance;
  if (date_reussite !== undefined) resultat.date_reussite = date_reussite;
  if (date_delivrance !== undefined) resultat.date_delivrance = date_delivrance;
  return resultat;
}

/** Decided by this attempt's mark, not by the best one kept. */
export function quiz_message(nom: string, note: number, bonnes: number): string {
  if (note >= TRAINING_PASS_MARK) {
    return `Évaluation réussie pour « ${nom} » : ${note}/20 (${bonnes}/5 bonnes réponses). Certificat et corrigé officiels débloqués !`;
  }
  return `Note obtenue : ${note}/20 (${bonnes}/5). Le seuil requis est de ${TRAINING_PASS_MARK}/20 — relisez le sujet ou le guide et réessayez.`;
}

export const stored_result_of = (r: TrainingResult): StoredResult => ({
  note: r.note,
  date_reussite: r.date_reussite,
  date_delivrance: r.date_delivrance,
  reference: r.reference,
});

export type TrainingDocumentNature = 'sujet' | 'corrige';

export const training_document_file_name = (nature: TrainingDocumentNature, module_id: string) =>
  `${nature}-${module_id}-${APP_CONFIG.prefixeProduit.toLowerCase()}.pdf`;

/** The printable subject of a module's quiz, or its answer key with the learner's mark. */
export function training_document_options(
  nature: TrainingDocumentNature,
  module: ModuleDefinition,
  orientation: Orientation,
  apprenant: string,
  note: number | undefined,
  structure: StructureSettings,
  aujourdhui: string,
): DocumentOptions {
  const corrige = nature === 'corrige';
  const prefixe = APP_CONFIG.prefixeProduit;
  const questions: DocumentSection[] = build_quiz(module).map((q, i) => {
    const points = q.options.map((o, k) => `${corrige && k === q.bonneIndex ? '[X]' : '[ ]'} ${o}`);
    const titre = `Question ${i + 1}/5 — ${q.enonce}`;
    if (!corrige) return { titre, paragraphes: [], points };
    return {
      titre,
      encadre: 'juridique',
      paragraphes: [`Bonne réponse : ${q.options[q.bonneIndex]}`, `Explication : ${q.explication}`],
      points,
    };
  });
  const consignes: DocumentSection = corrige
    ? {
        titre: 'Rappel pédagogique & barème (/20)',
        encadre: 'simple',
        paragraphes: [
          `Apprenant : ${apprenant} · Module évalué : ${module.nom} (${module.objetCentral}).`,
          `Note validée : ${note ?? TRAINING_PASS_MARK}/20 (seuil officiel : ${TRAINING_PASS_MARK}/20 — 4 points par bonne réponse).`,
        ],
      }
    : {
        titre: "Consignes de l'évaluation (/20)",
        encadre: 'simple',
        paragraphes: [
          `Apprenant : ${apprenant} · Module : ${module.nom} (${module.objetCentral}).`,
          `Cochez une seule réponse par question (5 questions × 4 points = 20 points, seuil de réussite : ${TRAINING_PASS_MARK}/20).`,
        ],
      };
  return {
    titre: corrige ? `Corrigé officiel d'évaluation — ${module.nom}` : `Sujet d'évaluation officielle — ${module.nom}`,
    sousTitre: `${APP_CONFIG.nom} · Formation hors ligne certifiante`,
    reference: `${corrige ? 'CORR' : 'SUJ'}-${prefixe}-${module.id.toUpperCase()}`,
    dateDocument: aujourdhui,
    structure,
    entetes: [],
    lignes: [],
    signable: false,
    orientation,
    sections: [consignes, ...questions],
  };
}

/**
 * The certificate of a passed module, from its stored result. Only a stored mark at the pass
 * mark or above earns one: a missing mark is never filled in.
 */
export function module_certificate_options(
  module: ModuleDefinition,
  resultat: StoredResult | undefined,
  apprenant: string,
  aujourdhui: string,
): CertificateOptions | null {
  if (!resultat || !is_passed(resultat)) return null;
  return {
    typeTitre: 'certificat',
    orientation: 'portrait',
    apprenant,
    moduleNom: module.nom,
    note: resultat.note,
    dateReussite: resultat.date_reussite ?? aujourdhui,
    dateDelivrance: resultat.date_delivrance ?? aujourdhui,
    reference: resultat.reference ?? `CERT-${APP_CONFIG.prefixeProduit}-${module.id.toUpperCase()}`,
  };
}

/** A new reference from the clock at each opening. */
export function diploma_options(apprenant: string, aujourdhui: string, now_ms: number): CertificateOptions {
  return {
    typeTitre: 'diplome',
    orientation: 'portrait',
    apprenant,
    dateReussite: aujourdhui,
    dateDelivrance: aujourdhui,
    reference: new_diploma_reference(now_ms),
  };
}
