// The owner's screens (dashboard, settings, journal, about) with their dialogs, gathered so the
// root only passes its shared state in and mounts what comes out.
import { Suspense, lazy, useCallback, type ReactNode } from 'react';
import type { Account, RoleRights } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import type { StructureSettings } from '../../storage/settings';
import type { FormDisplayPrefs } from '../display_prefs';
import type { ScreenId } from '../navigation';
import type { RecordCounts } from '../record_counts';
import { Dashboard } from './Dashboard';
import { load_examples_for } from './dashboard';
import { useBackupDialog } from './use_backup_dialog';
import { useJournalScreen } from './use_journal_screen';
import { useReports } from './use_reports';
import { useSettings } from './use_settings';

// The viewer and the PDF engine load with the first report.
const ReportViewer = lazy(() => import('../../documents/ReportViewer'));
// The other owner screens load on their first visit, so the first screen's script stays small.
const SettingsScreen = lazy(() => import('./SettingsScreen').then((m) => ({ default: m.SettingsScreen })));
const JournalScreen = lazy(() => import('./JournalScreen').then((m) => ({ default: m.JournalScreen })));
const AboutScreen = lazy(() => import('./AboutScreen').then((m) => ({ default: m.AboutScreen })));
// The backup's passphrase sheet opens from the settings screen: it loads with its first opening.
const BackupDialog = lazy(() => import('./BackupDialog').then((m) => ({ default: m.BackupDialog })));

export interface OwnerScreensContext {
  db: FoyoraDatabase;
  compte: Account | null;
  droits: RoleRights;
  collaborateur: boolean;
  enLigne: boolean;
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

  const render = (ecran: ScreenId, moves: OwnerMoves): ReactNode | undefined => {
    if (ecran === 'accueil' && compte) {
      return (
        <Dashboard
          structure={structure}
          compte={compte}
          droits={ctx.droits}
          collaborateur={collaborateur}
          enLigne={ctx.enLigne}
          telephone={ctx.telephone}
          compteurs={ctx.compteurs}
          carteMiseAJour={moves.carteMiseAJour}
          onChargerExemples={() => void load_examples_for(db, compte, collaborateur).then((n) => (n === null ? undefined : recount_records()), () => undefined)}
          onRapportSynthese={() => void rapports.open_synthesis_report()}
          onGuide={() => moves.aller('aide')}
          onOuvrirModule={moves.ouvrirModule}
        />
      );
    }
    if (ecran === 'parametres') {
      return (
        <Suspense fallback={null}>
        <SettingsScreen
          etat={reglages}
          sauvegarde={sauvegarde}
          structure={structure}
          modifierStructure={setStructure}
          formPrefs={ctx.formPrefs}
          telephone={ctx.telephone}
          rappelMiseAJour={ctx.rappelMiseAJour}
          onOuvrirMisesAJour={() => moves.aller('mises_a_jour')}
        />
        </Suspense>
      );
    }
    if (ecran === 'journal') {
      return (
        <Suspense fallback={null}>
        <JournalScreen
          etat={journal}
          telephone={ctx.telephone}
          onDocument={(direct) => rapports.open_audit_journal_document(journal.entrees, journal.messageVerification, direct)}
        />
        </Suspense>
      );
    }
    if (ecran === 'apropos') return <Suspense fallback={null}><AboutScreen onOuvrirMisesAJour={collaborateur ? undefined : () => moves.aller('mises_a_jour')} /></Suspense>;
    return undefined;
  };

  const dialogs = (): ReactNode => (
    <>
      {sauvegarde.etat && (
        <Suspense fallback={null}>
          <BackupDialog etat={sauvegarde.etat} controles={sauvegarde} />
        </Suspense>
      )}
      {rapports.apercu && (
        <Suspense fallback={null}>
          <ReportViewer
            apercu={rapports.apercu}
            statut={rapports.message}
            onStatut={rapports.setMessage}
            onOrientation={rapports.setOrientation}
            onFermer={rapports.close}
          />
        </Suspense>
      )}
    </>
  );

  return { enter, render, dialogs, sauvegarde, rapports, reglages, journal };
}

export type OwnerScreens = ReturnType<typeof useOwnerScreens>;
