// A modal dialog is the platform's own: a <dialog> element shown with showModal(), so the page
// behind it is out of reach of Tab, of the pointer and of screen readers, and the dialog stays
// above everything else whatever its place in the page. React decides when it is shown: the
// platform's own closing by Escape is held back and Escape is handed to the dialog instead, which
// closes where that loses nothing and does nothing where it would.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { take_turn } from './dialog_turn';
import { current_opener, give_focus_back } from './focus_return';
import { focus_lost, take_focus } from './view_focus';

interface OpenDialog {
  dialogue: HTMLDialogElement;
  echap: () => void;
}

// The dialogs on screen, the last one opened on top: Escape is for that one only.
const ouverts: OpenDialog[] = [];

function on_escape(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || ouverts.length === 0 || e.defaultPrevented) return;
  e.preventDefault();
  e.stopPropagation();
  ouverts[ouverts.length - 1].echap();
}

function show(d: HTMLDialogElement): void {
  if (d.open) return;
  if (typeof d.showModal === 'function') d.showModal();
  else d.setAttribute('open', '');
}

function hide(d: HTMLDialogElement): void {
  if (!d.open) return;
  if (typeof d.close === 'function') d.close();
  else d.removeAttribute('open');
}

const on_top = (d: HTMLDialogElement): boolean => ouverts.length > 0 && ouverts[ouverts.length - 1].dialogue === d;

/**
 * Shows the <dialog> of `dialogue` modally while it is drawn, takes the focus into it and gives it
 * back when it goes: to its opener, or to what is shown then when the opener went (give_focus_back).
 * `echap`, when given, is what Escape does (the same as the dialog's button that closes it without
 * losing anything); without it Escape does nothing.
 */
export function useModalDialog(dialogue: RefObject<HTMLDialogElement | null>, echap?: () => void): void {
  const rappel = useRef(echap);
  rappel.current = echap;
  useLayoutEffect(() => {
    const d = dialogue.current;
    if (!d) return;
    const ouvreur = current_opener();
    const rendre_tour = take_turn('dialogue');
    show(d);
    take_focus(d);
    const entree: OpenDialog = { dialogue: d, echap: () => rappel.current?.() };
    ouverts.push(entree);
    if (ouverts.length === 1) window.addEventListener('keydown', on_escape, true);
    // A close request that did not come from a key (a system gesture) is answered like Escape.
    const sur_annulation = (e: Event) => {
      e.preventDefault();
      if (on_top(d)) entree.echap();
    };
    // Closed by the platform while React still draws it: it comes back, React alone closes it.
    const sur_fermeture = () => {
      if (d.isConnected && ouverts.includes(entree)) show(d);
    };
    d.addEventListener('cancel', sur_annulation);
    d.addEventListener('close', sur_fermeture);
    return () => {
      d.removeEventListener('cancel', sur_annulation);
      d.removeEventListener('close', sur_fermeture);
      ouverts.splice(ouverts.indexOf(entree), 1);
      if (ouverts.length === 0) window.removeEventListener('keydown', on_escape, true);
      // The platform gives the focus back on close, but not always to the opener: it goes there.
      const dedans = focus_lost() || d.contains(document.activeElement);
      hide(d);
      if (dedans) give_focus_back(ouvreur);
      rendre_tour();
    };
  }, [dialogue]);
}
