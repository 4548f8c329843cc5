// The dialogs over every screen: the owner's backup and report dialogs, the unsaved-form question
// of a guarded move, and the sync conflicts. Closing them all is part of every account change;
// the back action closes them one at a time.
import { Suspense, lazy, type ReactNode } from 'react';
import type { useOwnerScreens } from './screens/owner_screens';
import type { OpenLayers } from './use_navigation';
import type { TeamSharing } from './use_team_sharing';

type OwnerScreens = ReturnType<typeof useOwnerScreens>;

// These two load when first shown, so the first screen's script stays small.
const SyncConflictDialog = lazy(() => import('../team/SyncConflictDialog').then((m) => ({ default: m.SyncConflictDialog })));
const UnsavedDialog = lazy(() => import('./UnsavedDialog').then((m) => ({ default: m.UnsavedDialog })));

/** What the root needs of its dialogs, read from this render's state. */
export function root_dialogs(proprietaire: OwnerScreens, partage: TeamSharing) {
  const { close: fermerRapport, apercu } = proprietaire.rapports;
  const { close: fermerSauvegarde, etat } = proprietaire.sauvegarde;
  const { conflits, vueConflits } = partage;

  /** Closes every dialog: nothing opened under one account stays open for the next. Open conflicts stay stored. */
  const close_dialogs = () => {
    fermerRapport();
    fermerSauvegarde();
    conflits.reporter();
  };

  const couches: OpenLayers = {
    apercuRapport: apercu !== null,
    sauvegarde: etat !== null,
    conflits: vueConflits.ouvert,
    fermerApercuRapport: fermerRapport,
    fermerSauvegarde,
    viderConflits: () => conflits.reporter(),
  };

  return { close_dialogs, couches };
}

export interface RootDialogsProps {
  proprietaire: OwnerScreens;
  partage: TeamSharing;
  collaborateur: boolean;
  /** A guarded move waits for the unsaved-form question: stay, or leave the form. */
  deplacementEnAttente: boolean;
  rester: () => void;
  quitter: () => void;
}

export function RootDialogs({ proprietaire, partage, collaborateur, deplacementEnAttente, rester, quitter }: RootDialogsProps): ReactNode {
  const { vueConflits, conflits } = partage;
  return (
    <>
      {proprietaire.dialogs()}
      {deplacementEnAttente ? (
        <Suspense fallback={null}>
          <UnsavedDialog rester={rester} quitter={quitter} />
        </Suspense>
      ) : null}
      {/* Drawn only while open, so that it takes the focus when it opens and gives it back when it closes. */}
      {vueConflits.ouvert && vueConflits.items.length > 0 && (
        <Suspense fallback={null}>
          <SyncConflictDialog
            conflits={vueConflits.items}
            cote={collaborateur ? 'collaborateur' : 'proprietaire'}
            resoudre={partage.resolve_conflict}
            reporter={() => conflits.reporter()}
          />
        </Suspense>
      )}
    </>
  );
}
