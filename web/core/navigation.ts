// Navigation is root state, not addresses: the screen, the module, a bounded history of places
// left behind, and the moves between them with their rights and the unsaved-input guard.
import type { RoleRights } from '../storage/accounts';

export type ScreenId = 'accueil' | 'module' | 'parametres' | 'mises_a_jour' | 'equipe' | 'journal' | 'formation' | 'aide' | 'apropos';
export type ModuleSubView = 'liste' | 'formulaire' | 'fiche';

export interface NavPlace {
  ecran: ScreenId;
  moduleId?: string;
}

export interface ScreenDefinition {
  ecran: ScreenId;
  titreDefaut: string;
  role: 'racine' | 'module_principal' | 'secondaire';
  estSecondaire: boolean;
  afficherBarreContextuelle: boolean;
  afficherBarreInferieure: boolean;
  afficherBoutonAccueil: boolean;
  protectionSaisie: boolean;
}

const secondaire = (ecran: ScreenId, titreDefaut: string): ScreenDefinition => ({
  ecran,
  titreDefaut,
  role: 'secondaire',
  estSecondaire: true,
  afficherBarreContextuelle: true,
  afficherBarreInferieure: false,
  afficherBoutonAccueil: true,
  protectionSaisie: false,
});

export const SCREENS: Readonly<Record<ScreenId, ScreenDefinition>> = Object.freeze({
  accueil: { ecran: 'accueil', titreDefaut: 'Tableau de bord', role: 'racine', estSecondaire: false, afficherBarreContextuelle: false, afficherBarreInferieure: true, afficherBoutonAccueil: false, protectionSaisie: false },
  module: { ecran: 'module', titreDefaut: 'Module métier', role: 'module_principal', estSecondaire: false, afficherBarreContextuelle: false, afficherBarreInferieure: true, afficherBoutonAccueil: true, protectionSaisie: true },
  parametres: secondaire('parametres', 'Paramètres'),
  mises_a_jour: secondaire('mises_a_jour', 'Mises à jour & Nouveautés'),
  equipe: secondaire('equipe', 'Équipe & Wi-Fi local'),
  journal: secondaire('journal', "Journal d'audit SHA-256"),
  formation: secondaire('formation', 'Formation hors ligne'),
  aide: secondaire('aide', 'Aide interactive'),
  apropos: secondaire('apropos', 'À propos'),
});

export const HISTORY_LIMIT = 40;

export function same_place(a: NavPlace, b: NavPlace): boolean {
  return a.ecran === b.ecran && (a.moduleId ?? '') === (b.moduleId ?? '');
}

export function push_history(historique: readonly NavPlace[], quitte: NavPlace, atteint: NavPlace): NavPlace[] {
  if (same_place(quitte, atteint)) return [...historique];
  return [...historique, { ...quitte }].slice(-HISTORY_LIMIT);
}

/**
 * The place a back step lands on. Places the current account may no longer open (its rights or
 * collaborator mode changed since they were left) are skipped.
 */
export function pop_history(
  historique: readonly NavPlace[],
  courant: NavPlace,
  permis: (place: NavPlace) => boolean = () => true,
): { precedent?: NavPlace; nouvellePile: NavPlace[] } {
  const pile = [...historique];
  while (pile.length > 0) {
    const precedent = pile.pop() as NavPlace;
    if (permis(precedent)) return { precedent, nouvellePile: pile };
  }
  if (courant.ecran !== 'accueil') return { precedent: { ecran: 'accueil' }, nouvellePile: [] };
  return { nouvellePile: [] };
}

export interface AccessContext {
  droits: RoleRights;
  collaborateur: boolean;
}

/** Screens that need a right, and that a collaborator never opens whatever its rights. */
const PROTECTED: Partial<Record<ScreenId, keyof RoleRights>> = {
  equipe: 'peutGererEquipe',
  journal: 'peutVoirAudit',
  parametres: 'peutGererParametres',
};

/** Screens of the owner's device only: a collaborator's page never installs anything. */
const OWNER_DEVICE_ONLY: ReadonlySet<ScreenId> = new Set(['mises_a_jour']);

export function screen_allowed(ecran: ScreenId, acces: AccessContext): boolean {
  if (!Object.prototype.hasOwnProperty.call(SCREENS, ecran)) return false;
  if (OWNER_DEVICE_ONLY.has(ecran)) return !acces.collaborateur;
  const droit = PROTECTED[ecran];
  if (!droit) return true;
  return !acces.collaborateur && acces.droits[droit] === true;
}

export type NavMove = { type: 'ecran'; ecran: ScreenId; viderHistorique: boolean } | { type: 'module'; moduleId: string };

export interface NavState {
  ecran: ScreenId;
  moduleId: string;
  historique: NavPlace[];
  sousVue: ModuleSubView;
  formulaireModifie: boolean;
  deplacementEnAttente: NavMove | null;
  tiroirModules: boolean;
  tiroirPlus: boolean;
  /** Counts the forward moves: a screen chosen again, even the one shown, is drawn afresh. */
  passage: number;
}

export function initial_nav_state(premierModule: string): NavState {
  return {
    ecran: 'accueil',
    moduleId: premierModule,
    historique: [],
    sousVue: 'liste',
    formulaireModifie: false,
    deplacementEnAttente: null,
    tiroirModules: false,
    tiroirPlus: false,
    passage: 0,
  };
}

export function current_place(nav: NavState): NavPlace {
  return nav.ecran === 'module' ? { ecran: 'module', moduleId: nav.moduleId } : { ecran: nav.ecran };
}

/** A move's outcome: the new state, and the move when it was carried out (its screen's loads then run). */
export interface NavOutcome {
  nav: NavState;
  effectue: NavMove | null;
}

const forward_common = (nav: NavState): NavState => ({
  ...nav,
  passage: nav.passage + 1,
  formulaireModifie: false,
  sousVue: 'liste',
  tiroirModules: false,
  tiroirPlus: false,
  deplacementEnAttente: null,
});

export function perform_move(nav: NavState, move: NavMove): NavState {
  if (move.type === 'module') {
    const atteint: NavPlace = { ecran: 'module', moduleId: move.moduleId };
    return { ...forward_common(nav), historique: push_history(nav.historique, current_place(nav), atteint), moduleId: move.moduleId, ecran: 'module' };
  }
  const historique =
    move.viderHistorique || move.ecran === 'accueil' ? [] : push_history(nav.historique, current_place(nav), { ecran: move.ecran });
  return { ...forward_common(nav), historique, ecran: move.ecran };
}

export function guarded_navigation(nav: NavState, move: NavMove): NavOutcome {
  if (nav.ecran === 'module' && nav.formulaireModifie) {
    return { nav: { ...nav, tiroirModules: false, tiroirPlus: false, deplacementEnAttente: move }, effectue: null };
  }
  return { nav: perform_move(nav, move), effectue: move };
}

/** Refused silently, before the guard, when the account's rights or collaborator mode forbid the screen. */
export function go_to_screen(nav: NavState, ecran: ScreenId, acces: AccessContext, viderHistorique = false): NavOutcome {
  if (!screen_allowed(ecran, acces)) return { nav, effectue: null };
  return guarded_navigation(nav, { type: 'ecran', ecran, viderHistorique });
}

export function open_module(nav: NavState, moduleId: string): NavOutcome {
  return guarded_navigation(nav, { type: 'module', moduleId });
}

/** "Quitter sans enregistrer": the pending move is carried out with the dirty flag dropped. */
export function confirm_pending_move(nav: NavState): NavOutcome {
  const move = nav.deplacementEnAttente;
  if (!move) return { nav, effectue: null };
  return { nav: perform_move({ ...nav, deplacementEnAttente: null, formulaireModifie: false }, move), effectue: move };
}

export function back_step(nav: NavState, acces: AccessContext): NavOutcome {
  const { precedent, nouvellePile } = pop_history(nav.historique, current_place(nav), (p) => screen_allowed(p.ecran, acces));
  if (!precedent) return { nav: { ...nav, historique: nouvellePile }, effectue: null };
  const suivant: NavState = { ...nav, historique: nouvellePile, ecran: precedent.ecran };
  if (precedent.ecran === 'module' && precedent.moduleId) suivant.moduleId = precedent.moduleId;
  return { nav: suivant, effectue: { type: 'ecran', ecran: precedent.ecran, viderHistorique: false } };
}

/** Locking or changing account closes every dialog and forgets where the previous account had been. */
export function reset_for_account_change(nav: NavState): NavState {
  return { ...nav, historique: [], deplacementEnAttente: null, tiroirModules: false, tiroirPlus: false };
}

export interface BackLayers {
  apercuRapport: boolean;
  visionneuse: boolean;
  calendrier: boolean;
  deplacementEnAttente: boolean;
  sauvegarde: boolean;
  conflits: boolean;
  tiroirs: boolean;
}

export interface BackActions {
  fermerApercuRapport(): void;
  /** Dispatches a window event and reports whether a listener cancelled it. */
  dispatch(nom: 'talvek-back-viewer' | 'talvek-back-cal' | 'talvek-back-module', annulable: boolean): boolean;
  oublierDeplacement(): void;
  fermerSauvegarde(): void;
  viderConflits(): void;
  fermerTiroirs(): void;
  reculer(): void;
}

/** The single back action: the first open layer is closed, and only then the history is popped. */
export function handle_back(couches: BackLayers, actions: BackActions): void {
  if (couches.apercuRapport) return actions.fermerApercuRapport();
  if (couches.visionneuse && actions.dispatch('talvek-back-viewer', true)) return;
  if (couches.calendrier) {
    actions.dispatch('talvek-back-cal', false);
    return;
  }
  if (couches.deplacementEnAttente) return actions.oublierDeplacement();
  if (couches.sauvegarde) return actions.fermerSauvegarde();
  if (couches.conflits) return actions.viderConflits();
  if (couches.tiroirs) return actions.fermerTiroirs();
  if (actions.dispatch('talvek-back-module', true)) return;
  actions.reculer();
}
