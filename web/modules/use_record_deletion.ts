// Deletions asked from the list's selection, the phone row menu or the record sheet: the request
// waiting for its confirmation, and the confirmed deletion with what follows it.
import { useState } from 'react';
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
  list: Pick<ModuleListState, 'forget_deleted' | 'recharger'>;
  sheet: Pick<RecordSheetState, 'drop_deleted'>;
  lock: WriteLock;
  onDonneesModifiees?: () => void;
}

export function useRecordDeletion(o: RecordDeletionOptions) {
  const { droits, setInfo, list, lock } = o;
  const [attente, setAttente] = useState<PendingDeletion | null>(null);

  const request_deletion = (ids: string[], libelle: string) => {
    if (!droits.peutSupprimer) {
      setInfo(MESSAGES.suppressionRefusee);
      return;
    }
    setAttente({ ids, libelle });
  };

  const run_deletion = async () => {
    if (!lock.begin_write()) return;
    try {
      const r = await confirm_deletion(o.ctx, o.table, attente, droits.peutSupprimer);
      if (r.etat === 'rien') return;
      setAttente(null);
      if (r.etat !== 'supprime') {
        setInfo(r.message, r.etat === 'refuse' && r.conflit === true);
        return;
      }
      list.forget_deleted(r.ids);
      o.sheet.drop_deleted(r.ids);
      if (!(await list.recharger())) return;
      o.onDonneesModifiees?.();
      setInfo(r.message, r.conflit === true);
    } finally {
      lock.end_write();
    }
  };

  return { attente, setAttente, request_deletion, run_deletion };
}

export type RecordDeletionState = ReturnType<typeof useRecordDeletion>;
