import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { read_structure_settings } from '../storage/settings';
import { test_account, test_database } from '../storage/testing';
import { session_uid, set_session_uid } from './current_account';
import { DEFAULT_LOCK_REASON, IDLE_LOCK_REASON, MANUAL_LOCK_REASON } from './lock';
import { initial_nav_state, type NavState } from './navigation';
import { first_wizard_values, OwnerExistsError, wizard_structure, write_owner_account } from './owner_account';
import type { RootShared } from './root_shared';
import { lock_actions } from './use_accounts_and_lock';

type Apply<T> = T | ((t: T) => T);
const apply = <T,>(avant: T, v: Apply<T>): T => (typeof v === 'function' ? (v as (t: T) => T)(avant) : v);

/** The root's state as plain values, and a log of what the actions did, in order. */
function root(db: ReturnType<typeof test_database>, courant: Account | null, repris: string | null = null) {
  const etat = {
    compte: courant,
    comptes: [] as Account[],
    verrouille: false,
    raison: '',
    structure: null as unknown,
    compteurs: null as unknown,
    nav: {
      ...initial_nav_state('module1'),
      ecran: 'module',
      moduleId: 'module2',
      historique: [{ ecran: 'accueil' }],
      tiroirModules: true,
    } as NavState,
  };
  const journal: string[] = [];
  const racine = {
    db,
    comptes: {
      compte: courant,
      setCompte: (v: Apply<Account | null>) => {
        etat.compte = apply(etat.compte, v);
        journal.push(`compte ${etat.compte?.identifiant ?? '-'}`);
      },
      setComptes: (l: Account[]) => void (etat.comptes = l),
      show_lock: (motif: string) => {
        Object.assign(etat, { verrouille: true, raison: motif });
        journal.push('verrou');
      },
      open_account: (c: Account) => {
        Object.assign(etat, { compte: c, verrouille: false, raison: '' });
        set_session_uid(c.id);
        journal.push(`ouvert ${c.identifiant}`);
      },
    },
    partage: { open_owner_conflicts: () => journal.push('conflits offerts') },
    setStructure: (s: unknown) => void (etat.structure = s),
    setNav: (v: Apply<NavState>) => void (etat.nav = apply(etat.nav, v)),
    setCompteurs: (c: unknown) => void (etat.compteurs = c),
  } as unknown as RootShared;
  const formulaireGarde = {
    mettre_de_cote: () => journal.push('formulaire de côté'),
    reprendre: () => repris,
  };
  const actions = lock_actions(racine, { formulaireGarde, close_dialogs: () => journal.push('dialogues fermés') });
  return { etat, journal, actions };
}

const DIRECTEUR = test_account('directeur', 'proprietaire');
const AWA = test_account('awa', 'operateur');

describe('unlocking, locking and the first account', () => {
  let db: ReturnType<typeof test_database>;
  beforeEach(() => {
    db = test_database();
    const store = new Map<string, string>();
    vi.stubGlobal('sessionStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("another account's unlock closes the dialogs, forgets the previous account's place and opens the dashboard", () => {
    const { etat, journal, actions } = root(db, DIRECTEUR);
    actions.unlock_session(AWA);
    expect(journal).toEqual(['dialogues fermés', 'conflits offerts', 'ouvert awa']);
    expect(etat.nav).toMatchObject({ ecran: 'accueil', historique: [], tiroirModules: false });
    expect(session_uid()).toBe(AWA.id);
  });

  it('the same account comes back to the module whose unsaved form the lock set aside', () => {
    const { etat, journal, actions } = root(db, DIRECTEUR, 'module3');
    actions.unlock_session(DIRECTEUR);
    expect(journal).toEqual(['conflits offerts', 'ouvert directeur']);
    expect(etat.nav).toMatchObject({ ecran: 'module', moduleId: 'module3', historique: [{ ecran: 'accueil' }] });
  });

  it.each([
    ['by hand: the drawers close', MANUAL_LOCK_REASON, true, false],
    ['after inactivity: the drawers stay as they were', IDLE_LOCK_REASON, false, true],
  ])('a lock %s', (_cas, motif, fermerTiroirs, tiroirOuvert) => {
    set_session_uid(DIRECTEUR.id);
    const { etat, journal, actions } = root(db, DIRECTEUR);
    actions.lock_owner(motif, fermerTiroirs);
    expect(journal).toEqual(['formulaire de côté', 'dialogues fermés', 'verrou']);
    expect(etat).toMatchObject({ verrouille: true, raison: motif, compte: DIRECTEUR });
    expect(etat.nav).toMatchObject({ historique: [], tiroirModules: tiroirOuvert });
    // A reload after the lock asks for the PIN.
    expect(session_uid()).toBeNull();
  });

  it("the wizard's account is opened with its settings, and the counts are read", async () => {
    const { etat, journal, actions } = root(db, null);
    const reglages = { ...wizard_structure(first_wizard_values()), nomOrganisme: 'Foyer Espoir' };
    await actions.create_owner_account('directeur', '135790', reglages);
    expect(journal).toEqual(['ouvert directeur', 'conflits offerts']);
    expect(etat.comptes.map((c) => c.identifiant)).toEqual(['directeur']);
    expect(etat.structure).toEqual(reglages);
    expect(etat.nav.ecran).toBe('accueil');
    expect(etat.compteurs).toEqual({ module1: 0, module2: 0, module3: 0, module4: 0, module5: 0 });
  });

  it('an owner created meanwhile (another tab): the lock shows before any account is current, and the error reaches the wizard', async () => {
    const reglages = wizard_structure(first_wizard_values());
    await write_owner_account(db, 'premier', '111111', { ...reglages, nomOrganisme: 'Foyer Premier' });
    const { etat, journal, actions } = root(db, null);
    await expect(actions.create_owner_account('second', '222222', reglages)).rejects.toBeInstanceOf(OwnerExistsError);
    expect(journal).toEqual(['verrou', 'compte premier']);
    expect(etat).toMatchObject({ verrouille: true, raison: DEFAULT_LOCK_REASON });
    expect(etat.comptes.map((c) => c.identifiant)).toEqual(['premier']);
    expect(etat.structure).toEqual(await read_structure_settings(db));
    expect(session_uid()).toBeNull();
  });
});
