// The dashboard's record counts: read from the local tables on the owner's device, from the last
// snapshot on a member's, which they follow.
import { useCallback, useEffect, useState } from 'react';
import type { FoyoraDatabase } from '../storage/db';
import { count_local_records, count_records_in_tables, type RecordCounts } from './record_counts';

export function useRecordCounts(db: FoyoraDatabase, collaborateur: boolean, tablesCollaborateur: Readonly<Record<string, readonly unknown[] | undefined>>) {
  const [compteurs, setCompteurs] = useState<RecordCounts>({});

  const recount_records = useCallback(async () => {
    if (collaborateur) setCompteurs(count_records_in_tables(tablesCollaborateur));
    else setCompteurs(await count_local_records(db));
  }, [collaborateur, tablesCollaborateur, db]);

  useEffect(() => {
    if (collaborateur) setCompteurs(count_records_in_tables(tablesCollaborateur));
  }, [collaborateur, tablesCollaborateur]);

  return { compteurs, setCompteurs, recount_records };
}
