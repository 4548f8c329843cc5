// The root's team sharing: the server's state and the invitations, the sync ticks and the team
// administration under them, and the conflict dialog's choice (TeamBanner tells of them).
import { useCallback, useMemo, useRef, useState } from 'react';
import { default_team_server_status, type TeamServerStatus } from '../bridge/team';
import type { Account } from '../storage/accounts';
import type { FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import type { ConflictChoice, SyncConflict } from '../team/conflicts';
import type { Invitation } from '../team/invitations';
import { useTeamAdmin } from '../team/use_team_admin';
import { useSaveConflict } from '../team/use_save_conflict';
import { useTeamSync } from '../team/use_team_sync';
import { conflict_resolved_event, invitation_prefix } from './team_sharing';

export interface TeamSharingInputs {
  db: FoyoraDatabase;
  compte: Account | null;
  /** The accounts as last read, shown on the team screen. */
  comptes: readonly Account[];
  collaborateur: boolean;
  structure: StructureSettings;
  setComptes: (comptes: Account[]) => void;
  /** Records changed through the team (a member's change, a package, a settled conflict). */
  onRecordsChanged: () => void;
  /** The owner has a form with unsaved input open: no conflict dialog opens over it unasked. */
  saisieEnCours: boolean;
}

export function useTeamSharing(inputs: TeamSharingInputs) {
  const { db, compte, collaborateur, structure, setComptes } = inputs;
  const latest = useRef(inputs);
  latest.current = inputs;
  const [statut, setStatut] = useState<TeamServerStatus>(() => ({ ...default_team_server_status, sessions: [], demandes: [] }));
  const [invitations, setInvitations] = useState<unknown[]>([]);
  // The invitation form's phone prefix follows the settings' country whenever the settings change.
  const prefixe = useMemo(() => invitation_prefix(structure), [structure]);

  // Grows each time the team's changes were written into the local tables: the owner's open
  // module view reads its rows again, as a member's follows its snapshot.
  const [revisionDonnees, setRevisionDonnees] = useState(0);
  const records_changed = () => {
    setRevisionDonnees((n) => n + 1);
    latest.current.onRecordsChanged();
  };

  const refused_change_ref = useRef<(message: string) => void>(() => undefined);
  const equipe = useTeamSync({
    db,
    collaborateur,
    structure,
    invitations,
    statut,
    setStatut,
    setInvitations: (l: Invitation[]) => setInvitations(l),
    setComptes,
    utilisateur: compte?.identifiant ?? '',
    onRecordsChanged: records_changed,
    onChangeRefused: (message) => refused_change_ref.current(message),
    saisieEnCours: inputs.saisieEnCours,
  });
  const enregistrement = useSaveConflict(db);
  const admin = useTeamAdmin({
    db,
    compte,
    comptes: inputs.comptes,
    collaborateur,
    statut,
    setStatut,
    invitations,
    setInvitations,
    setComptes,
    owner: equipe.owner,
    prefixe,
    conflits: equipe.conflits,
    onRecordsChanged: () => {
      records_changed();
      equipe.run_owner_sync();
    },
  });
  refused_change_ref.current = admin.setMessage;

  const { collab, resolve_conflict: resolve_team_conflict } = equipe;
  const { setMessage: setTeamMessage } = admin;
  const resolve_conflict = useCallback(
    async (c: SyncConflict, choix: ConflictChoice) => {
      const message = await resolve_team_conflict(c, choix);
      if (message === null) return;
      if (!collaborateur) setTeamMessage(message);
      window.dispatchEvent(conflict_resolved_event(c, message));
    },
    [resolve_team_conflict, setTeamMessage, collaborateur],
  );

  /** The join screen's message: a text ends the member's session with it, an empty text clears it. */
  const setMessageCollaborateur = useCallback((m: string) => (m ? collab.end_session(m) : collab.clear_message()), [collab]);

  return { ...equipe, ...enregistrement, admin, statut, setStatut, setInvitations, resolve_conflict, setMessageCollaborateur, revisionDonnees };
}

export type TeamSharing = ReturnType<typeof useTeamSharing>;
