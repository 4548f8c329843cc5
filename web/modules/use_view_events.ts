// What the module view exchanges with the root around it: the sub-view it reports, the back
// requests of the back chain, and the messages of conflicts settled in the root's dialog.
import { useEffect, useRef } from 'react';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { back_layer, conflict_message, sub_view_title, type BackLayer } from './module_view';
import { CONFLICT_RESOLVED_EVENT, type ConflictResolvedDetail, type ModuleSubView } from './module_view_hooks';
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
