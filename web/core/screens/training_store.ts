// The training table and the practice counts: read for the training screen, written after each
// quiz. Results are plain puts, never journalled.
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import type { FoyoraDatabase } from '../../storage/db';
import {
  build_quiz,
  mark_quiz,
  next_training_result,
  quiz_message,
  read_stored_results,
  stored_result_of,
  training_row_id,
  type QuizAnswers,
  type StoredResult,
  type StoredResults,
} from './training';

export interface TrainingState {
  resultats: StoredResults;
  pratique: Record<string, number>;
}

export async function load_training_state(
  db: FoyoraDatabase,
  modules: readonly ModuleDefinition[],
  apprenant: string,
): Promise<TrainingState> {
  const resultats = read_stored_results(await db.formation.toArray(), apprenant);
  const pratique: Record<string, number> = {};
  for (const m of modules) {
    // est_formation is a boolean, which IndexedDB cannot index: filter in memory.
    pratique[m.id] = (await db.module_table(m.table).toArray()).filter((r) => r.est_formation === true).length;
  }
  return { resultats, pratique };
}

export type QuizOutcome =
  | { etat: 'incomplet'; message: string }
  | { etat: 'note'; message: string; resultat: StoredResult }
  /** The result could not be stored: nothing changes and no message is shown. */
  | { etat: 'echec' };

/**
 * Marks the attempt against the result stored now, read and replaced in one transaction: the
 * screen's copy may be stale (another tab, a load that failed) and must never lower the best mark.
 */
export async function record_quiz_attempt(
  db: FoyoraDatabase,
  module: ModuleDefinition,
  apprenant: string,
  reponses: QuizAnswers,
  aujourdhui: string,
): Promise<QuizOutcome> {
  const marque = mark_quiz(build_quiz(module), reponses);
  if (!marque.complet) return { etat: 'incomplet', message: marque.message };
  const id = training_row_id(apprenant, module.id);
  const now = db.clock();
  let resultat;
  try {
    resultat = await db.transaction('rw', db.formation, async () => {
      const ligne = await db.formation.get(id);
      const precedent = ligne ? read_stored_results([ligne], apprenant)[module.id] : undefined;
      const suivant = next_training_result(precedent, apprenant, module.id, marque.note, aujourdhui, now);
      await db.formation.put({ ...suivant });
      return suivant;
    });
  } catch {
    return { etat: 'echec' };
  }
  return { etat: 'note', message: quiz_message(module.nom, marque.note, marque.bonnes), resultat: stored_result_of(resultat) };
}
