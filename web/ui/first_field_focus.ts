// Typing can start at once when a form opens: its first field takes the focus. Only where the
// primary pointer is a mouse: on a phone or a tablet the focus would open the on-screen keyboard
// over half of a form the user has not read yet.
import { useEffect, type RefObject } from 'react';

const FIELDS = 'input:not([type="hidden"]):not([disabled]):not([readonly]), select:not([disabled]), textarea:not([disabled]):not([readonly])';

export function focus_first_field(conteneur: HTMLElement | null): void {
  if (!conteneur || typeof window.matchMedia !== 'function' || !window.matchMedia('(pointer: fine)').matches) return;
  conteneur.querySelector<HTMLElement>(FIELDS)?.focus({ preventScroll: true });
}

/** Focuses the first field inside `conteneur` when `cle` first has a value and whenever it changes. */
export function useFirstFieldFocus(conteneur: RefObject<HTMLElement>, cle: unknown): void {
  useEffect(() => {
    if (cle !== null && cle !== undefined && cle !== false) focus_first_field(conteneur.current);
  }, [conteneur, cle]);
}
