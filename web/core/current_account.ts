// Which account the page holds, whether its session is open, and the session's identifier kept
// for reloads: the root's account rules, without React.
import type { Account } from '../storage/accounts';
import { store_text, stored_text } from '../storage/local_prefs';
import { SESSION_UID_KEY } from './owner_account';

/** The account whose session this tab keeps open across reloads, if any. */
export const session_uid = () => stored_text('session', SESSION_UID_KEY);

/** Without session storage every reload asks for the PIN again. */
export const set_session_uid = (id: string | null) => void store_text('session', SESSION_UID_KEY, id || null);

/** The accounts by identifier: the first is the one the lock screen starts on when none is open. */
export const by_id = (comptes: readonly Account[]) => [...comptes].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

export interface AccountAtStart {
  compte: Account | null;
  /** The session this tab had open is open again: no PIN asked. */
  ouvert: boolean;
  verrouille: boolean;
}

/**
 * The owner's device at start: the tab's open session when its account is still active, else the
 * lock on the first account, else no account at all (the wizard).
 */
export function account_at_start(comptes: readonly Account[], uid: string | null): AccountAtStart {
  const ouvert = comptes.find((c) => c.id === uid && c.actif === true);
  if (ouvert) return { compte: ouvert, ouvert: true, verrouille: false };
  if (comptes.length > 0) return { compte: by_id(comptes)[0], ouvert: false, verrouille: true };
  return { compte: null, ouvert: false, verrouille: false };
}

/** After leaving collaborator mode on a device that holds accounts: the current one if it is among them. */
export function account_after_collaborator_mode(courant: Account | null, comptes: readonly Account[]): Account | null {
  if (comptes.length === 0) return courant;
  return courant && comptes.some((c) => c.id === courant.id) ? courant : by_id(comptes)[0];
}

/** A session is open when an account is current and, for a member, it holds a token; for the owner, it is unlocked. */
export function session_is_open(compte: Account | null, collaborateur: boolean, jeton: string, verrouille: boolean): boolean {
  return compte !== null && (collaborateur ? jeton !== '' : !verrouille);
}
