// The dialogs over every screen: the owner's backup and report dialogs, the unsaved-form question
// of a guarded move, and the sync conflicts.
import { useMemo, type ReactNode } from 'react';
import type { Account } from '../storage/accounts';
import { stored_kept_message } from '../team/owner_choices';
import { device_namer } from '../team/member_names';
import { phone_author_namer, phone_device_namer } from '../team/phone_device_names';
import type { OwnerScreens } from './screens/owner_screens';
import { OwnerDialogs } from './screens/owner_screen_views';
import { preloadable } from '../ui/preloadable';
import type { TeamSharing } from './use_team_sharing';

// These two load when first shown (fetched ahead on a member's phone).
const SyncConflictDialog = preloadable(() => import('../team/SyncConflictDialog').then((m) => m.SyncConflictDialog));
const UnsavedDialog = preloadable(() => import('./UnsavedDialog').then((m) => m.UnsavedDialog));

export const preload_root_dialogs = (): Promise<unknown> => Promise.all([SyncConflictDialog.preload(), UnsavedDialog.preload()]);

export interface RootDialogsProps {
  proprietaire: OwnerScreens;
  partage: TeamSharing;
  /** The device's accounts, which name the device of each version and deletion. */
  comptes: readonly Account[];
  collaborateur: boolean;
  /** A guarded move waits for the unsaved-form question: stay, or leave the form. */
  deplacementEnAttente: boolean;
  rester: () => void;
  quitter: () => void;
}

export function RootDialogs({ proprietaire, partage, comptes, collaborateur, deplacementEnAttente, rester, quitter }: RootDialogsProps): ReactNode {
  const { vueConflits, conflits, questionEnregistrement: question } = partage;
  const membres = partage.collabEtat.membres;
  // Each version is named by the device of the account that wrote it, on the owner's PC and on a phone alike.
  const appareil = useMemo(() => (collaborateur ? phone_device_namer(membres) : device_namer(comptes)), [collaborateur, comptes, membres]);
  // On a phone each column is also headed by its author: the owner, or a member by name.
  const auteur = useMemo(() => (collaborateur ? phone_author_namer(membres) : undefined), [collaborateur, membres]);
  return (
    <>
      <OwnerDialogs owner={proprietaire} />
      {deplacementEnAttente ? <UnsavedDialog rester={rester} quitter={quitter} /> : null}
      {/* Drawn only while open, so that it takes the focus when it opens and gives it back when it closes. */}
      {question ? (
        <SyncConflictDialog
          conflits={[question.conflit]}
          cote="proprietaire"
          appareil={appareil}
          resoudre={async (_c, choix) =>
            question.repondre(choix === 'local' ? { choix: 'saisie' } : { choix: 'stocke', message: stored_kept_message(question.conflit, appareil ?? device_namer(comptes)) })
          }
          reporter={() => question.repondre({ choix: 'reporter' })}
        />
      ) : (
        vueConflits.ouvert &&
        vueConflits.items.length > 0 && (
          <SyncConflictDialog
            conflits={vueConflits.items}
            cote={collaborateur ? 'collaborateur' : 'proprietaire'}
            appareil={appareil}
            auteur={auteur}
            resoudre={partage.resolve_conflict}
            reporter={() => conflits.reporter()}
          />
        )
      )}
    </>
  );
}
