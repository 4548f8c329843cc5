// Moving between screens: the guarded moves of the menus, what a move does on arrival, and the
// single back action (the header's button, Escape, the system's back gesture) with its chain of
// layers closed before the history is popped.
import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import type { Account } from '../storage/accounts';
import type { FoyoraDatabase } from '../storage/db';
import { on_join_page } from '../team/client';
import {
  back_step,
  go_to_screen,
  handle_back,
  open_module,
  type AccessContext,
  type BackLayers,
  type NavMove,
  type NavOutcome,
  type NavState,
  type ScreenId,
} from './navigation';

/** The layers the back action may close, read when it runs. */
export interface OpenLayers {
  apercuRapport: boolean;
  sauvegarde: boolean;
  conflits: boolean;
  fermerApercuRapport(): void;
  fermerSauvegarde(): void;
  viderConflits(): void;
}

export interface NavigationInputs {
  db: FoyoraDatabase;
  nav: NavState;
  setNav: Dispatch<SetStateAction<NavState>>;
  acces: AccessContext;
  setComptes: (comptes: Account[]) => void;
  recount_records: () => Promise<void>;
  /** An owner's screen is entered (the settings and the journal read their data again). */
  entrerEcranProprietaire: (ecran: ScreenId) => void;
  couches: OpenLayers;
}

export function useNavigation({ db, nav, setNav, acces, setComptes, recount_records, entrerEcranProprietaire, couches }: NavigationInputs) {
  const after_move = useCallback(
    (move: NavMove | null) => {
      if (!move) return;
      window.scrollTo?.(0, 0);
      if (move.type === 'module') return;
      if (move.ecran === 'accueil') void recount_records();
      entrerEcranProprietaire(move.ecran);
      if (move.ecran === 'equipe') void db.comptes.toArray().then(setComptes);
    },
    [recount_records, db, entrerEcranProprietaire, setComptes],
  );

  // The outcome is computed from the state of this render, so its effects run exactly once.
  const navigate = useCallback(
    (outcome: NavOutcome) => {
      setNav(outcome.nav);
      after_move(outcome.effectue);
    },
    [after_move, setNav],
  );

  const aller = useCallback((ecran: ScreenId, vider = false) => navigate(go_to_screen(nav, ecran, acces, vider)), [navigate, nav, acces]);
  const ouvrirModule = useCallback((id: string) => navigate(open_module(nav, id)), [navigate, nav]);

  const back = useRef<() => void>(() => undefined);
  back.current = () => {
    const ouvertes: BackLayers = {
      apercuRapport: couches.apercuRapport,
      visionneuse: document.querySelector('.talvek-doc-viewer-bg') !== null,
      calendrier: document.querySelector('.talvek-cal-popover') !== null,
      deplacementEnAttente: nav.deplacementEnAttente !== null,
      sauvegarde: couches.sauvegarde,
      conflits: couches.conflits,
      tiroirs: nav.tiroirModules || nav.tiroirPlus,
    };
    handle_back(ouvertes, {
      fermerApercuRapport: couches.fermerApercuRapport,
      dispatch: (nom, annulable) => !window.dispatchEvent(new Event(nom, { cancelable: annulable })),
      oublierDeplacement: () => setNav((n) => ({ ...n, deplacementEnAttente: null })),
      fermerSauvegarde: couches.fermerSauvegarde,
      viderConflits: couches.viderConflits,
      fermerTiroirs: () => setNav((n) => ({ ...n, tiroirModules: false, tiroirPlus: false })),
      reculer: () => {
        const { nav: suivant, effectue } = back_step(nav, acces);
        setNav(suivant);
        if (effectue?.type === 'ecran' && effectue.ecran === 'accueil') void recount_records();
        if (effectue?.type === 'ecran') entrerEcranProprietaire(effectue.ecran);
      },
    });
  };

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

  return { navigate, aller, ouvrirModule };
}
