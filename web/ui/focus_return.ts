// Where the focus goes when a dialog closes: back to the control that opened it, or, when that
// control is gone, to the heading (or first field) of what is shown now; never to the page itself.
// It comes with the dialogs' code, so the first screen's script does not carry it.
import { HEADINGS, focus_lost, take_focus } from './view_focus';

// The element that last took the focus: a control that lost it a moment ago (disabled while its
// action runs) is still the one a dialog opened by that action comes from.
let dernier: Element | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (e) => {
    dernier = e.target instanceof Element ? e.target : null;
  });
  if (document.activeElement && document.activeElement !== document.body) dernier = document.activeElement;
}

/** The control a dialog opening now comes from: the focused one, else the last one that held the focus. */
export function current_opener(): Element | null {
  const actif = document.activeElement;
  if (actif && actif !== document.body) return actif;
  return dernier?.isConnected ? dernier : null;
}

/** Drawn and within reach: not inside something hidden or inert. */
const shown = (el: Element): boolean => (typeof el.checkVisibility === 'function' ? el.checkVisibility() : true) && el.closest('[inert]') === null;
const FIELDS = 'input:not([type="hidden"]):not(:disabled), select:not(:disabled), textarea:not(:disabled)';

/** What is shown now, to take the focus: the dialog still open on top, else the first heading, else the first field. */
function shown_now(): Element | null {
  const ouverts = document.querySelectorAll('dialog[open]');
  if (ouverts.length > 0) return ouverts[ouverts.length - 1];
  const zone = document.querySelector('main') ?? document.body;
  const premier = (selecteur: string) => [...zone.querySelectorAll(selecteur)].find(shown) ?? null;
  return premier(HEADINGS) ?? premier(FIELDS);
}

const disabled = (el: Element): boolean => el.matches(':disabled') || (el as { disabled?: unknown }).disabled === true;

// A control disabled while what it started runs (a save waiting for the dialog's answer) is waited for this long.
const OPENER_WAIT_MS = 2_000;

/**
 * A dialog has closed: the focus goes back to the control that opened it when that is still shown
 * (once it is enabled again, if its action still runs), else to what is shown now, after the views
 * that take the focus themselves (a list on its message) have had their turn. Never left to the page.
 */
export function give_focus_back(ouvreur: Element | null): void {
  const present = ouvreur instanceof HTMLElement && ouvreur.isConnected && shown(ouvreur);
  if (present && !disabled(ouvreur) && take_focus(ouvreur)) return;
  let arreter: () => void = () => undefined;
  const conclure = (cible: () => Element | null) => {
    arreter();
    // The page may be gone by the time the wait ends (a test's document torn down).
    if (typeof document === 'undefined') return;
    if (focus_lost()) take_focus(cible());
  };
  if (present && disabled(ouvreur)) {
    const observateur = new MutationObserver(() => {
      if (!ouvreur.isConnected) conclure(shown_now);
      else if (!disabled(ouvreur)) conclure(() => ouvreur);
    });
    const minuterie = setTimeout(() => conclure(shown_now), OPENER_WAIT_MS);
    arreter = () => {
      observateur.disconnect();
      clearTimeout(minuterie);
    };
    observateur.observe(ouvreur, { attributes: true, attributeFilter: ['disabled'] });
    return;
  }
  // The views' own effects run first: a list that puts the focus on its message keeps it there.
  const plus_tard = () => setTimeout(() => conclure(shown_now), 0);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(plus_tard);
  else plus_tard();
}
