// Draws the owner's screens and dialogs from the state the root holds for them (owner_screens).
// It comes with the chunk of what is drawn once a user is in, so the first screen never carries it.
import type { ReactNode } from 'react';
import { preloadable } from '../../ui/preloadable';
import type { ScreenId } from '../navigation';
import { Dashboard } from './Dashboard';
import { load_examples_for } from './dashboard';
import type { OwnerMoves, OwnerScreens } from './owner_screens';

// The viewer and the PDF engine load with the first report.
const ReportViewer = preloadable(() => import('../../documents/ReportViewer').then((m) => m.default));
// The other owner screens load on their first visit.
const SettingsScreen = preloadable(() => import('./SettingsScreen').then((m) => m.SettingsScreen));
const JournalScreen = preloadable(() => import('./JournalScreen').then((m) => m.JournalScreen));
const AboutScreen = preloadable(() => import('./AboutScreen').then((m) => m.AboutScreen));
// The backup's passphrase sheet opens from the settings screen: it loads with its first opening.
const BackupDialog = preloadable(() => import('./BackupDialog').then((m) => m.BackupDialog));

/** The about screen is one a member reaches too: its code is fetched ahead for a phone. */
export const preload_about_screen = (): Promise<void> => AboutScreen.preload();

/** The owner's screen for the given screen identifier, or undefined when it is none of theirs. */
export function owner_screen(owner: OwnerScreens, ecran: ScreenId, moves: OwnerMoves): ReactNode | undefined {
  const { ctx, reglages, sauvegarde, journal, rapports } = owner;
  const { db, compte, collaborateur, structure, setStructure, recount_records } = ctx;
  if (ecran === 'accueil' && compte) {
    return (
      <Dashboard
        structure={structure}
        compte={compte}
        droits={ctx.droits}
        collaborateur={collaborateur}
        enLigne={ctx.enLigne}
        enAttente={ctx.enAttente}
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
    );
  }
  if (ecran === 'journal') {
    return (
      <JournalScreen
        etat={journal}
        telephone={ctx.telephone}
        onDocument={(direct) => rapports.open_audit_journal_document(journal.entrees, journal.messageVerification, direct)}
      />
    );
  }
  if (ecran === 'apropos') return <AboutScreen onOuvrirMisesAJour={collaborateur ? undefined : () => moves.aller('mises_a_jour')} />;
  return undefined;
}

/** The owner's dialogs: the backup's passphrase sheet and the report viewer. */
export function OwnerDialogs({ owner }: { owner: OwnerScreens }): ReactNode {
  const { sauvegarde, rapports } = owner;
  return (
    <>
      {sauvegarde.etat && <BackupDialog etat={sauvegarde.etat} controles={sauvegarde} />}
      {rapports.apercu && (
        <ReportViewer
          apercu={rapports.apercu}
          statut={rapports.message}
          onStatut={rapports.setMessage}
          onOrientation={rapports.setOrientation}
          onFermer={rapports.close}
        />
      )}
    </>
  );
}
