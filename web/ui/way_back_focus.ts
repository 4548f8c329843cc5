// The controls that lead back to a conflict dialog put off ("Reporter") carry one attribute, so
// that the dialog, when it closes with its opener gone, hands the focus to the way back.
import { focus_lost, take_focus } from './view_focus';

export const WAY_BACK_TO_CONFLICTS = 'data-retour-conflit';

// Where a closing dialog put the focus for want of the message's way back, while it stays there:
// the save whose answer draws that message may still be running when the dialog closes.
let en_attendant: Element | null = null;

function hold_until_moved(el: Element): void {
  en_attendant = el;
  el.addEventListener('blur', () => en_attendant === el && (en_attendant = null), { once: true });
}

/**
 * When the focus fell to the page, it goes to the first way back to the conflicts in view, else to
 * the heading of what is shown. When it went back to the message that holds the way back (the
 * list gave it the message before the dialog opened over it), it goes on to that way back. True
 * when it found a place.
 */
export function focus_way_back_to_conflicts(): boolean {
  const message = document.querySelector(`[${WAY_BACK_TO_CONFLICTS}="message"]`);
  const ici = document.activeElement;
  const sur_le_message = message !== null && ici !== null && ici !== document.body && ici !== message && ici.contains(message);
  if (sur_le_message) return take_focus(message);
  if (!focus_lost()) return false;
  // The way back beside the user's work first, then the banner's.
  if (take_focus(message)) return true;
  const ailleurs = [document.querySelector(`[${WAY_BACK_TO_CONFLICTS}]`), document.querySelector('main h1, main h2, h1, h2')].find((el) => take_focus(el));
  if (!ailleurs) return false;
  hold_until_moved(ailleurs);
  return true;
}

/** The message's way back is drawn: it takes the focus a closing dialog put elsewhere for want of it, if nobody moved it since. */
export function way_back_drawn(el: Element | null): void {
  const attendu = en_attendant !== null && document.activeElement === en_attendant;
  en_attendant = null;
  if (attendu) take_focus(el);
}
