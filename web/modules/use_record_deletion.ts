// Deletions asked from the list's selection, the phone row menu or the record sheet: the request
// waiting for its confirmation, and the confirmed deletion with what follows it.
import { useState } from 'react';
import type { FieldValues } from '../catalogue/catalogue_model';
import type { RoleRights } from '../storage/accounts';
import { MESSAGES, confirm_deletion, type PendingDeletion, type RecordWriteContext } from './record_form';
import type { ModuleListState } from './use_module_list';
import type { RecordSheetState } from './use_record_sheet';
import type { WriteLock } from './use_write_lock';

export interface RecordDeletionOptions {
  ctx: RecordWriteContext;
  table: string;
  droits: RoleRights;
  /** `conflit`: the message is about an open conflict of the record, whose dialog it leads back to. */
  setInfo: (message: string, conflit?: boolean) => void;
  list: Pick<ModuleListState, 'forget_deleted' | 'recharger' | 'lignes'>;
  sheet: Pick<RecordSheetState, 'drop_deleted' | 'fiche'>;
  lock: WriteLock;
  onDonneesModifiees?: () => void;
}

export function useRecordDeletion(o: RecordDeletionOptions) {
  const { droits, setInfo, list, lock } = o;
  const [attente, setAttente] = useState<PendingDeletion | null>(null);

  /** The deletion takes the records as the screen shows them now: the open sheet's, else the list's rows. */
  const request_deletion = (ids: string[], libelle: string) => {
    if (!droits.peutSupprimer) {
      setInfo(MESSAGES.suppressionRefusee);
      return;
    }
    const montrees: Record<string, FieldValues> = {};
    const fiche = o.sheet.fiche;
    for (const id of ids) {
      const vue = fiche && String(fiche.id) === id ? fiche : list.lignes.find((l) => l.id === id);
      if (vue) montrees[id] = vue;
    }
    setAttente({ ids, libelle, montrees });
  };

  const run_deletion = async () => {
    if (!lock.begin_write()) return;
    try {
      const r = await confirm_deletion(o.ctx, o.table, attente, droits.peutSupprimer);
      if (r.etat === 'rien') return;
      if (r.etat === 'a_revoir') {
        // Nothing was deleted: the confirmation shows what changed and asks again.
        setAttente(r.attente);
        return;
      }
      if (r.etat !== 'supprime') {
        setAttente(null);
        setInfo(r.message, r.etat === 'refuse' && r.conflit === true);
        return;
      }
      list.forget_deleted(r.ids);
      o.sheet.drop_deleted(r.ids);
      // The confirmation, its button disabled, stays over the list until the rows are read again: the
      // second tap of a double tap meets it, never the row of a record just deleted still drawn below
      // (whose sheet would open over the outcome and hide its message).
      let relue = false;
      try {
        relue = await list.recharger();
      } finally {
        setAttente(null);
      }
      if (!relue) return;
      o.onDonneesModifiees?.();
      setInfo(r.message, r.conflit === true);
    } finally {
      lock.end_write();
    }
  };

  return { attente, setAttente, request_deletion, run_deletion };
}

export type RecordDeletionState = ReturnType<typeof useRecordDeletion>;
