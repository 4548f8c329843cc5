// What the join screen remembers on the device: the way back of the member who ended the session
// here (way_back), and the invitation codes this device has already spent.
//
// The join screen offers the member who left the way back, in one press where the device keeps the
// account's reconnection secret (a quick account), or through the direct login with the identifier
// filled where the account has a PIN, asking for the password too when the account has one (as the
// owner's server told at the last login here).
//
// A code is spent once the owner let this device in with it: the join screen never offers it
// again (the owner's server answers that it was already used).
import { storage_set } from './client';
import { holds_secret_for, read_json, signed_out_member } from './way_back';

const SPENT_CODES_KEY = 'talvek-wifi-codes-utilises';
const LOGIN_ACCESS_KEY = 'talvek-wifi-acces-connexion';
/** Enough for every code a shared phone meets; the oldest are forgotten first. */
const SPENT_CODES_KEPT = 20;

/** The member who left this device, as the join screen offers them the way back. */
export interface WayBack {
  identifiant: string;
  /** The member's full name, else the identifier. */
  nom: string;
  /** The device keeps the account's reconnection secret: one press gets the member back in. */
  reconnexion: boolean;
  /** The account has a password besides its PIN; true when this device never learnt it. */
  motDePasse: boolean;
}

const same_identifier = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** What the owner's server said of the account at its last login with the form on this device. */
export function remember_login_access(identifiant: string, motDePasse: boolean): void {
  storage_set('local', LOGIN_ACCESS_KEY, JSON.stringify({ identifiant, motDePasse }));
}

function has_password(identifiant: string): boolean {
  const v = read_json(LOGIN_ACCESS_KEY);
  if (!v || typeof v !== 'object') return true;
  const acces = v as Record<string, unknown>;
  if (typeof acces.identifiant !== 'string' || !same_identifier(acces.identifiant, identifiant)) return true;
  return acces.motDePasse !== false;
}

/**
 * The way back offered on the join screen, or null. A quick account whose secret the owner's
 * server has refused since has none: only a new code lets it in.
 */
export function read_way_back(): WayBack | null {
  const v = signed_out_member();
  if (!v || typeof v !== 'object') return null;
  const { identifiant, nom, reconnexion } = v as Record<string, unknown>;
  if (typeof identifiant !== 'string' || !identifiant) return null;
  const secret = holds_secret_for(identifiant);
  if (reconnexion === true && !secret) return null;
  return { identifiant, nom: typeof nom === 'string' && nom ? nom : identifiant, reconnexion: secret, motDePasse: has_password(identifiant) };
}

function spent_codes(): string[] {
  const v = read_json(SPENT_CODES_KEY);
  return Array.isArray(v) ? v.filter((c): c is string => typeof c === 'string') : [];
}

export function remember_spent_code(code: string): void {
  if (!/^\d{6}$/.test(code)) return;
  storage_set('local', SPENT_CODES_KEY, JSON.stringify([...spent_codes().filter((c) => c !== code), code].slice(-SPENT_CODES_KEPT)));
}

export function spent_code(code: string): boolean {
  return code !== '' && spent_codes().includes(code);
}
