// The toolbar that sets the printed table's alignment and spacing, cell by cell or column by
// column, and the table clicks that choose its target.
import { useEffect } from 'react';
import { module_by_id } from '../catalogue/catalogue';
import { alignment_override_count, HEADER_ROW_ID, type CellAlignment } from '../modules/table_alignment';
import {
  active_alignment,
  apply_alignment_choice,
  alignment_state,
  reset_alignment,
  set_alignment_scope,
  target_cell,
  useAlignmentState,
  type AlignmentTarget,
} from '../modules/alignment_store';

type Choice<K extends keyof CellAlignment> = readonly [NonNullable<CellAlignment[K]>, string][];
const HORIZONTAL: Choice<'h'> = [['left', 'Gauche'], ['center', 'Centré'], ['right', 'Droite']];
const VERTICAL: Choice<'v'> = [['top', 'Haut'], ['middle', 'Milieu'], ['bottom', 'Bas']];
const SPACING: Choice<'pad'> = [['compact', 'Compact'], ['normal', 'Normal'], ['confort', 'Confort']];

function column_label(module_id: string, key: string): string {
  return module_by_id(module_id)?.champs.find((c) => c.cle === key)?.libelle ?? key;
}

/** The target a table cell stands for, or null for any other element. */
export function target_of_element(module_id: string, element: Element | null): AlignmentTarget | null {
  const cell = element?.closest('.talvek-table td[data-cell-key], .talvek-table th[data-col-key]');
  if (!cell) return null;
  const header = cell.tagName === 'TH';
  if (header) {
    const key = cell.getAttribute('data-col-key') ?? '';
    return { ligneId: HEADER_ROW_ID, colCle: key, estEntete: true, libelleCol: column_label(module_id, key), indexLigne: 0 };
  }
  const cell_key = cell.getAttribute('data-cell-key') ?? '';
  const cut = cell_key.lastIndexOf('::');
  const key = cell_key.slice(cut + 2);
  const row = cell.closest('tr');
  const index = row?.parentElement ? Array.prototype.indexOf.call(row.parentElement.children, row) + 1 : 1;
  return { ligneId: cell_key.slice(0, cut), colCle: key, estEntete: false, libelleCol: column_label(module_id, key), indexLigne: index };
}

/**
 * Clicks on the list's table: in alignment mode a click targets the cell instead of sorting or
 * opening; in any mode a double click targets it and turns the mode on.
 */
export function useAlignmentClicks(module_id: string, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const on_click = (e: MouseEvent) => {
      if (!alignment_state(module_id).mode) return;
      if ((e.target as Element | null)?.closest('input,button')) return;
      const target = target_of_element(module_id, e.target as Element | null);
      if (!target) return;
      e.stopPropagation();
      target_cell(module_id, target);
    };
    const on_double = (e: MouseEvent) => {
      const target = target_of_element(module_id, e.target as Element | null);
      if (target) target_cell(module_id, target);
    };
    window.addEventListener('click', on_click, true);
    window.addEventListener('dblclick', on_double, true);
    return () => {
      window.removeEventListener('click', on_click, true);
      window.removeEventListener('dblclick', on_double, true);
    };
  }, [module_id, enabled]);
}

/** The targeted cell is marked in the table, whatever re-renders it. */
function useActiveCellMark(target: AlignmentTarget | null, mode: boolean) {
  useEffect(() => {
    for (const el of document.querySelectorAll('.talvek-table .cell-align-active')) el.classList.remove('cell-align-active');
    for (const table of document.querySelectorAll('.talvek-table')) table.classList.toggle('mode-alignement', mode);
    if (!target || !mode) return;
    const selector = target.estEntete
      ? `.talvek-table th[data-col-key="${CSS.escape(target.colCle)}"]`
      : `.talvek-table td[data-cell-key="${CSS.escape(`${target.ligneId}::${target.colCle}`)}"]`;
    document.querySelector(selector)?.classList.add('cell-align-active');
  });
}

export function alignment_button_text(count: number): string {
  return count > 0 ? `Alignement (${count})` : 'Alignement';
}

export function useAlignmentCount(module_id: string): number {
  return alignment_override_count(useAlignmentState(module_id).prefs);
}

export function AlignmentToolbar({ moduleId }: { moduleId: string }) {
  const s = useAlignmentState(moduleId);
  useActiveCellMark(s.target, s.mode);
  const module = module_by_id(moduleId);
  const type_of = (key: string) => module?.champs.find((c) => c.cle === key)?.type ?? 'texte';
  const active = active_alignment(s, type_of);
  const target_text = !s.target
    ? 'Cliquez sur une cellule du tableau'
    : s.target.estEntete
      ? `En-tête · ${s.target.libelleCol}`
      : `Ligne ${s.target.indexLigne} · ${s.target.libelleCol}`;

  const group = <K extends keyof CellAlignment>(label: string, key: K, choices: Choice<K>, disabled: boolean) => (
    <span className="talvek-align-group" role="group" aria-label={label}>
      <span className="talvek-align-lbl">{label}</span>
      {choices.map(([value, text]) => (
        <button
          key={value}
          type="button"
          className={`talvek-btn talvek-btn-compact talvek-align-btn${active[key] === value ? ' primaire actif' : ''}`}
          aria-pressed={active[key] === value}
          disabled={disabled}
          onClick={() => apply_alignment_choice(moduleId, { [key]: value } as CellAlignment)}
        >
          {text}
        </button>
      ))}
    </span>
  );

  return (
    <div className="talvek-align-bar" role="toolbar" aria-label="Alignement et espacement des cellules du tableau">
      <span className="talvek-align-target">{target_text}</span>
      <span className="talvek-align-group" role="group" aria-label="Portée">
        <span className="talvek-align-lbl">Portée</span>
        {(['cellule', 'colonne'] as const).map((scope) => (
          <button
            key={scope}
            type="button"
            className={`talvek-btn talvek-btn-compact talvek-align-btn${s.scope === scope ? ' primaire actif' : ''}`}
            aria-pressed={s.scope === scope}
            onClick={() => set_alignment_scope(moduleId, scope)}
          >
            {scope === 'cellule' ? 'Cellule' : 'Colonne'}
          </button>
        ))}
      </span>
      {group('Horizontal', 'h', HORIZONTAL, !s.target)}
      {group('Vertical', 'v', VERTICAL, !s.target)}
      {group('Marges', 'pad', SPACING, false)}
      <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => reset_alignment(moduleId)}>
        Réinitialiser
      </button>
    </div>
  );
}
