import { describe, expect, it, vi } from 'vitest';
import { rights_for_role } from '../storage/accounts';
import {
  HISTORY_LIMIT,
  back_step,
  confirm_pending_move,
  go_to_screen,
  handle_back,
  initial_nav_state,
  open_module,
  pop_history,
  push_history,
  reset_for_account_change,
  type BackLayers,
  type NavState,
  type ScreenId,
} from './navigation';

const proprietaire = { droits: rights_for_role('proprietaire'), collaborateur: false };
const start = () => initial_nav_state('module1');
const SCREENS: ScreenId[] = ['accueil', 'module', 'parametres', 'mises_a_jour', 'equipe', 'journal', 'formation', 'aide', 'apropos'];

describe('go_to_screen rights', () => {
  const attendu: Record<string, Partial<Record<ScreenId, boolean>>> = {
    proprietaire: { equipe: true, journal: true, parametres: true, mises_a_jour: true },
    gestionnaire: { equipe: false, journal: true, parametres: false, mises_a_jour: true },
    operateur: { equipe: false, journal: false, parametres: false, mises_a_jour: true },
    lecteur: { equipe: false, journal: false, parametres: false, mises_a_jour: true },
    inconnu: { equipe: false, journal: false, parametres: false, mises_a_jour: true },
  };
  const cas = Object.keys(attendu).flatMap((role) =>
    [false, true].flatMap((collaborateur) => SCREENS.map((ecran) => [role, collaborateur, ecran] as const)),
  );

  it.each(cas)('%s, collaborator %s, to %s', (role, collaborateur, ecran) => {
    const droits = rights_for_role(role === 'inconnu' ? undefined : role);
    const { nav, effectue } = go_to_screen({ ...start(), ecran: 'aide' }, ecran, { droits, collaborateur });
    const permis = ecran in attendu[role] ? (attendu[role][ecran] as boolean) && !collaborateur : true;
    expect(effectue !== null).toBe(permis);
    expect(nav.ecran).toBe(permis ? ecran : 'aide');
  });

  it('a refused move keeps the pending-move guard untouched', () => {
    const sale: NavState = { ...start(), ecran: 'module', formulaireModifie: true };
    const lecteur = { droits: rights_for_role('lecteur'), collaborateur: false };
    expect(go_to_screen(sale, 'parametres', lecteur).nav).toBe(sale);
  });
});

describe('history', () => {
  it('keeps the newest 40 places; 40 back steps empty it and the next lands on the dashboard', () => {
    let nav = start();
    const ecrans: ScreenId[] = ['aide', 'apropos', 'formation', 'mises_a_jour'];
    for (let i = 0; i < 45; i++) nav = i % 2 ? go_to_screen(nav, ecrans[i % 4], proprietaire).nav : open_module(nav, `module${(i % 5) + 1}`).nav;
    expect(nav.historique).toHaveLength(HISTORY_LIMIT);
    for (let i = 0; i < HISTORY_LIMIT; i++) nav = back_step(nav, proprietaire).nav;
    expect(nav.historique).toEqual([]);
    expect(nav.ecran).not.toBe('accueil');
    nav = back_step(nav, proprietaire).nav;
    expect(nav.ecran).toBe('accueil');
    const { nav: reste, effectue } = back_step(nav, proprietaire);
    expect(effectue).toBeNull();
    expect(reste.ecran).toBe('accueil');
  });

  it('adds nothing for a move to the same place', () => {
    let nav = go_to_screen(start(), 'aide', proprietaire).nav;
    nav = go_to_screen(nav, 'aide', proprietaire).nav;
    expect(nav.historique).toEqual([{ ecran: 'accueil' }]);
    nav = open_module(nav, 'module2').nav;
    nav = open_module(nav, 'module2').nav;
    expect(nav.historique).toEqual([{ ecran: 'accueil' }, { ecran: 'aide' }]);
    expect(push_history([], { ecran: 'module', moduleId: 'm' }, { ecran: 'module', moduleId: 'm' })).toEqual([]);
  });

  it('counts every forward move, one to the place shown included, and no back step or refused move', () => {
    let nav = open_module(start(), 'module2').nav;
    const apres = nav.passage;
    nav = open_module(nav, 'module2').nav;
    expect(nav.passage).toBe(apres + 1);
    nav = go_to_screen(nav, 'aide', proprietaire).nav;
    nav = go_to_screen(nav, 'aide', proprietaire).nav;
    expect(nav.passage).toBe(apres + 3);
    expect(back_step(nav, proprietaire).nav.passage).toBe(apres + 3);
    const lecteur = { droits: rights_for_role('lecteur'), collaborateur: false };
    expect(go_to_screen(nav, 'parametres', lecteur).nav.passage).toBe(apres + 3);
    const sale: NavState = { ...nav, ecran: 'module', formulaireModifie: true };
    const attente = open_module(sale, 'module2').nav;
    expect(attente.passage).toBe(apres + 3);
    expect(confirm_pending_move(attente).nav.passage).toBe(apres + 4);
  });

  it('empties the history on reaching the dashboard or when asked', () => {
    let nav = go_to_screen(start(), 'aide', proprietaire).nav;
    nav = go_to_screen(nav, 'apropos', proprietaire).nav;
    expect(go_to_screen(nav, 'accueil', proprietaire).nav.historique).toEqual([]);
    expect(go_to_screen(nav, 'formation', proprietaire, true).nav.historique).toEqual([]);
  });

  it('a back step restores the module left and skips places no longer allowed', () => {
    let nav = open_module(start(), 'module3').nav;
    nav = go_to_screen(nav, 'journal', proprietaire).nav;
    nav = go_to_screen(nav, 'aide', proprietaire).nav;
    nav = { ...nav, moduleId: 'module5' };
    const lecteur = { droits: rights_for_role('lecteur'), collaborateur: false };
    nav = back_step(nav, lecteur).nav;
    expect([nav.ecran, nav.moduleId]).toEqual(['module', 'module3']);
    expect(pop_history([{ ecran: 'journal' }], { ecran: 'aide' }, () => false)).toEqual({ precedent: { ecran: 'accueil' }, nouvellePile: [] });
  });
});

describe('unsaved-input guard', () => {
  it('keeps a move pending from a dirty form; confirming performs it', () => {
    const sale: NavState = { ...start(), ecran: 'module', formulaireModifie: true, sousVue: 'formulaire', tiroirModules: true };
    const { nav, effectue } = open_module(sale, 'module2');
    expect(effectue).toBeNull();
    expect(nav.ecran).toBe('module');
    expect(nav.moduleId).toBe('module1');
    expect(nav.tiroirModules).toBe(false);
    expect(nav.deplacementEnAttente).toEqual({ type: 'module', moduleId: 'module2' });
    const suite = confirm_pending_move(nav).nav;
    expect([suite.moduleId, suite.sousVue, suite.formulaireModifie, suite.deplacementEnAttente]).toEqual(['module2', 'liste', false, null]);
  });
});

describe('account change', () => {
  it('forgets the history, the pending move and the drawers, and keeps the screen', () => {
    let nav = open_module(start(), 'module2').nav;
    nav = { ...nav, formulaireModifie: true, tiroirPlus: true };
    nav = open_module(nav, 'module4').nav;
    const apres = reset_for_account_change(nav);
    expect([apres.historique, apres.deplacementEnAttente, apres.tiroirModules, apres.tiroirPlus]).toEqual([[], null, false, false]);
    expect([apres.ecran, apres.moduleId]).toEqual(['module', 'module2']);
  });
});

describe('handle_back', () => {
  const aucune: BackLayers = {
    apercuRapport: false,
    visionneuse: false,
    calendrier: false,
    deplacementEnAttente: false,
    sauvegarde: false,
    conflits: false,
    tiroirs: false,
  };
  function actions(annulees: string[] = []) {
    const journal: string[] = [];
    return {
      journal,
      fermerApercuRapport: () => journal.push('rapport'),
      dispatch: vi.fn((nom: string) => {
        journal.push(nom);
        return annulees.includes(nom);
      }),
      oublierDeplacement: () => journal.push('attente'),
      fermerSauvegarde: () => journal.push('sauvegarde'),
      viderConflits: () => journal.push('conflits'),
      fermerTiroirs: () => journal.push('tiroirs'),
      reculer: () => journal.push('reculer'),
    };
  }

  it.each([
    [{ apercuRapport: true, visionneuse: true, tiroirs: true }, [], ['rapport']],
    [{ visionneuse: true, calendrier: true }, ['talvek-back-viewer'], ['talvek-back-viewer']],
    [{ visionneuse: true, calendrier: true }, [], ['talvek-back-viewer', 'talvek-back-cal']],
    [{ calendrier: true, tiroirs: true }, [], ['talvek-back-cal']],
    [{ deplacementEnAttente: true, sauvegarde: true }, [], ['attente']],
    [{ sauvegarde: true, conflits: true }, [], ['sauvegarde']],
    [{ conflits: true, tiroirs: true }, [], ['conflits']],
    [{ tiroirs: true }, [], ['tiroirs']],
    [{}, ['talvek-back-module'], ['talvek-back-module']],
    [{}, [], ['talvek-back-module', 'reculer']],
  ])('layers %o, cancelled %o -> %o', (couches, annulees, attendu) => {
    const a = actions(annulees as string[]);
    handle_back({ ...aucune, ...couches }, a);
    expect(a.journal).toEqual(attendu);
  });

  it('stops the chain when a listener calls preventDefault on the real window event', () => {
    const cible = new EventTarget();
    cible.addEventListener('talvek-back-module', (e) => e.preventDefault());
    const reculer = vi.fn();
    handle_back(aucune, {
      ...actions(),
      dispatch: (nom, annulable) => !cible.dispatchEvent(new Event(nom, { cancelable: annulable })),
      reculer,
    });
    expect(reculer).not.toHaveBeenCalled();
  });
});
