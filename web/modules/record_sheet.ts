// The record sheet's layout rules: its title and which items take a whole line.
import type { FieldDefinition, FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { value_text } from '../storage/value_text';
import { CELL_CHARS, cut_text } from './long_value';

export type SheetSpan = 'full' | 'half';

const LONG_VALUE = 26;

/** The record's value in the module's first list column, or null when it has none. */
export function first_column_value(module: ModuleDefinition, record: FieldValues): string | null {
  const premiere = module.colonnes[0];
  const texte = premiere !== undefined ? value_text(record[premiere]) : '';
  return texte.trim() === '' ? null : texte;
}

export function sheet_title(module: ModuleDefinition, record: FieldValues): string {
  const nom = first_column_value(module, record);
  return `Fiche ${module.objetCentral} — ${nom === null ? value_text(record.id).slice(0, 8) : cut_text(nom, CELL_CHARS)}`;
}

/** Long items take a whole line; short ones pair up in order, and one left without a partner goes full. */
export function sheet_item_spans(champs: readonly Pick<FieldDefinition, 'type'>[], textes: readonly string[]): SheetSpan[] {
  const spans: SheetSpan[] = [];
  let attente: number | null = null;
  champs.forEach((champ, i) => {
    // Counted by characters, not UTF-16 units; a text of more units than that is long without counting.
    const long = champ.type === 'textarea' || textes[i].length > 2 * LONG_VALUE || [...textes[i]].length > LONG_VALUE;
    if (long) {
      if (attente !== null) spans[attente] = 'full';
      attente = null;
      spans[i] = 'full';
    } else if (attente === null) {
      attente = i;
    } else {
      spans[attente] = 'half';
      spans[i] = 'half';
      attente = null;
    }
  });
  if (attente !== null) spans[attente] = 'full';
  return spans;
}
