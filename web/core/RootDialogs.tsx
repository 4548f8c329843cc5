// The dialogs over every screen: the owner's backup and report dialogs, the unsaved-form question
// of a guarded move, and the sync conflicts.
import { Suspense, lazy, type ReactNode } from 'react';
import type { OwnerScreens } from './screens/owner_screens';
import { OwnerDialogs } from './screens/owner_screen_views';
import type { TeamSharing } from './use_team_sharing';

// These two load when first shown.
const SyncConflictDialog = lazy(() => import('../team/SyncConflictDialog').then((m) => ({ default: m.SyncConflictDialog })));
const UnsavedDialog = lazy(() => import('./UnsavedDialog').then((m) => ({ default: m.UnsavedDialog })));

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
      <OwnerDialogs owner={proprietaire} />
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
