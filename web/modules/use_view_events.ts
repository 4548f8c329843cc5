// What the module view exchanges with the root around it: the sub-view it reports, the back
// requests of the back chain, the messages of conflicts settled in the root's dialog; and where the
// keyboard's focus goes when the control that held it goes with a sub-view or a dialog.
import { useEffect, useRef, type RefObject } from 'react';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { focus_lost, take_focus } from '../ui/view_focus';
import { back_layer, conflict_message, sub_view_title, type BackLayer } from './module_view';
import { CHANGE_KEPT_ASIDE_EVENT, CONFLICT_RESOLVED_EVENT, type ConflictResolvedDetail, type ModuleSubView } from './module_view_hooks';
import type { ModuleListState } from './use_module_list';
import type { RecordDeletionState } from './use_record_deletion';
import type { RecordFormState } from './use_record_form';
import type { RecordSheetState } from './use_record_sheet';

export function useSubViewReport(
  config: ModuleDefinition,
  vue: ModuleSubView,
  enEdition: string | null,
  onVueChange?: (vue: ModuleSubView, titre: string) => void,
): void {
  useEffect(() => {
    onVueChange?.(vue, sub_view_title(config, vue, enEdition));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- told on a change of sub-view, not on each new callback of the parent
  }, [vue, enEdition]);
}

export interface ViewLayers {
  vue: ModuleSubView;
  list: Pick<ModuleListState, 'menuLigne' | 'setMenuLigne' | 'outils' | 'setOutils'>;
  form: Pick<RecordFormState, 'garde' | 'setGarde' | 'return_to_list'>;
  deletion: Pick<RecordDeletionState, 'attente' | 'setAttente'>;
  sheet: Pick<RecordSheetState, 'apercu' | 'setApercu'>;
}

/** The back chain asks the view to close its innermost layer first. */
export function useBackRequests({ vue, list, form, deletion, sheet }: ViewLayers): void {
  const retour = useRef<(e: Event) => void>(() => undefined);
  retour.current = (e: Event) => {
    const couche = back_layer({
      menuLigne: list.menuLigne !== null,
      garde: form.garde,
      outils: list.outils,
      suppression: deletion.attente !== null,
      apercu: sheet.apercu !== null,
      vue,
    });
    if (couche === null) return;
    const fermer: Record<BackLayer, () => void> = {
      menu_ligne: () => list.setMenuLigne(null),
      garde: () => form.setGarde(false),
      outils: () => list.setOutils(false),
      suppression: () => deletion.setAttente(null),
      apercu: () => sheet.setApercu(null),
      sous_vue: () => form.return_to_list(false),
    };
    fermer[couche]();
    e.preventDefault();
  };
  useEffect(() => {
    const ecoute = (e: Event) => retour.current(e);
    window.addEventListener('talvek-back-module', ecoute);
    return () => window.removeEventListener('talvek-back-module', ecoute);
  }, []);
}

/** A conflict met by a save here is settled in the root's dialog: the line says what was done. */
export function useConflictMessages(table: string, setInfo: (message: string) => void): void {
  useEffect(() => {
    const ecoute = (e: Event) => {
      const message = conflict_message(table, (e as CustomEvent<ConflictResolvedDetail>).detail);
      if (message !== null) setInfo(message);
    };
    window.addEventListener(CONFLICT_RESOLVED_EVENT, ecoute);
    return () => window.removeEventListener(CONFLICT_RESOLVED_EVENT, ecoute);
  }, [table, setInfo]);
}

/** A change of this module queued on the phone was kept aside: `tell` gets what is now true of it. */
export function useKeptAsideMessages(table: string, tell: (message: string) => void): void {
  useEffect(() => {
    const ecoute = (e: Event) => {
      const message = conflict_message(table, (e as CustomEvent<ConflictResolvedDetail>).detail);
      if (message !== null) tell(message);
    };
    window.addEventListener(CHANGE_KEPT_ASIDE_EVENT, ecoute);
    return () => window.removeEventListener(CHANGE_KEPT_ASIDE_EVENT, ecoute);
  }, [table, tell]);
}

/** Where the list puts the focus it gets back: on its message, else on the record the user comes back from, else on its heading. */
function list_focus_target(racine: Element, depuis: string | null | undefined): Element | null {
  const message = racine.querySelector('.talvek-alert-info[role="status"]');
  if (message) return message;
  if (depuis === null) return racine.querySelector('.talvek-btn-add');
  const ligne = depuis === undefined ? null : [...racine.querySelectorAll('tr[data-record-id]')].find((tr) => tr.getAttribute('data-record-id') === depuis);
  return ligne?.querySelector('button') ?? racine.querySelector('h2');
}

export interface FocusLayers {
  vue: ModuleSubView;
  /** The id of the record the sheet shows, and of the record the form edits (null for a new one). */
  fiche: string | null;
  enEdition: string | null;
  /** What else may have held the focus as it opens or closes: the message, the dialogs, the preview. */
  message: string;
  suppression: boolean;
  garde: boolean;
  apercu: boolean;
}

/**
 * A sub-view that replaces the one holding the focus takes it: the form and the sheet on their
 * heading, the list on its message (read out as it takes the focus), or on the row of the record
 * whose sheet or form was left (the add button after a new record's form), or on its heading.
 * Closing a dialog that took its opener along (a deleted record's sheet) does the same.
 */
export function useSubViewFocus(racine: RefObject<HTMLElement | null>, c: FocusLayers): void {
  // The record of the sheet or form last opened; null for a new record's form.
  const depuis = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (c.vue === 'fiche' && c.fiche !== null) depuis.current = c.fiche;
    else if (c.vue === 'formulaire') depuis.current = c.enEdition;
  }, [c.vue, c.fiche, c.enEdition]);
  // The element this hook gave the focus to: a message that comes after (a deletion's) takes it over.
  const donne = useRef<Element | null>(null);
  useEffect(() => {
    const r = racine.current;
    if (!r || !(focus_lost() || (donne.current !== null && document.activeElement === donne.current))) return;
    const cible = c.vue === 'liste' ? list_focus_target(r, depuis.current) : r.querySelector('h2');
    if (take_focus(cible)) donne.current = cible;
  }, [racine, c.vue, c.message, c.suppression, c.garde, c.apercu]);
}
