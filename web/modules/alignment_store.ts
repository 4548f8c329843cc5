// The printed table's layout editor state of each module, shared by the list's table, its
// toolbar and its "Alignement" button: preferences, mode, scope and the targeted cell.
import { useSyncExternalStore } from 'react';
import {
  HEADER_ROW_ID,
  effective_alignment,
  read_table_alignment,
  reset_table_alignment,
  save_table_alignment,
  set_cell_alignment,
  set_column_alignment,
  set_table_density,
  type CellAlignment,
  type Density,
  type TableAlignmentPrefs,
} from './table_alignment';

export type AlignmentScope = 'cellule' | 'colonne';

export interface AlignmentTarget {
  ligneId: string;
  colCle: string;
  estEntete: boolean;
  libelleCol: string;
  indexLigne: number;
}

export interface AlignmentState {
  prefs: TableAlignmentPrefs;
  mode: boolean;
  scope: AlignmentScope;
  target: AlignmentTarget | null;
}

const states = new Map<string, AlignmentState>();
const listeners = new Set<() => void>();

function notify() {
  for (const l of listeners) l();
}

export function alignment_state(module_id: string): AlignmentState {
  let s = states.get(module_id);
  if (!s) {
    s = { prefs: read_table_alignment(module_id), mode: false, scope: 'cellule', target: null };
    states.set(module_id, s);
  }
  return s;
}

function set_state(module_id: string, next: AlignmentState) {
  states.set(module_id, next);
  notify();
}

/** A module screen opening: the preferences are read again and the target cleared; mode and scope stay. */
export function reload_alignment(module_id: string): void {
  set_state(module_id, { ...alignment_state(module_id), prefs: read_table_alignment(module_id), target: null });
}

export function set_alignment_mode(module_id: string, mode: boolean, first_target?: AlignmentTarget | null): void {
  const s = alignment_state(module_id);
  const target = mode && !s.target && first_target ? first_target : s.target;
  set_state(module_id, { ...s, mode, target, scope: target && target !== s.target ? 'cellule' : s.scope });
}

export function set_alignment_scope(module_id: string, scope: AlignmentScope): void {
  set_state(module_id, { ...alignment_state(module_id), scope });
}

/** Selecting a cell: a header cell edits its column, a body cell itself; the mode turns on. */
export function target_cell(module_id: string, target: AlignmentTarget): void {
  const s = alignment_state(module_id);
  set_state(module_id, { ...s, target, scope: target.estEntete ? 'colonne' : 'cellule', mode: true });
}

/** A choice of the toolbar, applied to the target (or, without one, a spacing sets the table density). */
export function apply_alignment_choice(module_id: string, choice: CellAlignment): void {
  const s = alignment_state(module_id);
  let prefs: TableAlignmentPrefs;
  if (!s.target) {
    if (!choice.pad) return;
    prefs = set_table_density(s.prefs, choice.pad as Density);
  } else if (s.scope === 'colonne') {
    prefs = set_column_alignment(s.prefs, s.target.colCle, choice);
  } else {
    prefs = set_cell_alignment(s.prefs, s.target.ligneId, s.target.colCle, choice);
  }
  set_state(module_id, { ...s, prefs: save_table_alignment(module_id, prefs) });
}

export function reset_alignment(module_id: string): void {
  set_state(module_id, { ...alignment_state(module_id), prefs: reset_table_alignment(module_id) });
}

/** The values the toolbar shows as active. */
export function active_alignment(s: AlignmentState, type_of: (key: string) => string): Required<CellAlignment> {
  if (!s.target) return { h: 'left', v: 'middle', pad: s.prefs.densiteGlobale };
  const row = s.target.estEntete ? HEADER_ROW_ID : s.target.ligneId;
  return effective_alignment(s.prefs, row, s.target.colCle, type_of(s.target.colCle));
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useAlignmentState(module_id: string): AlignmentState {
  return useSyncExternalStore(subscribe, () => alignment_state(module_id));
}

export function useTableAlignment(module_id: string): TableAlignmentPrefs {
  return useAlignmentState(module_id).prefs;
}
