// The audit journal screen's snapshot of entries, its last chain check and the copied-hash mark.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { FoyoraDatabase } from '../../storage/db';
import { verify_journal_chain, type JournalCheck } from '../../storage/journal';
import type { JournalEntry } from '../../storage/journal_entry';

export const JOURNAL_SCREEN_ROWS = 80;
export const COPY_MARK_MS = 1800;

export function chain_check_message(c: JournalCheck): string {
  return c.intact ? `Chaîne SHA-256 intacte (${c.total} entrées).` : `Anomalie détectée à l'index ${c.anomalieIndex}.`;
}

export function newest_journal_entries(db: FoyoraDatabase): Promise<JournalEntry[]> {
  return db.journal.orderBy('horodatage').reverse().limit(JOURNAL_SCREEN_ROWS).toArray();
}

export function useJournalScreen(db: FoyoraDatabase) {
  const [entrees, setEntrees] = useState<JournalEntry[]>([]);
  const [messageVerification, setMessageVerification] = useState('');
  const [copie, setCopie] = useState('');
  const minuteries = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const actives = minuteries.current;
    return () => actives.forEach(clearTimeout);
  }, []);

  const enter = useCallback(() => {
    newest_journal_entries(db).then(setEntrees, () => undefined);
  }, [db]);

  const verify = useCallback(async () => {
    try {
      setMessageVerification(chain_check_message(await verify_journal_chain(db)));
    } catch {
      // A failed check leaves the previous message.
    }
  }, [db]);

  const copy_hash = useCallback(async (entree: JournalEntry) => {
    try {
      if (!navigator.clipboard) return;
      await navigator.clipboard.writeText(entree.hash_courant);
    } catch {
      return;
    }
    setCopie(entree.id);
    const minuterie = setTimeout(() => {
      minuteries.current.delete(minuterie);
      setCopie((c) => (c === entree.id ? '' : c));
    }, COPY_MARK_MS);
    minuteries.current.add(minuterie);
  }, []);

  return { entrees, messageVerification, copie, enter, verify, copy_hash };
}

export type JournalScreenState = ReturnType<typeof useJournalScreen>;
