// The device's memory of a session its member ended here ("Déconnexion", the lock button,
// inactivity). Meanwhile the device does not reconnect by itself when the page starts again, so a
// shared phone shows the join screen to the next person, who may join with a code of their own;
// the join screen offers that member the way back (join_memory).
import { read_reconnect_credentials, read_team_token, storage_get, storage_set } from './client';

const SIGNED_OUT_KEY = 'talvek-wifi-deconnexion';

/** A JSON value kept in local storage, or null. */
export function read_json(key: string): unknown {
  try {
    return JSON.parse(storage_get('local', key) || 'null') as unknown;
  } catch {
    return null;
  }
}

export const holds_secret_for = (identifiant: string) => read_reconnect_credentials()?.identifiant === identifiant;

/** The member's session ended on this device by their own hand (or their inactivity). */
export function remember_signed_out(compte: { identifiant?: string; nom_complet?: string } | null | undefined): void {
  const identifiant = compte?.identifiant ?? '';
  if (!identifiant) return;
  const nom = compte?.nom_complet || identifiant;
  storage_set('local', SIGNED_OUT_KEY, JSON.stringify({ identifiant, nom, reconnexion: holds_secret_for(identifiant) }));
}

/** Who left this device by their own hand, as remembered (null when nobody did). */
export const signed_out_member = (): unknown => read_json(SIGNED_OUT_KEY);

/** A session is open again on this device, or the device leaves the team altogether. */
export function forget_signed_out(): void {
  storage_set('local', SIGNED_OUT_KEY, null);
}

/** Whether the last session here ended by the member's hand: the page then waits for a press. */
export function signed_out(): boolean {
  return signed_out_member() !== null;
}

/** Whether this page holds a session to open again by itself: this tab's token, or the secret unless the member left. */
export function holds_session(): boolean {
  return read_team_token() !== '' || (read_reconnect_credentials() !== null && !signed_out());
}
