// What the root needs from the collaborator client: detection, the collaborator mark, the bearer
// token and the session calls. The team client replaces the session calls; until then a collaborator
// page can be entered and left, and no session ever opens.
import type { Account } from '../storage/accounts';
import type { StructureSettings } from '../storage/settings';
import { has_native_layer } from '../bridge';

export interface CollaboratorDetection {
  estSecondaire: boolean;
  app_nom?: string;
  app_version?: string;
  structure_nom?: string;
  revision?: number;
  inviteParam?: string;
}

export interface TeamSessionAnswer {
  ok: boolean;
  token?: string;
  compte?: Account;
  structure?: Partial<StructureSettings>;
  tables?: Record<string, unknown[]>;
  revoque?: boolean;
  erreur?: string;
}

const TOKEN_KEY = 'talvek-wifi-secondary-token';
const MARK_KEY = 'talvek-wifi-mode-secondaire';
const RECONNECT_KEY = 'talvek-wifi-reconnect-v2';
const MASTER_URL_KEY = 'talvek-wifi-master-url';
const HOST_META = 'talvek-wifi-host';
const JOIN_PATH = 'rejoindre-equipe';

function guarded<T>(lire: () => T, defaut: T): T {
  try {
    return lire();
  } catch {
    return defaut;
  }
}

export function page_has_host_meta(): boolean {
  return guarded(() => document.querySelector(`meta[name="${HOST_META}"]`) !== null, false);
}

export function page_is_join_path(): boolean {
  return guarded(() => location.pathname.includes(JOIN_PATH), false);
}

function read_reconnect_credentials(): { identifiant: string; reconnect_secret: string } | null {
  return guarded(() => {
    const v = JSON.parse(localStorage.getItem(RECONNECT_KEY) ?? 'null') as Record<string, unknown> | null;
    return v && typeof v.identifiant === 'string' && v.identifiant && typeof v.reconnect_secret === 'string' && v.reconnect_secret
      ? { identifiant: v.identifiant, reconnect_secret: v.reconnect_secret }
      : null;
  }, null);
}

export function has_reconnect_credentials(): boolean {
  return read_reconnect_credentials() !== null;
}

export async function detect_collaborator_mode(): Promise<CollaboratorDetection> {
  const inviteParam = guarded(() => (new URLSearchParams(location.search).get('invite') ?? '').trim(), '');
  const chemin = page_is_join_path();
  const marque = guarded(() => localStorage.getItem(MARK_KEY) === '1', false) || has_reconnect_credentials();
  if (!chemin && !inviteParam && !marque) return { estSecondaire: false };
  return { estSecondaire: chemin || inviteParam !== '' || marque, inviteParam };
}

export function set_collaborator_flag(actif: boolean): void {
  guarded(() => {
    if (actif) localStorage.setItem(MARK_KEY, '1');
    else {
      localStorage.removeItem(MARK_KEY);
      localStorage.removeItem(RECONNECT_KEY);
      localStorage.removeItem(MASTER_URL_KEY);
    }
  }, undefined);
}

export function read_team_token(): string {
  return guarded(() => sessionStorage.getItem(TOKEN_KEY) ?? '', '');
}

export function store_team_token(token: string | null): void {
  guarded(() => (token ? sessionStorage.setItem(TOKEN_KEY, token) : sessionStorage.removeItem(TOKEN_KEY)), undefined);
}

export async function reconnect_session(): Promise<TeamSessionAnswer> {
  return { ok: false };
}

export async function fetch_team_snapshot(_token: string): Promise<TeamSessionAnswer> {
  return { ok: false };
}

export async function team_logout(_token: string): Promise<void> {
  store_team_token(null);
}

/** The join screen may offer the way back to owner mode, except on a page an owner's server served. */
export function may_leave_collaborator_mode(): boolean {
  return has_native_layer() || !page_has_host_meta();
}
