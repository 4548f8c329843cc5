// The state of the owner's screens (dashboard, settings, journal, about) and of their dialogs, held
// by the root so that it outlives them; owner_screen_views draws them.
import { useCallback, type ReactNode } from 'react';
import type { Account, RoleRights } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import type { StructureSettings } from '../../storage/settings';
import type { FormDisplayPrefs } from '../display_prefs';
import type { ScreenId } from '../navigation';
import type { RecordCounts } from '../record_counts';
import { useBackupDialog } from './use_backup_dialog';
import { useJournalScreen } from './use_journal_screen';
import { useReports } from './use_reports';
import { useSettings } from './use_settings';

export interface OwnerScreensContext {
  db: FoyoraDatabase;
  compte: Account | null;
  droits: RoleRights;
  collaborateur: boolean;
  enLigne: boolean;
  enAttente: number;
  telephone: boolean;
  structure: StructureSettings;
  setStructure: (s: StructureSettings) => void;
  compteurs: RecordCounts;
  recount_records: () => Promise<void>;
  tablesCollaborateur: Record<string, unknown[]>;
  formPrefs: FormDisplayPrefs;
  setFormPrefs: (p: FormDisplayPrefs) => void;
  rappelMiseAJour: boolean;
  /** The settings were stored: the team's synchronisation runs at once while sharing is on. */
  onParametresEnregistres?: () => void;
}

export interface OwnerMoves {
  aller: (ecran: ScreenId) => void;
  ouvrirModule: (id: string) => void;
  /** The dashboard's card about a newly installed version. */
  carteMiseAJour?: ReactNode;
}

export function useOwnerScreens(ctx: OwnerScreensContext) {
  const { db, compte, collaborateur, structure, setStructure, recount_records } = ctx;
  const reglages = useSettings({
    db,
    compte,
    collaborateur,
    structure,
    setStructure,
    setFormPrefs: ctx.setFormPrefs,
    recount_records,
    onEnregistre: ctx.onParametresEnregistres,
  });
  const sauvegarde = useBackupDialog({ db, compte, collaborateur, structure, setStructure, setMessage: reglages.setMessage, recount_records });
  const journal = useJournalScreen(db);
  const rapports = useReports({ db, collaborateur, tablesCollaborateur: ctx.tablesCollaborateur, structure });

  const { enter: entrerParametres } = reglages;
  const { enter: entrerJournal } = journal;
  const enter = useCallback(
    (ecran: ScreenId) => {
      if (ecran === 'parametres') entrerParametres();
      if (ecran === 'journal') entrerJournal();
    },
    [entrerParametres, entrerJournal],
  );

  return { ctx, enter, sauvegarde, rapports, reglages, journal };
}

export type OwnerScreens = ReturnType<typeof useOwnerScreens>;
