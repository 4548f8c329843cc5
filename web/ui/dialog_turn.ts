// A dialog nobody asked for (a conflict that arrived from the team) never opens over the user's
// work: while another dialog is open, or while the user's own save or deletion runs, it waits its
// turn, and opens once the page is free again and the focus has gone back where it belongs.

let prises = 0;
const veilleurs = new Set<() => void>();
let annonce_prevue = false;

/** True while a dialog is open or the user's own save or deletion runs. */
export const turn_taken = (): boolean => prises > 0;

/** Holds the page until the function returned is called (once; later calls do nothing). */
export function take_turn(): () => void {
  prises += 1;
  let rendue = false;
  return () => {
    if (rendue) return;
    rendue = true;
    prises -= 1;
    if (prises === 0) announce_free();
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

function announce_free(): void {
  if (annonce_prevue) return;
  annonce_prevue = true;
  after_focus_returns(() => {
    annonce_prevue = false;
    if (prises > 0) return;
    for (const v of [...veilleurs]) v();
  });
}

/** Calls `veilleur` each time the page becomes free; returns the unsubscription. */
export function on_turn_free(veilleur: () => void): () => void {
  veilleurs.add(veilleur);
  return () => void veilleurs.delete(veilleur);
}
