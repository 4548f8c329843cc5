// The accounts of the owner's device and the lock: the current account, unlocking, locking (by
// hand, after inactivity, after a long time in the background), and the wizard's first account.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Account } from '../storage/accounts';
import { read_structure_settings, type StructureSettings } from '../storage/settings';
import { by_id, set_session_uid } from './current_account';
import { DEFAULT_LOCK_REASON, IDLE_CHECK_MS, hidden_too_long, idle_outcome, session_end, type SessionEnd } from './lock';
import { reset_for_account_change } from './navigation';
import { OwnerExistsError, write_owner_account } from './owner_account';
import { count_local_records } from './record_counts';
import type { RootShared } from './root_shared';
import type { useFormKeptAcrossLock } from './use_form_kept_across_lock';

/** The accounts' state: the current account, the device's accounts and the lock screen's state. */
export function useAccounts() {
  const [compte, setCompte] = useState<Account | null>(null);
  const [comptes, setComptes] = useState<Account[]>([]);
  const [verrouille, setVerrouille] = useState(false);
  const [raison, setRaison] = useState('');
  const derniereActivite = useRef(Date.now());

  /** Shows the lock screen with its reason. */
  const show_lock = useCallback((motif: string) => {
    setRaison(motif);
    setVerrouille(true);
  }, []);
  /** Opens this tab's session on an account (a reload keeps it open). */
  const open_account = useCallback((c: Account) => {
    set_session_uid(c.id);
    derniereActivite.current = Date.now();
    setCompte(c);
    setVerrouille(false);
    setRaison('');
  }, []);

  return { compte, setCompte, comptes, setComptes, verrouille, raison, show_lock, open_account, derniereActivite };
}

export type Accounts = ReturnType<typeof useAccounts>;

export interface LockInputs {
  formulaireGarde: ReturnType<typeof useFormKeptAcrossLock>;
  /** Closes every dialog: nothing opened under one account stays open for the next. */
  close_dialogs: () => void;
}

/**
 * Unlocking, locking and the wizard's first account on the owner's device. Plain functions of this
 * render's state: what calls them never keeps them across renders.
 */
export function lock_actions({ db, comptes, partage, setStructure, setNav, setCompteurs }: RootShared, { formulaireGarde, close_dialogs }: LockInputs) {
  const { compte, setCompte, setComptes, show_lock, open_account } = comptes;
  // The conflicts left open before the lock are offered again.
  const { open_owner_conflicts } = partage;

  const unlock_session = (c: Account) => {
    if (compte && compte.id !== c.id) {
      close_dialogs();
      setNav((n) => reset_for_account_change(n));
    }
    const moduleRepris = formulaireGarde.reprendre(c);
    open_owner_conflicts();
    open_account(c);
    setNav((n) => (moduleRepris ? { ...n, ecran: 'module', moduleId: moduleRepris } : { ...n, ecran: 'accueil' }));
  };

  /** Locks the owner's device; the drawers stay as they were when the lock was not asked for. */
  const lock_owner = (motif: string, fermerTiroirs: boolean) => {
    set_session_uid(null);
    formulaireGarde.mettre_de_cote();
    close_dialogs();
    setNav((n) => {
      const vide = reset_for_account_change(n);
      return fermerTiroirs ? vide : { ...vide, tiroirModules: n.tiroirModules, tiroirPlus: n.tiroirPlus };
    });
    show_lock(motif);
  };

  const create_owner_account = async (identifiant: string, pin: string, reglages: StructureSettings) => {
    let cree: Account;
    try {
      cree = await write_owner_account(db, identifiant, pin, reglages);
    } catch (erreur) {
      if (erreur instanceof OwnerExistsError) {
        // Locked before any account is current: not one frame of the shell under that account.
        show_lock(DEFAULT_LOCK_REASON);
        const lus = await db.comptes.toArray();
        const reglagesLus = await read_structure_settings(db);
        setComptes(lus);
        setStructure(reglagesLus);
        setCompte(by_id(lus)[0]);
      }
      throw erreur;
    }
    open_account(cree);
    setComptes([cree]);
    setStructure(reglages);
    setNav((n) => ({ ...reset_for_account_change(n), ecran: 'accueil' }));
    open_owner_conflicts();
    setCompteurs(await count_local_records(db));
  };

  return { unlock_session, lock_owner, create_owner_account };
}

/**
 * Ends an open session after its time without activity, or when the page comes back after as long
 * in the background: `terminer` signs the member out or locks the owner's device.
 */
export function useInactivity(ouverte: boolean, collaborateur: boolean, comptes: Accounts, terminer: (fin: SessionEnd) => void) {
  const { derniereActivite } = comptes;
  const fin = useRef(terminer);
  fin.current = terminer;
  const cacheeDepuis = useRef<number | null>(null);

  useEffect(() => {
    if (!ouverte) return;
    const activite = () => {
      derniereActivite.current = Date.now();
    };
    const controle = setInterval(() => {
      if (idle_outcome(collaborateur, Date.now(), derniereActivite.current) !== 'rien') fin.current(session_end(collaborateur, false));
    }, IDLE_CHECK_MS);
    const visibilite = () => {
      if (document.visibilityState === 'hidden') cacheeDepuis.current = Date.now();
      else if (cacheeDepuis.current !== null) {
        const depuis = cacheeDepuis.current;
        cacheeDepuis.current = null;
        if (hidden_too_long(collaborateur, depuis, Date.now())) fin.current(session_end(collaborateur, true));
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
  }, [ouverte, collaborateur, derniereActivite]);
}
