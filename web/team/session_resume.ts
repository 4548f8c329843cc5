// A member's page started again (a reload, a new visit) finds the session its device holds: the
// token of this tab, else the reconnection secret, unless the member left with "Déconnexion". When
// the owner's PC does not answer, the session is still held: the page waits for the owner rather
// than asking for a code it does not need.
import { fetch_team_snapshot, read_team_token, reconnect_session, store_team_token, type TeamSessionAnswer } from './client';
import { holds_session } from './way_back';

export type HeldSession =
  /** The owner answered: the session is open with this answer (a snapshot read) and token. */
  | { etat: 'ouverte'; reponse: TeamSessionAnswer; jeton: string }
  /** The owner did not answer, or could not answer now: the device keeps what it holds and tries again. */
  | { etat: 'injoignable' }
  /** Nothing to open, or the owner refused it (`message` says why, "" when there is nothing to say). */
  | { etat: 'aucune'; message: string };

export async function find_held_session(): Promise<HeldSession> {
  if (!holds_session()) return { etat: 'aucune', message: '' };
  let token = read_team_token();
  if (!token) {
    const reprise = await reconnect_session();
    if (reprise.revoque) return { etat: 'aucune', message: reprise.erreur ?? '' };
    if (!reprise.ok || !reprise.token) return { etat: 'injoignable' };
    token = reprise.token;
  }
  const reponse = await fetch_team_snapshot(token);
  if (reponse.ok && reponse.compte) return { etat: 'ouverte', reponse, jeton: read_team_token() || token };
  // An answer, but no session in it: this token is over.
  if (reponse.revoque || reponse.ok) {
    store_team_token(null);
    return { etat: 'aucune', message: reponse.erreur ?? '' };
  }
  return { etat: 'injoignable' };
}
