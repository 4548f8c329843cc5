// The controls that lead back to a conflict dialog put off ("Reporter") carry one attribute, so
// that the dialog, when it closes with its opener gone, hands the focus to the way back.
import { focus_lost, take_focus } from './view_focus';

export const WAY_BACK_TO_CONFLICTS = 'data-retour-conflit';

/**
 * When the focus fell to the page, it goes to the first way back to the conflicts in view, else to
 * the heading of what is shown. True when it found a place.
 */
export function focus_way_back_to_conflicts(): boolean {
  if (!focus_lost()) return false;
  // The way back beside the user's work first, then the banner's.
  const retour = document.querySelector(`[${WAY_BACK_TO_CONFLICTS}="message"]`) ?? document.querySelector(`[${WAY_BACK_TO_CONFLICTS}]`);
  return take_focus(retour) || take_focus(document.querySelector('main h1, main h2, h1, h2'));
}
