// Nothing is printed, sent or saved of a record that is no longer stored: the module view says
// which records are, and each document action asks before it starts and just before it lets go.
import type { FieldValues } from '../catalogue/catalogue_model';
import type { StoredCheck } from '../modules/module_view_hooks';

/** What is said instead of a document of a record deleted meanwhile. */
export function not_stored_message(n: number): string {
  return n > 1
    ? "Aucun document : une fiche de ce document a été supprimée entre-temps et n'est plus enregistrée."
    : "Aucun document : cette fiche a été supprimée entre-temps et n'est plus enregistrée.";
}

/** Whether the records are still stored, asked now; always yes without a check. */
export async function still_stored(records: readonly FieldValues[], enregistres?: StoredCheck): Promise<boolean> {
  return !enregistres || (await enregistres(records));
}
