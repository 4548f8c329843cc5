// The application root: start-up, the single screen the page shows, and the state every screen shares.
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { MODULES } from '../catalogue/catalogue';
import { CONFLICT_RESOLVED_EVENT, type ConflictResolvedDetail } from '../modules/module_view_hooks';
import { rights_for_role, type Account } from '../storage/accounts';
import { APP_CONFIG } from '../storage/app_config';
import { country_by_code } from '../storage/countries';
import { app_database, type FoyoraDatabase } from '../storage/db';
import { default_structure_settings, read_structure_settings, structure_with_defaults, STRUCTURE_SETTINGS_KEY, type StructureSettings } from '../storage/settings';
import {
  detect_collaborator_mode,
  fetch_team_snapshot,
  may_leave_collaborator_mode,
  read_reconnect_credentials,
  read_team_token,
  reconnect_session,
  set_collaborator_flag,
  store_team_token,
  team_logout,
  type CollaboratorDetection,
  type TeamSessionAnswer,
} from '../team/client';
import { CollaboratorBanner } from '../team/CollaboratorBanner';
import type { Invitation } from '../team/invitations';
import { useTeamSync } from '../team/use_team_sync';
import type { ConflictChoice, SyncConflict } from '../team/conflicts';
import { JoinRequestBanner } from '../team/JoinRequestBanner';
import { ConflictBanner } from '../team/ConflictBanner';
import { SyncConflictDialog } from '../team/SyncConflictDialog';
import { may_manage_team } from '../team/team_admin';
import { join_request_rows, useTeamAdmin } from '../team/use_team_admin';
import { apply_form_prefs, apply_phone_class, apply_theme, read_form_prefs, read_theme, type FormDisplayPrefs, type Theme } from './display_prefs';
import { watch_keyboard } from './keyboard';
import {
  BACKGROUND_LOCK_REASON,
  COLLABORATOR_BACKGROUND_MESSAGE,
  COLLABORATOR_IDLE_MESSAGE,
  COLLABORATOR_LOGOUT_MESSAGE,
  COLLABORATOR_IDLE_MS,
  DEFAULT_LOCK_REASON,
  IDLE_CHECK_MS,
  IDLE_LOCK_REASON,
  MANUAL_LOCK_REASON,
  OWNER_IDLE_MS,
  idle_outcome,
} from './lock';
import { LockScreen } from './LockScreen';
import { default_team_server_status, has_native_layer, team_server_status, type TeamServerStatus } from '../bridge';
import {
  back_step,
  confirm_pending_move,
  go_to_screen,
  handle_back,
  initial_nav_state,
  open_module,
  reset_for_account_change,
  type NavMove,
  type NavOutcome,
  type NavState,
  type ScreenId,
} from './navigation';
import { OwnerExistsError, SESSION_UID_KEY, write_owner_account } from './owner_account';
import { PlainHeader } from './PlainHeader';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { count_local_records, count_records_in_tables, type RecordCounts } from './record_counts';
import { current_screen } from './screens';
import { useOwnerScreens } from './screens/owner_screens';
import { SetupWizard } from './SetupWizard';
import { useTrainingMode } from './screens/use_training_mode';
import { Shell } from './Shell';
import { UnsavedDialog } from './UnsavedDialog';
import { useFormKeptAcrossLock } from './use_form_kept_across_lock';
import { PostUpdateCard } from '../updates/PostUpdateCard';
import { post_update_card_props, usePostUpdate } from '../updates/use_post_update';
import { useUpdateReminder } from '../updates/use_update_reminder';

// The team screen loads on its first visit, so the first screen's script stays small.
const TeamScreen = lazy(() => import('../team/TeamScreen').then((m) => ({ default: m.TeamScreen })));
// A collaborator's join screen likewise: the owner's device never needs it.
const JoinTeamScreen = lazy(() => import('../team/JoinTeamScreen').then((m) => ({ default: m.JoinTeamScreen })));

const JOIN_PATH = 'rejoindre-equipe';

function session_uid(): string | null {
  try {
    return sessionStorage.getItem(SESSION_UID_KEY);
  } catch {
    return null;
  }
}

function set_session_uid(id: string | null): void {
  try {
    if (id) sessionStorage.setItem(SESSION_UID_KEY, id);
    else sessionStorage.removeItem(SESSION_UID_KEY);
  } catch {
    // Without session storage every reload asks for the PIN again.
  }
}

const by_id = (comptes: readonly Account[]) => [...comptes].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

const invitation_prefix = (structure: StructureSettings) => `${country_by_code(structure.paysCode).indicatif} `;

/** Resolves once the next frame has been painted, or after 200 ms where no frame comes (a hidden page). */
function after_next_paint(): Promise<void> {
  return new Promise((resolve) => {
    const secours = setTimeout(resolve, 200);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(secours);
        resolve();
      }, 0),
    );
  });
}

function on_join_page(): boolean {
  try {
    return location.pathname.includes(JOIN_PATH);
  } catch {
    return false;
  }
}

export function AppRoot({ db = app_database() }: { db?: FoyoraDatabase }) {
  const [pret, setPret] = useState(false);
  // The start's counts, invitations and server state (owner's device): the shell waits for them.
  const [donneesLues, setDonneesLues] = useState(false);
  const [collaborateur, setCollaborateur] = useState(false);
  const [detection, setDetection] = useState<CollaboratorDetection>({ estSecondaire: false });
  const [compte, setCompte] = useState<Account | null>(null);
  const [comptes, setComptes] = useState<Account[]>([]);
  const [verrouille, setVerrouille] = useState(false);
  const [raison, setRaison] = useState('');
  const [structure, setStructure] = useState<StructureSettings>(default_structure_settings);
  const [nav, setNav] = useState<NavState>(() => initial_nav_state(MODULES[0].id));
  const [telephone, setTelephone] = useState(false);
  const [theme, setTheme] = useState<Theme>(() => read_theme());
  const [formPrefs, setFormPrefs] = useState<FormDisplayPrefs>(() => read_form_prefs());
  const [sidebarRepliee, setSidebarRepliee] = useState(false);
  const [compteurs, setCompteurs] = useState<RecordCounts>({});
  const [statutEquipe, setStatutEquipe] = useState<TeamServerStatus>(() => ({ ...default_team_server_status, sessions: [], demandes: [] }));
  const [invitations, setInvitations] = useState<unknown[]>([]);
  const [prefixeInvitation, setPrefixeInvitation] = useState('+242 ');

  const recount_ref = useRef<() => void>(() => undefined);
  const refused_change_ref = useRef<(message: string) => void>(() => undefined);
  const equipe = useTeamSync({
    db,
    collaborateur,
    structure,
    invitations,
    statut: statutEquipe,
    setStatut: setStatutEquipe,
    setInvitations: (l: Invitation[]) => setInvitations(l),
    setComptes,
    utilisateur: compte?.identifiant ?? '',
    onRecordsChanged: () => recount_ref.current(),
    onChangeRefused: (message) => refused_change_ref.current(message),
  });
  const { collab, collabEtat } = equipe;
  const jeton = collabEtat.jeton;
  const messageCollaborateur = collabEtat.message;
  const tablesCollaborateur = collabEtat.tables;
  const vueConflits = equipe.vueConflits;
  const { open_owner_conflicts } = equipe;
  const { modeFormation, start_training, end_training } = useTrainingMode(
    compte !== null && (collaborateur ? jeton !== '' : !verrouille) ? compte.id : null,
  );
  const setMessageCollaborateur = useCallback((m: string) => (m ? collab.end_session(m) : collab.clear_message()), [collab]);
  const admin = useTeamAdmin({
    db,
    compte,
    collaborateur,
    statut: statutEquipe,
    setStatut: setStatutEquipe,
    invitations,
    setInvitations,
    setComptes,
    owner: equipe.owner,
    prefixe: prefixeInvitation,
    conflits: equipe.conflits,
    onRecordsChanged: () => {
      recount_ref.current();
      equipe.run_owner_sync();
    },
  });
  refused_change_ref.current = admin.setMessage;

  const derniereActivite = useRef(Date.now());
  const cacheeDepuis = useRef<number | null>(null);
  const demarre = useRef(false);

  const formulaireGarde = useFormKeptAcrossLock(compte);
  const [rappelMiseAJour, acquitterRappelMiseAJour] = useUpdateReminder(collaborateur);
  const miseAJourInstallee = usePostUpdate();

  const droits = useMemo(() => rights_for_role(compte?.role), [compte?.role]);
  const acces = useMemo(() => ({ droits, collaborateur }), [droits, collaborateur]);

  const recount_records = useCallback(async () => {
    if (collaborateur) setCompteurs(count_records_in_tables(tablesCollaborateur));
    else setCompteurs(await count_local_records(db));
  }, [collaborateur, tablesCollaborateur, db]);
  recount_ref.current = () => void recount_records();

  // The collaborator's account, settings and counts follow every snapshot read.
  useEffect(() => {
    if (!collaborateur) return;
    setCompte(collabEtat.compte);
    if (collabEtat.structure) setStructure(collabEtat.structure);
  }, [collaborateur, collabEtat.compte, collabEtat.structure]);
  useEffect(() => {
    if (collaborateur) setCompteurs(count_records_in_tables(tablesCollaborateur));
  }, [collaborateur, tablesCollaborateur]);

  const proprietaire = useOwnerScreens({
    db,
    compte,
    droits,
    collaborateur,
    enLigne: collabEtat.enLigne,
    telephone,
    structure,
    setStructure,
    compteurs,
    recount_records,
    tablesCollaborateur,
    formPrefs,
    setFormPrefs,
    rappelMiseAJour,
    onParametresEnregistres: equipe.run_owner_sync,
  });
  const { rapports, sauvegarde, enter: entrerEcranProprietaire } = proprietaire;
  const { close: fermerRapport } = rapports;
  const { close: fermerSauvegarde } = sauvegarde;

  /** Closes every dialog: nothing opened under one account stays open for the next. Open conflicts stay stored. */
  const close_dialogs = useCallback(() => {
    fermerRapport();
    fermerSauvegarde();
    equipe.conflits.reporter();
  }, [fermerRapport, fermerSauvegarde, equipe.conflits]);

  // ---- Start-up ----
  const premierEcranAffiche = useRef<() => void>(() => undefined);
  useEffect(() => {
    if (pret) premierEcranAffiche.current();
  }, [pret]);
  useEffect(() => {
    if (demarre.current) return;
    demarre.current = true;
    void (async function start_application() {
      const detecte = await detect_collaborator_mode();
      if (detecte.estSecondaire) {
        setCollaborateur(true);
        setDetection(detecte);
        let token = read_team_token();
        if (!token && read_reconnect_credentials()) {
          const reprise = await reconnect_session();
          if (reprise.ok && reprise.token) token = reprise.token;
          else if (reprise.revoque && reprise.erreur) setMessageCollaborateur(reprise.erreur);
        }
        if (token) {
          const reponse = await fetch_team_snapshot(token);
          if (reponse.ok && reponse.compte) {
            collab.open_session(reponse, read_team_token() || token);
            setCompte(reponse.compte);
            if (reponse.structure) setStructure(structure_with_defaults(reponse.structure));
          } else {
            store_team_token(null);
            if (reponse.erreur) setMessageCollaborateur(reponse.erreur);
          }
        }
        setDonneesLues(true);
        setPret(true);
        return;
      }
      const [lus, stocke] = await Promise.all([db.comptes.toArray(), db.parametres.get(STRUCTURE_SETTINGS_KEY)]);
      setComptes(lus);
      const uid = session_uid();
      const ouvert = lus.find((c) => c.id === uid && c.actif === true);
      if (ouvert) {
        setCompte(ouvert);
        open_owner_conflicts();
      } else if (lus.length > 0) {
        setCompte(by_id(lus)[0]);
        setRaison(DEFAULT_LOCK_REASON);
        setVerrouille(true);
      }
      if (stocke?.valeur) setStructure(structure_with_defaults(stocke.valeur));
      // What only an open session shows (counts read from every record, invitations, the
      // server's state) is read together once the wizard or the lock screen is on the screen:
      // reading every record must not hold back their first paint. The shell waits for it.
      if (!ouvert) {
        const affiche = new Promise<void>((resolve) => (premierEcranAffiche.current = resolve));
        setPret(true);
        await affiche;
        await after_next_paint();
      }
      const [invitations, statut, compteursLus] = await Promise.all([
        db.meta.get('invitations_equipe'),
        has_native_layer() ? team_server_status() : undefined,
        count_local_records(db),
      ]);
      if (Array.isArray(invitations?.valeur)) setInvitations(invitations.valeur);
      if (statut) setStatutEquipe(statut);
      setCompteurs(compteursLus);
      setDonneesLues(true);
      setPret(true);
    })();
  }, [db, collab, setMessageCollaborateur, open_owner_conflicts]);

  // ---- Accounts, lock and collaborator mode ----
  const unlock_session = useCallback(
    (c: Account) => {
      set_session_uid(c.id);
      derniereActivite.current = Date.now();
      if (compte && compte.id !== c.id) {
        close_dialogs();
        setNav((n) => reset_for_account_change(n));
      }
      const moduleRepris = formulaireGarde.reprendre(c);
      // The conflicts left open before the lock are offered again.
      open_owner_conflicts();
      setCompte(c);
      setVerrouille(false);
      setRaison('');
      setNav((n) => (moduleRepris ? { ...n, ecran: 'module', moduleId: moduleRepris } : { ...n, ecran: 'accueil' }));
    },
    [compte, close_dialogs, formulaireGarde, open_owner_conflicts],
  );

  const lock_owner = useCallback(
    (motif: string, fermerTiroirs: boolean) => {
      set_session_uid(null);
      formulaireGarde.mettre_de_cote();
      close_dialogs();
      setNav((n) => {
        const vide = reset_for_account_change(n);
        return fermerTiroirs ? vide : { ...vide, tiroirModules: n.tiroirModules, tiroirPlus: n.tiroirPlus };
      });
      setRaison(motif);
      setVerrouille(true);
    },
    [close_dialogs, formulaireGarde],
  );

  const leave_team_session = useCallback(
    (message: string) => {
      void team_logout(jeton);
      collab.end_session(message);
      setCompte(null);
      close_dialogs();
      setNav((n) => reset_for_account_change(n));
    },
    [jeton, collab, close_dialogs],
  );

  const lock_or_leave_session = useCallback(() => {
    if (collaborateur) leave_team_session(COLLABORATOR_LOGOUT_MESSAGE);
    else lock_owner(MANUAL_LOCK_REASON, true);
  }, [collaborateur, leave_team_session, lock_owner]);

  const enter_collaborator_mode = useCallback(() => {
    set_collaborator_flag(true);
    setCollaborateur(true);
    setDetection({ estSecondaire: true });
    setMessageCollaborateur('');
  }, [setMessageCollaborateur]);

  const leave_collaborator_mode = useCallback(async () => {
    set_collaborator_flag(false);
    // The device may already hold accounts: it then goes back to their lock, never to the wizard.
    // They are read before collaborator mode ends, so the wizard never shows in between.
    const lus = await db.comptes.toArray();
    collab.end_session('');
    setCollaborateur(false);
    setComptes(lus);
    if (lus.length > 0) {
      setCompte((c) => (c && lus.some((l) => l.id === c.id) ? c : by_id(lus)[0]));
      set_session_uid(null);
      close_dialogs();
      setNav((n) => reset_for_account_change(n));
      setRaison(DEFAULT_LOCK_REASON);
      setVerrouille(true);
    }
  }, [db, collab, close_dialogs]);

  const open_team_session = useCallback(
    (reponse: TeamSessionAnswer) => {
      if (!reponse.token || !reponse.compte) return;
      collab.open_session(reponse, reponse.token);
      setCompte(reponse.compte);
      setStructure(structure_with_defaults(reponse.structure ?? {}));
      derniereActivite.current = Date.now();
      setNav((n) => ({ ...reset_for_account_change(n), ecran: 'accueil' }));
      void collab.collaborator_pull();
    },
    [collab],
  );

  const create_owner_account = useCallback(
    async (identifiant: string, pin: string, reglages: StructureSettings) => {
      let cree: Account;
      try {
        cree = await write_owner_account(db, identifiant, pin, reglages);
      } catch (erreur) {
        if (erreur instanceof OwnerExistsError) {
          // Locked before any account is current: not one frame of the shell under that account.
          setRaison(DEFAULT_LOCK_REASON);
          setVerrouille(true);
          const lus = await db.comptes.toArray();
          const reglagesLus = await read_structure_settings(db);
          setComptes(lus);
          setStructure(reglagesLus);
          setCompte(by_id(lus)[0]);
        }
        throw erreur;
      }
      set_session_uid(cree.id);
      derniereActivite.current = Date.now();
      setCompte(cree);
      setComptes([cree]);
      setVerrouille(false);
      setRaison('');
      setStructure(reglages);
      setNav((n) => ({ ...reset_for_account_change(n), ecran: 'accueil' }));
      open_owner_conflicts();
      setCompteurs(await count_local_records(db));
    },
    [db, open_owner_conflicts],
  );

  // ---- Conflicts ----
  const { resolve_conflict: resolve_team_conflict } = equipe;
  const { setMessage: setTeamMessage } = admin;
  const resolve_conflict = useCallback(
    async (c: SyncConflict, choix: ConflictChoice) => {
      const message = await resolve_team_conflict(c, choix);
      if (!collaborateur) setTeamMessage(message);
      // The module view's message line says what the choice did, in place of the conflict's message.
      const detail: ConflictResolvedDetail = { table: c.table, id: c.id, message };
      window.dispatchEvent(new CustomEvent(CONFLICT_RESOLVED_EVENT, { detail }));
    },
    [resolve_team_conflict, setTeamMessage, collaborateur],
  );

  // ---- Navigation ----
  const after_move = useCallback(
    (move: NavMove | null) => {
      if (!move) return;
      if (move.type === 'module') {
        window.scrollTo?.(0, 0);
        return;
      }
      window.scrollTo?.(0, 0);
      if (move.ecran === 'accueil') void recount_records();
      entrerEcranProprietaire(move.ecran);
      if (move.ecran === 'equipe') void db.comptes.toArray().then(setComptes);
    },
    [recount_records, db, entrerEcranProprietaire],
  );

  // The outcome is computed from the state of this render, so its effects run exactly once.
  const navigate = useCallback(
    (outcome: NavOutcome) => {
      setNav(outcome.nav);
      after_move(outcome.effectue);
    },
    [after_move],
  );

  const aller = useCallback((ecran: ScreenId, vider = false) => navigate(go_to_screen(nav, ecran, acces, vider)), [navigate, nav, acces]);
  const ouvrirModule = useCallback((id: string) => navigate(open_module(nav, id)), [navigate, nav]);

  const back = useRef<() => void>(() => undefined);
  back.current = () =>
    handle_back(
      {
        apercuRapport: rapports.apercu !== null,
        visionneuse: document.querySelector('.talvek-doc-viewer-bg') !== null,
        calendrier: document.querySelector('.talvek-cal-popover') !== null,
        deplacementEnAttente: nav.deplacementEnAttente !== null,
        sauvegarde: sauvegarde.etat !== null,
        conflits: vueConflits.ouvert,
        tiroirs: nav.tiroirModules || nav.tiroirPlus,
      },
      {
        fermerApercuRapport: fermerRapport,
        dispatch: (nom, annulable) => !window.dispatchEvent(new Event(nom, { cancelable: annulable })),
        oublierDeplacement: () => setNav((n) => ({ ...n, deplacementEnAttente: null })),
        fermerSauvegarde,
        viderConflits: () => equipe.conflits.reporter(),
        fermerTiroirs: () => setNav((n) => ({ ...n, tiroirModules: false, tiroirPlus: false })),
        reculer: () => {
          const { nav: suivant, effectue } = back_step(nav, acces);
          setNav(suivant);
          if (effectue?.type === 'ecran' && effectue.ecran === 'accueil') void recount_records();
          if (effectue?.type === 'ecran') entrerEcranProprietaire(effectue.ecran);
        },
      },
    );

  useEffect(() => {
    const sur_retour = () => back.current();
    window.addEventListener('talvek-back', sur_retour);
    if (on_join_page()) return () => window.removeEventListener('talvek-back', sur_retour);
    // The system's back gesture stays inside the page: it lands on a guard entry and runs the chain.
    const garde = { talvekGuard: 1 };
    try {
      history.replaceState(garde, '');
      history.pushState(garde, '');
    } catch {
      // A page without a usable history keeps the browser's own back.
    }
    const sur_popstate = () => {
      back.current();
      try {
        history.pushState(garde, '');
      } catch {
        // Same as above.
      }
    };
    window.addEventListener('popstate', sur_popstate);
    return () => {
      window.removeEventListener('talvek-back', sur_retour);
      window.removeEventListener('popstate', sur_popstate);
    };
  }, []);

  // ---- Presentation ----
  const compteId = compte?.id;
  useEffect(() => apply_theme(theme, compteId), [theme, compteId, verrouille]);
  useEffect(() => apply_form_prefs(formPrefs, compteId), [formPrefs, compteId]);
  useEffect(() => {
    if (compteId === undefined) return;
    setTheme(read_theme(compteId));
    setFormPrefs(read_form_prefs(compteId));
  }, [compteId]);

  useEffect(() => {
    let precedent: boolean | null = null;
    const verifier = () => {
      const telephone = apply_phone_class();
      if (precedent !== null && telephone !== precedent) setFormPrefs(read_form_prefs(compteId));
      precedent = telephone;
      setTelephone(telephone);
    };
    const image = requestAnimationFrame(verifier);
    window.addEventListener('resize', verifier);
    window.addEventListener('orientationchange', verifier);
    return () => {
      cancelAnimationFrame(image);
      window.removeEventListener('resize', verifier);
      window.removeEventListener('orientationchange', verifier);
    };
  }, [compteId, pret, verrouille, nav.ecran]);

  useEffect(() => watch_keyboard(), []);

  // The invitation form's phone prefix follows the settings' country whenever the settings change.
  useEffect(() => setPrefixeInvitation(invitation_prefix(structure)), [structure]);

  // ---- Inactivity ----
  const session_ouverte = compte !== null && (collaborateur ? jeton !== '' : !verrouille);
  useEffect(() => {
    if (!session_ouverte) return;
    const limite = collaborateur ? COLLABORATOR_IDLE_MS : OWNER_IDLE_MS;
    const fin = (arrierePlan: boolean) => {
      if (collaborateur) leave_team_session(arrierePlan ? COLLABORATOR_BACKGROUND_MESSAGE : COLLABORATOR_IDLE_MESSAGE);
      else lock_owner(arrierePlan ? BACKGROUND_LOCK_REASON : IDLE_LOCK_REASON, false);
    };
    const activite = () => {
      derniereActivite.current = Date.now();
    };
    const controle = setInterval(() => {
      if (idle_outcome(collaborateur, Date.now(), derniereActivite.current) !== 'rien') fin(false);
    }, IDLE_CHECK_MS);
    const visibilite = () => {
      if (document.visibilityState === 'hidden') cacheeDepuis.current = Date.now();
      else if (cacheeDepuis.current !== null) {
        const duree = Date.now() - cacheeDepuis.current;
        cacheeDepuis.current = null;
        if (duree >= limite) fin(true);
      }
    };
    window.addEventListener('pointerdown', activite);
    window.addEventListener('keydown', activite);
    document.addEventListener('visibilitychange', visibilite);
    return () => {
      clearInterval(controle);
      window.removeEventListener('pointerdown', activite);
      window.removeEventListener('keydown', activite);
      document.removeEventListener('visibilitychange', visibilite);
    };
  }, [session_ouverte, collaborateur, jeton, compte, leave_team_session, lock_owner]);

  // ---- Gating ----
  const chargement = <div className="talvek-loading">{`Chargement de ${APP_CONFIG.nom}...`}</div>;
  if (!pret) return chargement;

  if (collaborateur && !jeton) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <Suspense fallback={chargement}>
        <JoinTeamScreen
          structureNom={detection.structure_nom}
          inviteParam={detection.inviteParam}
          messageInitial={messageCollaborateur}
          onConnecteWifi={open_team_session}
          onQuitterModeSecondaire={may_leave_collaborator_mode() ? () => void leave_collaborator_mode() : undefined}
        />
        </Suspense>
      </div>
    );
  }

  if (!compte) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <SetupWizard onTerminer={create_owner_account} onRejoindreEquipe={enter_collaborator_mode} />
      </div>
    );
  }

  if (verrouille && !collaborateur) {
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <LockScreen comptes={comptes} raisonVerrouillage={raison} onConnecte={unlock_session} onRejoindreEquipe={enter_collaborator_mode} />
      </div>
    );
  }

  if (!donneesLues) return chargement;

  // Join requests are decisions of the owner's account only.
  const demandesEnAttente = may_manage_team(compte, collaborateur) ? join_request_rows(statutEquipe) : [];

  const carteProps = post_update_card_props(miseAJourInstallee.version, miseAJourInstallee.acquitter, () => aller('mises_a_jour'), collaborateur);
  const carteMiseAJour = carteProps ? <PostUpdateCard {...carteProps} /> : null;
  const ecran = current_screen({
    ecran: nav.ecran,
    moduleId: nav.moduleId,
    acces,
    equipe: may_manage_team(compte, collaborateur) ? <Suspense fallback={null}><TeamScreen admin={admin} statut={statutEquipe} comptes={comptes} onRapport={(imprimer) => rapports.open_team_access_document(comptes, statutEquipe, imprimer)} /></Suspense> : null,
    module: {
      utilisateur: compte.identifiant,
      role: compte.role,
      devise: structure.devise,
      structure,
      modeFormation,
      tablesExternes: collaborateur ? tablesCollaborateur : undefined,
      collaborateur,
      onMutationExterne: equipe.mutation_hook,
      onDirtyChange: (modifie) => setNav((n) => ({ ...n, formulaireModifie: modifie })),
      onVueChange: (vue) => setNav((n) => ({ ...n, sousVue: vue })),
      onEntrainerFormulaire: (id) => {
        setNav((n) => ({ ...n, moduleId: id }));
        start_training();
      },
      onDonneesModifiees: () => {
        void recount_records();
        equipe.run_owner_sync();
      },
    },
    formation: {
      db,
      apprenant: compte.nom_complet || compte.identifiant,
      structure,
      onDemarrerPratique: (id) => {
        start_training();
        ouvrirModule(id);
      },
    },
    aide: {
      structure,
      onOuvrirModule: ouvrirModule,
      onOuvrirFormation: () => aller('formation'),
      onOuvrirMisesAJour: collaborateur ? undefined : () => aller('mises_a_jour'),
    },
    misesAJour: { utilisateur: compte.identifiant, onRappelAcquitte: acquitterRappelMiseAJour, db },
    proprietaire: (e) => proprietaire.render(e, { aller, ouvrirModule, carteMiseAJour }),
  });

  return (
    <Shell
      nav={nav}
      compte={compte}
      droits={droits}
      collaborateur={collaborateur}
      theme={theme}
      sidebarRepliee={sidebarRepliee}
      modeFormation={modeFormation}
      rappelMiseAJour={rappelMiseAJour}
      aller={aller}
      ouvrirModule={ouvrirModule}
      demanderRetour={() => window.dispatchEvent(new Event('talvek-back'))}
      basculerTheme={() => setTheme((t) => (t === 'clair' ? 'sombre' : 'clair'))}
      basculerTiroir={(t) =>
        setNav((n) => (t === 'modules' ? { ...n, tiroirModules: !n.tiroirModules, tiroirPlus: false } : { ...n, tiroirPlus: !n.tiroirPlus, tiroirModules: false }))
      }
      fermerTiroirs={() => setNav((n) => ({ ...n, tiroirModules: false, tiroirPlus: false }))}
      basculerSidebar={() => setSidebarRepliee((r) => !r)}
      verrouiller={lock_or_leave_session}
      quitterFormation={end_training}
      banniere={
        !collaborateur ? (
          <>
            {demandesEnAttente.length > 0 ? (
              <JoinRequestBanner
                demandes={demandesEnAttente}
                onDecider={(demande, accepter) => void admin.decide_join_request_ui(demande.id, accepter, demande.nom_complet)}
              />
            ) : null}
            <ConflictBanner nombre={vueConflits.items.length} onResoudre={() => equipe.conflits.offer()} />
          </>
        ) : (
          <CollaboratorBanner
            etat={collabEtat}
            conflits={vueConflits.items.length}
            onConflits={() => equipe.conflits.offer()}
            onSynchroniser={() => void collab.tick()}
            onDeconnexion={() => {
              close_dialogs();
              setCompte(null);
              setNav((n) => reset_for_account_change(n));
              void collab.logout();
            }}
          />
        )
      }
      dialogues={
        <>
          {proprietaire.dialogs()}
          {nav.deplacementEnAttente ? (
            <UnsavedDialog
              rester={() => setNav((n) => ({ ...n, deplacementEnAttente: null }))}
              quitter={() => navigate(confirm_pending_move(nav))}
            />
          ) : null}
          <SyncConflictDialog
            conflits={vueConflits.ouvert ? vueConflits.items : []}
            cote={collaborateur ? 'collaborateur' : 'proprietaire'}
            resoudre={resolve_conflict}
            reporter={() => equipe.conflits.reporter()}
          />
        </>
      }
    >
      {/* Keyed by the screen: moving elsewhere through the menus draws the new screen afresh. */}
      <ScreenErrorBoundary key={`${nav.ecran}:${nav.moduleId}`} onRetour={() => aller('accueil', true)}>
        {ecran}
      </ScreenErrorBoundary>
    </Shell>
  );
}
