// The module list's logic: loading, search and status filter, sorting, selection, indicators and
// the memory of each module's list while the page lives.
import { amount_number, format_amount, type AmountTotal } from '../values/amounts';
import { value_text } from '../storage/value_text';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import {
  indicator_value,
  initial_sort,
  status_field,
  type FieldValues,
  type KpiDefinition,
  type ModuleDefinition,
  type SortDirection,
} from '../catalogue/catalogue_model';
import { is_amount_field } from './field_presentation';

export const ALL_STATUSES = 'TOUS';

export interface ListQuery {
  recherche: string;
  filtreStatut: string;
  triColonne: string | null;
  triSens: SortDirection;
}

export interface ModuleViewMemory {
  recherche: string;
  filtreStatut: string;
  triColonne: string | null;
  triSens: SortDirection;
  scrollY: number;
}

const memories = new Map<string, ModuleViewMemory>();

export function remember_module_view(module_id: string, memoire: ModuleViewMemory): void {
  memories.set(module_id, { ...memoire });
}

export function recall_module_view(module_id: string): ModuleViewMemory | undefined {
  const m = memories.get(module_id);
  return m ? { ...m } : undefined;
}

/** The list state a module opens with: its remembered one, else the catalogue's default sort. */
export function initial_list_state(module: ModuleDefinition): ModuleViewMemory {
  const m = recall_module_view(module.id);
  const tri = initial_sort(module);
  return {
    recherche: m?.recherche ?? '',
    filtreStatut: m?.filtreStatut ?? ALL_STATUSES,
    triColonne: m ? m.triColonne : tri.colonne,
    triSens: m?.triSens ?? tri.sens,
    scrollY: m?.scrollY ?? 0,
  };
}

const text_of = value_text;

export function normalise_search(texte: string): string {
  return text_of(texte).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
}

// Rows are immutable once loaded, so each row's search text is built once.
const search_texts = new WeakMap<object, string>();
function search_text(row: FieldValues): string {
  let t = search_texts.get(row);
  if (t === undefined) {
    t = normalise_search(Object.values(row).map(text_of).join(' '));
    search_texts.set(row, t);
  }
  return t;
}

const newest_first = (a: FieldValues, b: FieldValues) => {
  const x = text_of(a.modifie_le);
  const y = text_of(b.modifie_le);
  return x < y ? 1 : x > y ? -1 : 0;
};

export function sort_by_modification<T extends FieldValues>(rows: readonly T[]): T[] {
  return [...rows].sort(newest_first);
}

const DATE_FR = /^(\d{2})\/(\d{2})\/(\d{4})$/;
const date_key = (v: unknown) => {
  const t = text_of(v);
  const m = DATE_FR.exec(t);
  return m ? `${m[3]}-${m[2]}-${m[1]}` : t;
};
const collator = new Intl.Collator('fr');

type Comparator = (a: FieldValues, b: FieldValues) => number;

function column_comparator(module: ModuleDefinition, cle: string): Comparator {
  const champ = module.champs.find((c) => c.cle === cle);
  if (champ && (is_amount_field(champ.cle, champ.type) || champ.type === 'entier' || champ.type === 'decimal')) {
    // A text that is no number sorts with the empty values, as 0.
    return (a, b) => amount_number(a[cle]) - amount_number(b[cle]);
  }
  if (champ?.type === 'date') {
    return (a, b) => {
      const x = date_key(a[cle]);
      const y = date_key(b[cle]);
      return x < y ? -1 : x > y ? 1 : 0;
    };
  }
  return (a, b) => collator.compare(text_of(a[cle]), text_of(b[cle]));
}

export function visible_rows<T extends FieldValues>(rows: readonly T[], module: ModuleDefinition, q: ListQuery): T[] {
  const statut = status_field(module);
  const recherche = normalise_search(q.recherche);
  const gardees = rows.filter(
    (row) =>
      (!statut || q.filtreStatut === ALL_STATUSES || text_of(row[statut.cle]) === q.filtreStatut) &&
      (recherche === '' || search_text(row).includes(recherche)),
  );
  if (!q.triColonne) return gardees;
  const comparer = column_comparator(module, q.triColonne);
  const facteur = q.triSens === 'asc' ? 1 : -1;
  // Array.prototype.sort is stable: equal rows keep the loaded order.
  return gardees.sort((a, b) => facteur * comparer(a, b));
}

export function toggle_sort(
  q: Pick<ListQuery, 'triColonne' | 'triSens'>,
  cle: string,
): Pick<ListQuery, 'triColonne' | 'triSens'> {
  if (q.triColonne === cle) return { triColonne: cle, triSens: q.triSens === 'asc' ? 'desc' : 'asc' };
  return { triColonne: cle, triSens: 'asc' };
}

/** Real rows when any is visible, else the examples: the indicators never mix the two. */
export function indicator_rows<T extends FieldValues>(visibles: readonly T[]): readonly T[] {
  const reelles = visibles.filter((r) => r.est_exemple !== true);
  return reelles.length > 0 ? reelles : visibles;
}

export function indicator_number(kpi: KpiDefinition, visibles: readonly FieldValues[]): AmountTotal {
  return indicator_value(kpi, indicator_rows(visibles));
}

/** An indicator's value as its card and the synthesis report show it. */
export function indicator_text(kpi: KpiDefinition, valeur: AmountTotal, devise: string): string {
  return kpi.estMontant ? format_amount(valeur, devise) : `${valeur}${kpi.unite ? ` ${kpi.unite}` : ''}`;
}

export function count_line(visibles: readonly FieldValues[], peutEcrire: boolean): string {
  const n = visibles.length;
  let t = `${n} ${n >= 2 ? 'éléments' : 'élément'}`;
  if (n > 0 && visibles.every((r) => r.est_exemple === true)) t += ' (exemples)';
  if (!peutEcrire) t += ' · Lecture seule';
  return t;
}

// ---- Selection ----

/** Ticked only when every visible id is selected: a mere count would hide unseen selected rows. */
export function all_visible_selected(selection: readonly string[], visibles: readonly FieldValues[]): boolean {
  if (visibles.length === 0) return false;
  const choisis = new Set(selection);
  return visibles.every((r) => choisis.has(String(r.id)));
}

export function toggle_select_all(selection: readonly string[], visibles: readonly FieldValues[]): string[] {
  if (all_visible_selected(selection, visibles)) return [];
  return visibles.map((r) => String(r.id));
}

export function toggle_selected(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
}

export const deletion_label = (n: number) => `${n} élément(s) sélectionné(s)`;

// ---- Loading ----

/**
 * The module's rows: from the collaborator's last snapshot outside training mode, else from the
 * local table, keeping only the rows of the current mode; newest modification first.
 */
export async function load_module_rows(
  db: FoyoraDatabase,
  module: ModuleDefinition,
  modeFormation: boolean,
  tablesExternes?: Record<string, readonly unknown[] | undefined> | null,
): Promise<ModuleRecord[]> {
  if (tablesExternes && !modeFormation) {
    const table = (tablesExternes[module.table] ?? []) as ModuleRecord[];
    return sort_by_modification(table.filter((r) => r.est_formation !== true));
  }
  const lignes = await db.module_table(module.table).toArray();
  return sort_by_modification(lignes.filter((r) => (r.est_formation === true) === modeFormation));
}
