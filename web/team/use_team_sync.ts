// The root's team-sharing state and timers, kept out of the root component.
//
// useTeamSync(inputs) returns:
// - conflits: the ConflictList of the page, and `vueConflits` (its items and whether the dialog
//   shows them) for rendering; `open_owner_conflicts()` reads the owner's stored conflicts and
//   offers them (start and unlock of the owner's device);
// - collab: the page's CollaboratorSync, and `collabEtat` (its current state);
// - owner: the page's owner sync (OwnerSyncHandle, its code fetched once sharing needs it); `run_owner_sync()` starts a run at once (after a local record
//   change, a settings save, a join decision or a member change) when sharing is active.
// - mutation_hook: the module views' `onMutationExterne` in collaborator mode, else undefined.
// - resolve_conflict(conflict, choice): carries out the conflict dialog's choice and resolves to
//   the message line that says what was done, or to null when the conflict changed since the
//   dialog showed it (the list then holds it as it stands, to be chosen again); it rejects,
//   leaving the conflict first in the list, when the choice cannot be carried out.
// It runs the owner's 2-second tick and the collaborator's 4-second tick.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { has_native_layer } from '../bridge/platform';
import { type TeamServerStatus } from '../bridge/team';
import type { Account } from '../storage/accounts';
import type { FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import { STORAGE_KEYS } from './client';
import { COLLABORATOR_CONFLICTS_KEY, owner_conflict_store } from './conflict_store';
import { ConflictList, type ConflictChoice, type SyncConflict } from './conflicts';
import { after_focus_returns, on_turn_given_back, turn_taken } from '../ui/dialog_turn';
import type { Invitation } from './invitations';
import { CollaboratorSync } from './sync_collaborator';
import { OwnerSyncHandle } from './owner_sync_handle';
import { sync_periods } from './sync_periods';

export interface TeamSyncInputs {
  db: FoyoraDatabase;
  collaborateur: boolean;
  structure: StructureSettings;
  invitations: readonly unknown[];
  statut: TeamServerStatus;
  setStatut: (f: (s: TeamServerStatus) => TeamServerStatus) => void;
  setInvitations: (liste: Invitation[]) => void;
  setComptes: (comptes: Account[]) => void;
  /** The current account's identifier, for the journal. */
  utilisateur: string;
  /** The record counts and open lists need refreshing. */
  onRecordsChanged: () => void;
  /** A member's change was refused by the record rules: the owner's message line tells it. */
  onChangeRefused?: (message: string) => void;
  /** A form with unsaved input is open: conflicts that arrive wait in the banner. */
  saisieEnCours?: boolean;
}

export function useTeamSync(inputs: TeamSyncInputs) {
  const latest = useRef(inputs);
  latest.current = inputs;

  const [conflits] = useState(() => {
    const liste = new ConflictList();
    liste.hold_while(() => latest.current.saisieEnCours === true);
    liste.wait_turn(turn_taken);
    return liste;
  });
  // A conflict that came while another dialog was open, a save ran or a form held unsaved input
  // opens once they are over.
  useEffect(() => on_turn_given_back(() => conflits.turn_free()), [conflits]);
  const saisie = inputs.saisieEnCours === true;
  useEffect(() => {
    if (!saisie) after_focus_returns(() => conflits.turn_free());
  }, [conflits, saisie]);
  const [collab] = useState(() => new CollaboratorSync(conflits));
  const [owner] = useState(
    () =>
      new OwnerSyncHandle({
        db: inputs.db,
        conflits,
        status: () => latest.current.statut,
        shown: () => ({ structure: latest.current.structure, invitations: latest.current.invitations }),
        on_status: (patch) => latest.current.setStatut((s) => ({ ...s, ...patch })),
        on_accounts: (c) => latest.current.setComptes(c),
        on_invitations: (l) => latest.current.setInvitations(l),
        on_records_changed: () => latest.current.onRecordsChanged(),
        on_refused: (message) => latest.current.onChangeRefused?.(message),
      }),
  );

  const vueConflits = useSyncExternalStore(
    useCallback((l: () => void) => conflits.subscribe(l), [conflits]),
    () => conflits.view,
  );
  const collabEtat = useSyncExternalStore(
    useCallback((l: () => void) => collab.subscribe(l), [collab]),
    () => collab.state,
  );

  const { collaborateur, statut, structure, invitations } = inputs;
  const partageActif = statut.actif === true;

  // The owner's tick, restarted when the mode, the sharing state, the settings or the invitations change.
  useEffect(() => {
    if (collaborateur || !partageActif || !has_native_layer()) return;
    owner.preload();
    const t = setInterval(() => void owner.owner_pull_and_push(), sync_periods().ownerTickMs);
    return () => clearInterval(t);
  }, [owner, collaborateur, partageActif, structure, invitations]);

  // The collaborator's tick, restarted when the mode, the token or the account change.
  const jeton = collabEtat.jeton;
  const compteId = collabEtat.compte?.id;
  useEffect(() => {
    if (!collaborateur || !jeton || !compteId) return;
    const t = setInterval(() => void collab.tick(), sync_periods().collaboratorTickMs);
    return () => clearInterval(t);
  }, [collab, collaborateur, jeton, compteId]);

  // Another tab of the same collaborator device wrote the queue or the conflicts.
  useEffect(() => {
    if (!collaborateur) return;
    const ecoute = (e: StorageEvent) => {
      if (e.key === STORAGE_KEYS.queue || e.key === COLLABORATOR_CONFLICTS_KEY) collab.storage_changed();
    };
    window.addEventListener('storage', ecoute);
    return () => window.removeEventListener('storage', ecoute);
  }, [collab, collaborateur]);

  const run_owner_sync = useCallback(() => {
    if (!latest.current.collaborateur && latest.current.statut.actif) void owner.owner_pull_and_push();
  }, [owner]);

  const resolve_conflict = useCallback(
    async (c: SyncConflict, choice: ConflictChoice): Promise<string | null> => {
      // A collaborator's device never writes its own module tables: only the owner settles it.
      if (latest.current.collaborateur) return collab.resolve_wifi_conflict(c, choice);
      // Fetched with the first choice: the first screen's script does not carry it.
      const { resolve_owner_conflict, resolved_message } = await import('./owner_choices');
      const fait = await resolve_owner_conflict(latest.current.db, c, choice, latest.current.utilisateur);
      if (fait.etat === 'a_revoir') {
        // What the dialog showed changed meanwhile: it shows the conflict as it now stands and asks again.
        conflits.revise(fait.conflit);
        return null;
      }
      conflits.forget(c);
      latest.current.onRecordsChanged();
      run_owner_sync();
      return resolved_message(fait.resolution);
    },
    [collab, conflits, run_owner_sync],
  );

  const open_owner_conflicts = useCallback(() => void conflits.attach(owner_conflict_store(latest.current.db)), [conflits]);

  const mutation_hook = useMemo(() => (collaborateur ? collab.push_collaborator_mutation : undefined), [collab, collaborateur]);

  return { conflits, vueConflits, open_owner_conflicts, collab, collabEtat, owner, run_owner_sync, resolve_conflict, mutation_hook };
}
