// A member's device: collaborator mode (entered from the wizard or the lock, left back to them),
// the team session opened from the join screen or found again once the owner answers, its end,
// and the account and settings that follow every snapshot read.
import { useCallback, useEffect, useState } from 'react';
import { received_structure } from '../storage/pictures';
import { set_collaborator_flag, team_logout, type CollaboratorDetection, type TeamSessionAnswer } from '../team/client';
import { sync_periods } from '../team/sync_periods';
import { forget_signed_out, remember_signed_out } from '../team/way_back';
import { account_after_collaborator_mode, set_session_uid } from './current_account';
import { DEFAULT_LOCK_REASON } from './lock';
import { reset_for_account_change, type NavState } from './navigation';
import type { RootShared } from './root_shared';

/**
 * A member's form goes with her session (nothing keeps it, unlike the owner's across a lock): no
 * unsaved input of hers holds the next session's conflicts back.
 */
const left_session = (n: NavState): NavState => ({ ...reset_for_account_change(n), formulaireModifie: false });

/** Whether this device is a member's, and what the start read about it (the invitation in its address). */
export function useCollaboratorMode() {
  const [collaborateur, setCollaborateur] = useState(false);
  const [detection, setDetection] = useState<CollaboratorDetection>({ estSecondaire: false });
  return { collaborateur, setCollaborateur, detection, setDetection };
}

export type CollaboratorMode = ReturnType<typeof useCollaboratorMode>;

/** `close_dialogs` closes every dialog: nothing opened under one account stays open for the next. */
export function useCollaboratorSession({ db, mode, comptes, partage, setStructure, setNav }: RootShared, close_dialogs: () => void) {
  const { collaborateur, setCollaborateur, setDetection } = mode;
  const { setCompte, setComptes, show_lock, derniereActivite } = comptes;
  const { collab, collabEtat, setMessageCollaborateur } = partage;
  const jeton = collabEtat.jeton;

  // The member's account and settings follow every snapshot read.
  useEffect(() => {
    if (!collaborateur) return;
    setCompte(collabEtat.compte);
    if (collabEtat.structure) setStructure(collabEtat.structure);
  }, [collaborateur, collabEtat.compte, collabEtat.structure, setCompte, setStructure]);

  /**
   * Opens the session the device holds once the owner answers; resolves to true once open. Its
   * member starts afresh: the time spent waiting is no inactivity of theirs. (Nothing moved the
   * page meanwhile: it opens on the dashboard, as it started.)
   */
  const resume_held_session = useCallback(async () => {
    const ouverte = await collab.resume_session();
    if (ouverte) derniereActivite.current = Date.now();
    return ouverte;
  }, [collab, derniereActivite]);

  // While the owner's PC does not answer, the held session is tried again at the member's tick.
  const attendProprietaire = collaborateur && !jeton && collabEtat.reprise;
  useEffect(() => {
    if (!attendProprietaire) return;
    const t = setInterval(() => void resume_held_session(), sync_periods().collaboratorTickMs);
    return () => clearInterval(t);
  }, [attendProprietaire, resume_held_session]);

  // The actions are plain functions of this render's state: what calls them never keeps them.
  const leave_team_session = (message: string) => {
    remember_signed_out(collab.state.compte);
    void team_logout(jeton);
    collab.end_session(message);
    setCompte(null);
    close_dialogs();
    setNav(left_session);
  };

  /**
   * The banner's "Déconnexion": the server forgets the session, the join screen shows and offers
   * this member the way back.
   */
  const sign_out = () => {
    remember_signed_out(collab.state.compte);
    close_dialogs();
    setCompte(null);
    setNav(left_session);
    void collab.logout();
  };

  const enter_collaborator_mode = () => {
    set_collaborator_flag(true);
    setCollaborateur(true);
    setDetection({ estSecondaire: true });
    setMessageCollaborateur('');
  };

  const leave_collaborator_mode = async () => {
    set_collaborator_flag(false);
    forget_signed_out();
    // The device may already hold accounts: it then goes back to their lock, never to the wizard.
    // They are read before collaborator mode ends, so the wizard never shows in between.
    const lus = await db.comptes.toArray();
    collab.end_session('');
    setCollaborateur(false);
    setComptes(lus);
    if (lus.length > 0) {
      setCompte((c) => account_after_collaborator_mode(c, lus));
      set_session_uid(null);
      close_dialogs();
      setNav((n) => reset_for_account_change(n));
      show_lock(DEFAULT_LOCK_REASON);
    }
  };

  const open_team_session = (reponse: TeamSessionAnswer) => {
    if (!reponse.token || !reponse.compte) return;
    forget_signed_out();
    collab.open_session(reponse, reponse.token);
    setCompte(reponse.compte);
    setStructure(received_structure(reponse.structure ?? {}));
    derniereActivite.current = Date.now();
    setNav((n) => ({ ...reset_for_account_change(n), ecran: 'accueil' }));
    void collab.collaborator_pull();
  };

  return { leave_team_session, sign_out, enter_collaborator_mode, leave_collaborator_mode, open_team_session, resume_held_session };
}
