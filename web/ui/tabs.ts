// A row of tabs as the keyboard knows them: one stop for Tab (the chosen tab, else the first),
// the arrows, Home and End to move from tab to tab, Enter or Space to choose the one reached.
import type { KeyboardEvent } from 'react';

/** The index `touche` moves to from the tab `courant` of `nombre`, or null for any other key. */
export function tab_key_target(touche: string, courant: number, nombre: number): number | null {
  if (nombre <= 0) return null;
  switch (touche) {
    case 'ArrowRight':
      return (courant + 1) % nombre;
    case 'ArrowLeft':
      return (courant - 1 + nombre) % nombre;
    case 'Home':
      return 0;
    case 'End':
      return nombre - 1;
    default:
      return null;
  }
}

/** The tabindex of the tab `index` when the tab `choisi` is chosen (-1: none is). */
export const tab_stop = (index: number, choisi: number): 0 | -1 => (index === Math.max(choisi, 0) ? 0 : -1);

/** The tab list's key handler: moves the focus to the tab the key leads to. */
export function on_tab_list_key(e: KeyboardEvent<HTMLElement>): void {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const onglets = Array.from(e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')).filter((t) => !t.hasAttribute('disabled'));
  const courant = onglets.findIndex((t) => t.contains(e.target as Node));
  if (courant < 0) return;
  const cible = tab_key_target(e.key, courant, onglets.length);
  if (cible === null) return;
  e.preventDefault();
  onglets[cible].focus();
}
