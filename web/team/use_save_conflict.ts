// The owner's question when its own form's save meets a record changed or deleted since the form
// opened: the conflict dialog shows it over the form, and the answer goes back to the form, which
// alone writes (or keeps its input when the question is put off).
import { useCallback, useRef, useState } from 'react';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase } from '../storage/db';
import type { SaveConflictAnswer, SaveConflictAsk } from '../modules/record_form';
import type { SyncConflict } from './conflicts';
import { member_namer } from './member_names';

export interface SaveConflictQuestion {
  conflit: SyncConflict;
  repondre: (reponse: SaveConflictAnswer) => void;
}

export function useSaveConflict(db: FoyoraDatabase) {
  const [question, setQuestion] = useState<SaveConflictQuestion | null>(null);
  const ouverte = useRef<SaveConflictQuestion | null>(null);

  const ask_save_conflict: SaveConflictAsk = useCallback(
    async (q) => {
      const { form_conflict } = await import('./owner_choices');
      const conflit = form_conflict(q, member_namer(await db.comptes.toArray()), iso_time(db.clock()));
      // A question still open is put off: the newer save asks about the record as it is now.
      ouverte.current?.repondre({ choix: 'reporter' });
      return new Promise<SaveConflictAnswer>((resolve) => {
        const posee: SaveConflictQuestion = {
          conflit,
          repondre: (reponse) => {
            if (ouverte.current !== posee) return;
            ouverte.current = null;
            setQuestion(null);
            resolve(reponse);
          },
        };
        ouverte.current = posee;
        setQuestion(posee);
      });
    },
    [db],
  );

  /** A lock, a sign-out or the back action: the form keeps its input, the question is put off. */
  const put_off_save_conflict = useCallback(() => ouverte.current?.repondre({ choix: 'reporter' }), []);

  return { questionEnregistrement: question, ask_save_conflict, put_off_save_conflict };
}
