// The application root: it composes the concerns of the page (start-up, accounts and lock, the
// collaborator's session, team sharing, the owner's screens, navigation, presentation, dialogs),
// each in a hook of its own, and shows the single screen the page is on.
import { useEffect, useMemo, useRef, useState } from 'react';
import { MODULES } from '../catalogue/catalogue';
import { rights_for_role } from '../storage/accounts';
import { app_database, type FoyoraDatabase } from '../storage/db';
import { default_structure_settings, type StructureSettings } from '../storage/settings';
import { may_leave_collaborator_mode } from '../team/client';
import { usePostUpdate } from '../updates/use_post_update';
import { useUpdateReminder } from '../updates/use_update_reminder';
import { session_is_open } from './current_account';
import { LockScreen } from './LockScreen';
import { SessionResumeScreen } from './member_waiting';
import { MANUAL_LOCK_REASON } from './lock';
import { initial_nav_state, type NavState } from './navigation';
import { PlainHeader } from './PlainHeader';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { useOwnerScreens } from './screens/owner_screens';
import { useTrainingMode } from './screens/use_training_mode';
import { lock_actions, useAccounts, useInactivity } from './use_accounts_and_lock';
import { useCollaboratorMode, useCollaboratorSession } from './use_collaborator_session';
import { useDisplay } from './use_display';
import { useFormKeptAcrossLock } from './use_form_kept_across_lock';
import { useNavigation } from './use_navigation';
import { useRecordCounts } from './use_record_counts';
import { root_dialogs } from './root_dialogs';
import type { RootShared } from './root_shared';
import { LOADING_LINE, SessionView, preload_session_parts } from './session_parts';
import { preloadable } from '../ui/preloadable';
import { useStartUp } from './use_start_up';
import { useTeamSharing } from './use_team_sharing';

// A collaborator's join screen loads on its first showing: the owner's device never needs it.
const JoinTeamScreen = preloadable(() => import('../team/JoinTeamScreen').then((m) => m.JoinTeamScreen), LOADING_LINE);
// The first-run wizard is shown once per device: later starts never fetch it.
const SetupWizard = preloadable(() => import('./SetupWizard').then((m) => m.SetupWizard), LOADING_LINE);

export function AppRoot({ db = app_database() }: { db?: FoyoraDatabase }) {
  // ---- The state every concern shares ----
  const mode = useCollaboratorMode();
  const { collaborateur } = mode;
  const comptes = useAccounts();
  const { compte, verrouille } = comptes;
  const [structure, setStructure] = useState<StructureSettings>(default_structure_settings);
  const [nav, setNav] = useState<NavState>(() => initial_nav_state(MODULES[0].id));

  // ---- Team sharing and the counts it refreshes ----
  const recount_ref = useRef<() => void>(() => undefined);
  const partage = useTeamSharing({ db, compte, comptes: comptes.comptes, collaborateur, structure, setComptes: comptes.setComptes, onRecordsChanged: () => recount_ref.current(), saisieEnCours: nav.formulaireModifie });
  const { collabEtat } = partage;
  const tablesCollaborateur = collabEtat.tables;
  const { compteurs, setCompteurs, recount_records } = useRecordCounts(db, collaborateur, tablesCollaborateur);
  recount_ref.current = () => void recount_records();

  // ---- Start-up and presentation ----
  const racine: RootShared = { db, mode, comptes, partage, setStructure, setNav, setCompteurs };
  const { pret, donneesLues } = useStartUp(racine);
  // What is drawn once a user is in loads while the first screen waits for its input.
  useEffect(() => void preload_session_parts(), []);
  const affichage = useDisplay(compte?.id, verrouille, `${pret}:${verrouille}:${nav.ecran}`);

  const sessionOuverte = session_is_open(compte, collaborateur, collabEtat.jeton, verrouille);
  const { modeFormation, start_training, end_training } = useTrainingMode(sessionOuverte && compte ? compte.id : null);
  const formulaireGarde = useFormKeptAcrossLock(compte);
  const [rappelMiseAJour, acquitterRappelMiseAJour] = useUpdateReminder(collaborateur);
  const miseAJourInstallee = usePostUpdate();
  const droits = useMemo(() => rights_for_role(compte?.role), [compte?.role]);
  const acces = useMemo(() => ({ droits, collaborateur }), [droits, collaborateur]);

  // ---- The owner's screens and the dialogs over every screen ----
  const proprietaire = useOwnerScreens({
    db,
    compte,
    droits,
    collaborateur,
    enLigne: collabEtat.enLigne,
    enAttente: collabEtat.enAttente,
    telephone: affichage.telephone,
    structure,
    setStructure,
    compteurs,
    recount_records,
    tablesCollaborateur,
    formPrefs: affichage.formPrefs,
    setFormPrefs: affichage.setFormPrefs,
    rappelMiseAJour,
    onParametresEnregistres: partage.run_owner_sync,
  });
  const { close_dialogs, couches } = root_dialogs(proprietaire, partage);

  // ---- Accounts, lock and the collaborator's session ----
  const verrou = lock_actions(racine, { formulaireGarde, close_dialogs });
  const session = useCollaboratorSession(racine, close_dialogs);
  useInactivity(sessionOuverte, collaborateur, comptes, (fin) => (fin.deconnexion ? session.leave_team_session(fin.message) : verrou.lock_owner(fin.motif, false)));
  // A member's sign-out from the header is hers, as the banner's « Déconnexion » is.
  const lock_or_leave_session = () => (collaborateur ? session.sign_out() : verrou.lock_owner(MANUAL_LOCK_REASON, true));

  // ---- Navigation ----
  const { navigate, aller, ouvrirModule } = useNavigation({
    db,
    nav,
    setNav,
    acces,
    setComptes: comptes.setComptes,
    recount_records,
    entrerEcranProprietaire: proprietaire.enter,
    couches,
  });

  // ---- What the page shows ----
  const chargement = LOADING_LINE;
  if (!pret) return chargement;

  if (collaborateur && !collabEtat.jeton && collabEtat.reprise) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        {/* Its own boundary: even without its code the page says why, and goes on waiting for the owner. */}
        <ScreenErrorBoundary>
          <SessionResumeScreen onReessayer={session.resume_held_session} onAutreConnexion={() => partage.collab.stop_waiting()} />
        </ScreenErrorBoundary>
      </div>
    );
  }

  if (collaborateur && !collabEtat.jeton) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <JoinTeamScreen
          structureNom={mode.detection.structure_nom}
          inviteParam={mode.detection.inviteParam}
          messageInitial={collabEtat.message}
          messageInfo={collabEtat.messageInfo}
          onConnecteWifi={session.open_team_session}
          onQuitterModeSecondaire={may_leave_collaborator_mode() ? () => void session.leave_collaborator_mode() : undefined}
        />
      </div>
    );
  }

  if (!compte) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <SetupWizard onTerminer={verrou.create_owner_account} onRejoindreEquipe={session.enter_collaborator_mode} />
      </div>
    );
  }

  if (verrouille && !collaborateur) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <LockScreen comptes={comptes.comptes} raisonVerrouillage={comptes.raison} onConnecte={verrou.unlock_session} onRejoindreEquipe={session.enter_collaborator_mode} />
      </div>
    );
  }

  if (!donneesLues) return chargement;

  return (
    <SessionView
      db={db}
      compte={compte}
      comptes={comptes.comptes}
      droits={droits}
      acces={acces}
      collaborateur={collaborateur}
      nav={nav}
      setNav={setNav}
      structure={structure}
      affichage={affichage}
      formation={{ modeFormation, start_training, end_training }}
      misesAJour={{ rappel: rappelMiseAJour, acquitter: acquitterRappelMiseAJour, installee: miseAJourInstallee }}
      partage={partage}
      proprietaire={proprietaire}
      recount_records={recount_records}
      deplacements={{ navigate, aller, ouvrirModule }}
      verrouiller={lock_or_leave_session}
      deconnecter={session.sign_out}
    />
  );
}
