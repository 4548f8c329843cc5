// What the root's concerns (start-up, lock, the collaborator's session) share: the database, the
// device's mode, the accounts, team sharing, and the setters of the settings, the place and the counts.
import type { Dispatch, SetStateAction } from 'react';
import type { FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import type { NavState } from './navigation';
import type { RecordCounts } from './record_counts';
import type { Accounts } from './use_accounts_and_lock';
import type { CollaboratorMode } from './use_collaborator_session';
import type { TeamSharing } from './use_team_sharing';

export interface RootShared {
  db: FoyoraDatabase;
  mode: CollaboratorMode;
  comptes: Accounts;
  partage: TeamSharing;
  setStructure: Dispatch<SetStateAction<StructureSettings>>;
  setNav: Dispatch<SetStateAction<NavState>>;
  setCompteurs: (c: RecordCounts) => void;
}
