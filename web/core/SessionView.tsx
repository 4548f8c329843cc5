// The application once a user is in: the shell around the current screen, with the banners and
// dialogs over every screen. It comes with the chunk the root fetches while the first screen waits
// (session_parts), so the first screen's script never carries it.
import { useEffect, type Dispatch, type SetStateAction } from 'react';
import type { Account, RoleRights } from '../storage/accounts';
import type { FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import { member_namer } from '../team/member_names';
import { may_manage_team } from '../team/team_admin';
import { PostUpdateCard } from '../updates/PostUpdateCard';
import { post_update_card_props, type usePostUpdate } from '../updates/use_post_update';
import { confirm_pending_move, type AccessContext, type NavState, type ScreenId } from './navigation';
import { read_tombstones } from '../storage/tombstones';
import { deletion_author } from './deletion_author';
import { RootDialogs, preload_root_dialogs } from './RootDialogs';
import { keep_pictures } from '../ui/kept_pictures';
import { preloadable } from '../ui/preloadable';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { current_screen, preload_member_screens } from './screens';
import type { OwnerScreens } from './screens/owner_screens';
import { owner_screen } from './screens/owner_screen_views';
import { Shell } from './Shell';
import { TeamBanner } from './TeamBanner';
import type { useDisplay } from './use_display';
import type { TeamSharing } from './use_team_sharing';

// The team screen loads on its first visit.
const TeamScreen = preloadable(() => import('../team/TeamScreen').then((m) => m.TeamScreen));

export interface SessionViewProps {
  db: FoyoraDatabase;
  compte: Account;
  /** Every account of the device, for the team screen. */
  comptes: Account[];
  droits: RoleRights;
  acces: AccessContext;
  collaborateur: boolean;
  nav: NavState;
  setNav: Dispatch<SetStateAction<NavState>>;
  structure: StructureSettings;
  affichage: ReturnType<typeof useDisplay>;
  formation: { modeFormation: boolean; start_training: () => void; end_training: () => void };
  misesAJour: { rappel: boolean; acquitter: () => void; installee: ReturnType<typeof usePostUpdate> };
  partage: TeamSharing;
  proprietaire: OwnerScreens;
  recount_records: () => Promise<void>;
  deplacements: {
    navigate: (move: ReturnType<typeof confirm_pending_move>) => void;
    aller: (ecran: ScreenId, viderHistorique?: boolean) => void;
    ouvrirModule: (id: string) => void;
  };
  verrouiller: () => void;
  deconnecter: () => void;
}

export function SessionView(p: SessionViewProps) {
  const { db, compte, comptes, droits, acces, collaborateur, nav, setNav, structure, affichage, formation, misesAJour, partage, proprietaire, recount_records, verrouiller, deconnecter } = p;
  const { navigate, aller, ouvrirModule } = p.deplacements;
  const { modeFormation, start_training } = formation;
  const tablesCollaborateur = partage.collabEtat.tables;
  // A phone takes the code of every screen it can reach while the owner's PC, which serves it,
  // answers: at the start of its session, and again each time the owner answers after an absence.
  const enLigne = collaborateur && partage.collabEtat.enLigne;
  // A phone draws its icons and logo from the copies its script carries, from its first screen on:
  // the owner's PC, which serves their files, may stop at any time.
  if (collaborateur) keep_pictures();
  useEffect(() => {
    if (enLigne) void Promise.all([preload_member_screens(), preload_root_dialogs()]);
  }, [enLigne]);
  const carteProps = post_update_card_props(misesAJour.installee.version, misesAJour.installee.acquitter, () => aller('mises_a_jour'), collaborateur);
  const carteMiseAJour = carteProps ? <PostUpdateCard {...carteProps} /> : null;
  const ecran = current_screen({
    ecran: nav.ecran,
    moduleId: nav.moduleId,
    acces,
    equipe: may_manage_team(compte, collaborateur) ? (
      <TeamScreen
        admin={partage.admin}
        statut={partage.statut}
        comptes={comptes}
        onRapport={(imprimer) => proprietaire.rapports.open_team_access_document(comptes, partage.statut, imprimer)}
      />
    ) : null,
    module: {
      utilisateur: compte.identifiant,
      role: compte.role,
      devise: structure.devise,
      structure,
      modeFormation,
      tablesExternes: collaborateur ? tablesCollaborateur : undefined,
      revisionDonnees: collaborateur ? undefined : partage.revisionDonnees,
      collaborateur,
      onMutationExterne: partage.mutation_hook,
      onConflitEnregistrement: collaborateur ? undefined : partage.ask_save_conflict,
      onRevoirConflits: collaborateur ? () => partage.conflits.offer() : undefined,
      nommerCompte: member_namer(comptes),
      auteurSuppression: async (table, id) =>
        collaborateur ? deletion_author(partage.collab.deletion_markers(), [compte, ...partage.collabEtat.membres], table, id) : deletion_author(await read_tombstones(db), comptes, table, id),
      onDirtyChange: (modifie) => setNav((n) => ({ ...n, formulaireModifie: modifie })),
      onVueChange: (vue) => setNav((n) => ({ ...n, sousVue: vue })),
      onEntrainerFormulaire: (id) => {
        setNav((n) => ({ ...n, moduleId: id }));
        start_training();
      },
      onDonneesModifiees: () => {
        void recount_records();
        partage.run_owner_sync();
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
    misesAJour: { utilisateur: compte.identifiant, onRappelAcquitte: misesAJour.acquitter, db },
    proprietaire: (e) => owner_screen(proprietaire, e, { aller, ouvrirModule, carteMiseAJour }),
  });

  return (
    <Shell
      nav={nav}
      compte={compte}
      droits={droits}
      collaborateur={collaborateur}
      theme={affichage.theme}
      sidebarRepliee={affichage.sidebarRepliee}
      modeFormation={modeFormation}
      rappelMiseAJour={misesAJour.rappel}
      aller={aller}
      ouvrirModule={ouvrirModule}
      demanderRetour={() => window.dispatchEvent(new Event('talvek-back'))}
      basculerTheme={affichage.basculerTheme}
      basculerTiroir={(t) =>
        setNav((n) => (t === 'modules' ? { ...n, tiroirModules: !n.tiroirModules, tiroirPlus: false } : { ...n, tiroirPlus: !n.tiroirPlus, tiroirModules: false }))
      }
      fermerTiroirs={() => setNav((n) => ({ ...n, tiroirModules: false, tiroirPlus: false }))}
      basculerSidebar={affichage.basculerSidebar}
      verrouiller={verrouiller}
      quitterFormation={formation.end_training}
      banniere={<TeamBanner partage={partage} compte={compte} collaborateur={collaborateur} onDeconnexion={deconnecter} />}
      dialogues={
        <RootDialogs
          proprietaire={proprietaire}
          partage={partage}
          comptes={comptes}
          collaborateur={collaborateur}
          deplacementEnAttente={nav.deplacementEnAttente !== null}
          rester={() => setNav((n) => ({ ...n, deplacementEnAttente: null }))}
          quitter={() => navigate(confirm_pending_move(nav))}
        />
      }
    >
      {/* Keyed by the move: a screen chosen through the menus, even the one shown (its list, or a screen
          that failed to load), is drawn afresh. */}
      <ScreenErrorBoundary key={`${nav.ecran}:${nav.moduleId}:${nav.passage}`} onRetour={() => aller('accueil', true)}>
        {ecran}
      </ScreenErrorBoundary>
    </Shell>
  );
}
