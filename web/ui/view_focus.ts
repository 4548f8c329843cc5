// Where the keyboard's focus goes when the part of the page that held it goes away: the view that
// replaces it takes the focus on its heading (or on the message it has to say); a closing dialog
// hands it back (focus_return). Nothing moves while the focus is on an element still in the page,
// nor before the page has ever held it (a fresh start stays as the browser leaves it). Headings
// and dialogs take it by script only (tabindex -1), never a field, so no on-screen keyboard opens.
import { useCallback, useEffect, useRef, type RefObject } from 'react';

let engaged = false;
if (typeof document !== 'undefined') document.addEventListener('focusin', () => (engaged = true), { once: true });

/** The focus fell back to the page itself after something in it had held the focus. */
export const focus_lost = (): boolean => engaged && (document.activeElement ?? document.body) === document.body;

/** Puts the focus on `el` without scrolling; an element that takes no focus of its own takes it by script only. */
export function take_focus(el: Element | null | undefined): boolean {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el.tabIndex < 0 && !el.hasAttribute('tabindex')) el.tabIndex = -1;
  el.focus({ preventScroll: true });
  return document.activeElement === el;
}

export const HEADINGS = 'h1, h2, h3';

const PAS_DE_CHOIX = Symbol('aucun choix');

/**
 * When it is drawn, and whenever `cle` changes, a view takes the focus the page lost, on its first
 * heading (`zone` itself when it is one); a screen still loading takes it once its heading is drawn.
 * The function returned marks a choice made from a control that stays in view (a sidebar, a bar):
 * the next view then takes the focus from it too, so the next Tab goes on into that view.
 */
export function useLostFocus(zone: RefObject<Element | null>, cle: unknown = null): () => void {
  const choix = useRef<unknown>(PAS_DE_CHOIX);
  useEffect(() => {
    const z = zone.current;
    // A choice was made from the view before this one: the focus comes here wherever it is.
    const voulu = choix.current !== PAS_DE_CHOIX && choix.current !== cle;
    choix.current = PAS_DE_CHOIX;
    // Once the focus has gone somewhere else meanwhile, the view leaves it there.
    const depuis = document.activeElement;
    const ailleurs = () => !focus_lost() && document.activeElement !== depuis;
    const fait = () => (voulu ? ailleurs() : !focus_lost()) || take_focus(z?.matches(HEADINGS) ? z : z?.querySelector(HEADINGS));
    if (!z || fait()) return;
    const attente = new MutationObserver(() => fait() && attente.disconnect());
    attente.observe(z, { childList: true, subtree: true });
    return () => attente.disconnect();
  }, [zone, cle]);
  return useCallback(() => {
    choix.current = cle;
  }, [cle]);
}
