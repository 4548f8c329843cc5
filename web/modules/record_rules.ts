// The record check bound to the catalogue: which fields of a module table are amounts, and the
// refusal in words a user can act on.
import { AMOUNT_LIMIT_TEXT, RECORD_TOO_LARGE_MESSAGE, is_plain_object, record_problem, type RecordProblem } from '../storage/record_check';
import { module_by_table } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { is_amount_field } from './amount_field';

const amount_keys = new Map<string, readonly string[]>();

export function module_amount_keys(module: ModuleDefinition): readonly string[] {
  let cles = amount_keys.get(module.table);
  if (cles === undefined) {
    cles = module.champs.filter((c) => is_amount_field(c.cle, c.type)).map((c) => c.cle);
    amount_keys.set(module.table, cles);
  }
  return cles;
}

/** The check of a record meant for a module table; a table outside the catalogue has no amount field. */
export function module_record_problem(table: string, record: unknown, versionRequise = false): RecordProblem | null {
  const module = module_by_table(table);
  return record_problem(record, { montants: module ? module_amount_keys(module) : [], versionRequise });
}

/** A row as a file carries it (backup, sync package): a record with a non-empty text id that passes the check. */
export function is_acceptable_file_row(table: string, row: unknown, versionRequise = false): boolean {
  return is_plain_object(row) && typeof row.id === 'string' && row.id !== '' && module_record_problem(table, row, versionRequise) === null;
}

export const amount_limit_message = (libelle: string) => `Le champ « ${libelle} » ne peut pas dépasser ${AMOUNT_LIMIT_TEXT}.`;

/** The refusal as one sentence, naming the field by its label when the table has it. */
export function record_problem_text(table: string, probleme: RecordProblem): string {
  const libelle = (cle: string) => module_by_table(table)?.champs.find((c) => c.cle === cle)?.libelle ?? cle;
  switch (probleme.motif) {
    case 'taille':
      return RECORD_TOO_LARGE_MESSAGE;
    case 'montant':
      return amount_limit_message(libelle(probleme.cle));
    case 'valeur':
      return `Le champ « ${libelle(probleme.cle)} » contient une valeur non prise en charge.`;
    case 'version':
      return 'Numéro de version de la fiche invalide.';
    default:
      return 'Fiche illisible.';
  }
}
