// A conflict dialog never opens over another dialog: it waits its turn, and opens once that one
// has closed and handed the focus back. One nobody asked for (a conflict that arrived from the
// team) also waits for the user's own save or deletion to end; one that answers the user's own
// action does not wait for that action.

/** What holds the page: an open dialog, or the user's own save or deletion running. */
export type TurnHolder = 'dialogue' | 'ecriture';

const prises: Record<TurnHolder, number> = { dialogue: 0, ecriture: 0 };
const veilleurs = new Set<() => void>();
let annonce_prevue = false;

/**
 * True while a dialog is open, or, for a dialog nobody asked for (`propre` false), while the
 * user's own save or deletion runs.
 */
export const turn_taken = (propre = false): boolean => prises.dialogue > 0 || (!propre && prises.ecriture > 0);

/** Holds the page until the function returned is called (once; later calls do nothing). */
export function take_turn(quoi: TurnHolder): () => void {
  prises[quoi] += 1;
  let rendue = false;
  return () => {
    if (rendue) return;
    rendue = true;
    prises[quoi] -= 1;
    announce_change();
  };
}

/**
 * Runs `fn` once a closing dialog has handed the focus back (focus_return waits a frame, then a
 * task): what opens then comes from the control the focus went back to.
 */
export function after_focus_returns(fn: () => void): void {
  const plus_tard = () => setTimeout(fn, 0);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(plus_tard);
  else plus_tard();
}

function announce_change(): void {
  if (annonce_prevue) return;
  annonce_prevue = true;
  after_focus_returns(() => {
    annonce_prevue = false;
    for (const v of [...veilleurs]) v();
  });
}

/** Calls `veilleur` after each hold is given back, once the focus has gone back; returns the unsubscription. */
export function on_turn_given_back(veilleur: () => void): () => void {
  veilleurs.add(veilleur);
  return () => void veilleurs.delete(veilleur);
}
