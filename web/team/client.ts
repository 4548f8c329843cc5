// The collaborator's client of the owner's team server: where the server is, whether this page is
// a collaborator, joining, logging in, reconnecting, reading the snapshot, sending changes, and
// what the device keeps in browser storage between pages.
//
// Exported for the join screen and the synchronisation loops:
// - storage: master_base_url, set_master_base_url, set_collaborator_flag, is_marked_collaborator,
//   read_reconnect_credentials, store_reconnect_credentials, read_team_token, store_team_token.
// - addresses: master_url_for(path), page_has_host_meta(), parse_invitation_input(text), device_label_from_agent().
// - calls: find_master(code), detect_collaborator_mode(), join_with_code(text, label),
//   poll_join_request(id), reconnect_session(), fetch_salt(identifiant), collaborator_login(form),
//   fetch_team_snapshot(token, still_open), send_team_mutation(token, mutation, force, still_open),
//   team_logout(token, leave). `still_open` says whether the call's session still runs on this
//   device: a refusal met once it ended opens no new session.
// - may_leave_collaborator_mode(): whether the join screen may offer the way back to owner mode.
// The offline queue's storage is in offline_queue.ts.
import { has_native_layer } from '../bridge/platform';
import { discover_team_master } from '../bridge/team';
import type { Account } from '../storage/accounts';
import { APP_CONFIG } from '../storage/app_config';
import type { ModuleRecord } from '../storage/db';
import { store_text, stored_text, type BrowserStorageKind } from '../storage/local_prefs';
import { is_plain_object } from '../storage/record_check';
import { pbkdf2_hex, random_hex } from '../storage/security';
import type { StructureSettings } from '../storage/settings';

export const STORAGE_KEYS = Object.freeze({
  token: 'talvek-wifi-secondary-token',
  masterUrl: 'talvek-wifi-master-url',
  mark: 'talvek-wifi-mode-secondaire',
  reconnect: 'talvek-wifi-reconnect-v2',
  queue: 'talvek-wifi-offline-queue',
});

const HOST_META = 'talvek-wifi-host';
const JOIN_PATH = '/rejoindre-equipe';
const PROBE_TIMEOUT_MS = 900;

export const CLIENT_MESSAGES = Object.freeze({
  aucunMaitre:
    'Aucun poste patron détecté : connectez-vous au même Wi-Fi ou au partage de connexion du patron puis réessayez.',
  aucuneSession: 'Aucune session enregistrée.',
  reconnexionRevoquee: 'Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si besoin.',
  horsReseau: 'Hors du réseau.',
  sessionRevoquee: 'Votre session a été révoquée par le patron.',
  snapshotHorsLigne:
    "Hors du réseau : vos saisies sont gardées sur cet appareil et s'enverront dès le retour sur le Wi-Fi du patron.",
  roleRefuse: 'Votre rôle ne permet pas cette action.',
  conflit: 'Cette fiche a été modifiée en même temps : choisissez la version à garder.',
  mutationHorsLigne: 'Hors du réseau : votre saisie est enregistrée localement et partira dès le retour du Wi-Fi.',
  memoirePleine: 'Modification non enregistrée : la mémoire de cet appareil est pleine ou bloquée.',
  lienTropLent: "Modification trop volumineuse pour cette connexion : elle n'arrive pas assez vite au poste patron.",
  maitreIndisponible: "Le poste patron n'a pas pu enregistrer la modification pour l'instant : elle reste en attente et sera renvoyée.",
});

export interface ReconnectCredentials {
  identifiant: string;
  reconnect_secret: string;
  master_url: string;
}

export interface TeamMutation {
  op_uuid: string;
  type: 'upsert' | 'delete';
  table: string;
  record?: ModuleRecord | Record<string, unknown>;
  id?: string;
  base_version?: number;
  /** The operation of the version the change was made from, as this device showed it. */
  depuis_op?: string;
  cree_le: string;
}

/** Her withdrawal of her versions of one record, which she no longer stands by. */
export interface TeamWithdrawal {
  op_uuid: string;
  type: 'retrait';
  table: string;
  id: string;
  retire_ops: string[];
}

export interface CollaboratorDetection {
  estSecondaire: boolean;
  app_nom?: string;
  app_version?: string;
  structure_nom?: string;
  revision?: number;
  inviteParam?: string;
}

/** A session answer of the owner's server: login, reconnection, accepted join, snapshot read. */
export interface TeamSessionAnswer {
  ok: boolean;
  token?: string;
  compte?: Account;
  structure?: Partial<StructureSettings>;
  tables?: Record<string, unknown[]>;
  tombstones?: unknown[];
  revision?: number;
  /** The owner's stable identity, when its server knows it. */
  identifiant_maitre?: string;
  revoque?: boolean;
  erreur?: string;
  [cle: string]: unknown;
}

export interface MutationResult {
  ok: boolean;
  record?: Record<string, unknown>;
  revision?: number;
  idempotent?: boolean;
  revoque?: boolean;
  conflit?: boolean;
  current?: Record<string, unknown>;
  horsLigne?: boolean;
  /** With `horsLigne`: the owner answered but could not store the change now (5xx). */
  indisponible?: boolean;
  /** With `indisponible`: the server's own words on why (the change limit, a full disk...), when it gave them. */
  raison?: string;
  /** Still arriving when the owner had to cut it: over this link it would be cut again. */
  lienTropLent?: boolean;
  /** An edit of a record deleted on the owner: it went to the owner, who decides; nothing is served. */
  decision_proprietaire?: boolean;
  /** Refused until the owner answers her earlier versions of the record: it may go again once it has. */
  versions_en_attente?: boolean;
  /** A deletion of a record the owner does not hold: nothing to do, it is gone. */
  deja_absente?: boolean;
  /** The owner's words about an accepted change. */
  message?: string;
  erreur?: string;
  [cle: string]: unknown;
}

export interface LoginForm {
  identifiant: string;
  sel_hex: string;
  pin: string;
  mot_de_passe?: string;
  code_invite?: string;
  nouveau_pin?: string;
  nouveau_mot_de_passe?: string;
  device_label: string;
}

// ---- Browser storage: every failure gives the empty value or is ignored ----

export function storage_get(kind: BrowserStorageKind, key: string): string {
  return stored_text(kind, key) ?? '';
}

/** Returns false when the storage is missing, full or refused: it then keeps what it had. */
export const storage_set = store_text;

const without_trailing_slash = (url: string) => url.replace(/\/+$/, '');

export function master_base_url(): string {
  return without_trailing_slash(storage_get('local', STORAGE_KEYS.masterUrl));
}

export function set_master_base_url(url: string): void {
  const t = String(url ?? '').trim();
  storage_set('local', STORAGE_KEYS.masterUrl, t ? without_trailing_slash(t) : null);
}

export function set_collaborator_flag(on: boolean): void {
  if (on) {
    storage_set('local', STORAGE_KEYS.mark, '1');
    return;
  }
  storage_set('local', STORAGE_KEYS.mark, null);
  storage_set('local', STORAGE_KEYS.reconnect, null);
  storage_set('local', STORAGE_KEYS.masterUrl, null);
}

export function read_reconnect_credentials(): ReconnectCredentials | null {
  try {
    const v = JSON.parse(storage_get('local', STORAGE_KEYS.reconnect) || 'null') as Record<string, unknown> | null;
    if (!v || typeof v !== 'object') return null;
    if (typeof v.identifiant !== 'string' || !v.identifiant) return null;
    if (typeof v.reconnect_secret !== 'string' || !v.reconnect_secret) return null;
    return { identifiant: v.identifiant, reconnect_secret: v.reconnect_secret, master_url: typeof v.master_url === 'string' ? v.master_url : '' };
  } catch {
    return null;
  }
}

export function store_reconnect_credentials(c: ReconnectCredentials | null): void {
  if (!c) {
    storage_set('local', STORAGE_KEYS.reconnect, null);
    return;
  }
  storage_set('local', STORAGE_KEYS.reconnect, JSON.stringify(c));
  storage_set('local', STORAGE_KEYS.mark, '1');
  if (c.master_url) set_master_base_url(c.master_url);
}

export function is_marked_collaborator(): boolean {
  return storage_get('local', STORAGE_KEYS.mark) === '1' || read_reconnect_credentials() !== null;
}

export function read_team_token(): string {
  return storage_get('session', STORAGE_KEYS.token);
}

export function store_team_token(token: string | null): void {
  storage_set('session', STORAGE_KEYS.token, token ? token : null);
}

// ---- Addresses ----

export function page_has_host_meta(): boolean {
  try {
    return globalThis.document?.querySelector(`meta[name="${HOST_META}"]`) != null;
  } catch {
    return false;
  }
}

function page_location(): { pathname: string; search: string; origin: string } | null {
  try {
    const l = globalThis.location;
    return l ? { pathname: l.pathname, search: l.search, origin: l.origin } : null;
  } catch {
    return null;
  }
}

export function master_url_for(path: string): string {
  if (page_has_host_meta()) return path;
  return master_base_url() + path;
}

/**
 * The address of the owner a change is made for: the page's own origin on a page the owner's
 * server served, else the stored owner address.
 */
export function current_master_address(): string {
  if (page_has_host_meta()) return page_location()?.origin ?? '';
  return master_base_url();
}

export function parse_invitation_input(texte: string): { code: string; base?: string } {
  const t = String(texte ?? '').trim();
  const lien = /[?&]invite=(\d{6})\b/i.exec(t);
  if (lien) {
    const base = /^(https?:\/\/[^/?#\s]+)/i.exec(t);
    return base ? { code: lien[1], base: base[1] } : { code: lien[1] };
  }
  return { code: t.replace(/\D/g, '').slice(0, 6) };
}

export function device_label_from_agent(agent: string = globalThis.navigator?.userAgent ?? ''): string {
  const a = agent.toLowerCase();
  if (a.includes('android')) return 'Téléphone Android';
  if (a.includes('iphone') || a.includes('ipad') || a.includes('ios')) return 'iPhone / iPad';
  if (a.includes('windows')) return 'Ordinateur Windows';
  if (a.includes('mac')) return 'Ordinateur Mac';
  return 'Appareil collaborateur';
}

// ---- HTTP ----

interface HttpAnswer {
  status: number;
  contentType: string;
  /** The parsed body, or undefined when it is not JSON. */
  body: unknown;
}

async function http(path: string, init: RequestInit = {}, signal?: AbortSignal): Promise<HttpAnswer> {
  const method = init.method ?? 'GET';
  const response = await fetch(master_url_for(path), {
    ...init,
    method,
    ...(method === 'GET' ? { cache: 'no-store' as RequestCache } : {}),
    signal,
  });
  const text = await response.text();
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    body = undefined;
  }
  return { status: response.status, contentType: response.headers.get('content-type') ?? '', body };
}

const json_post = (body: unknown, token?: string): RequestInit => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json', ...(token !== undefined ? { Authorization: `Bearer ${token}` } : {}) },
  body: JSON.stringify(body),
});

const is_success = (status: number) => status >= 200 && status <= 299;
const object_or_none = (v: unknown): Record<string, unknown> | undefined => (is_plain_object(v) ? v : undefined);
const as_object = (v: unknown): Record<string, unknown> => object_or_none(v) ?? {};
const text_or = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);
const text_or_none = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const number_or_none = (v: unknown): number | undefined => (typeof v === 'number' ? v : undefined);

/** The parsed JSON body; a body that is not JSON fails the call. */
function parsed(answer: HttpAnswer): unknown {
  if (answer.body === undefined) throw new Error('Réponse illisible du poste patron.');
  return answer.body;
}

// ---- Finding the owner ----

export async function find_master(code = ''): Promise<boolean> {
  if (page_has_host_meta()) return true;
  const stored = master_base_url();
  if (stored) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      const r = await fetch(`${stored}/api/wifi/info`, { headers: { Accept: 'application/json' }, signal: controller.signal, cache: 'no-store' });
      if (is_success(r.status)) return true;
    } catch {
      // Unreachable or too slow: try the other ways.
    } finally {
      clearTimeout(timer);
    }
  }
  try {
    const r = await fetch('/api/wifi/info', { headers: { Accept: 'application/json' }, cache: 'no-store' });
    if (is_success(r.status) && (r.headers.get('content-type') ?? '').includes('application/json')) return true;
  } catch {
    // Same as above.
  }
  const found = as_object(await discover_team_master(APP_CONFIG.identifiantPaquet, code));
  if (found.ok && typeof found.url_base === 'string' && found.url_base !== '') {
    set_master_base_url(found.url_base);
    return true;
  }
  return false;
}

/** Whether this page was opened at the join link's path. */
export const on_join_page = () => (page_location()?.pathname ?? '').includes(JOIN_PATH);

export async function detect_collaborator_mode(): Promise<CollaboratorDetection> {
  const l = page_location();
  let inviteParam: string;
  try {
    inviteParam = (new URLSearchParams(l?.search ?? '').get('invite') ?? '').trim();
  } catch {
    inviteParam = '';
  }
  const chemin = on_join_page();
  const meta = page_has_host_meta();
  const marque = is_marked_collaborator();
  // A page the owner's server served is always a collaborator page.
  const repli = chemin || inviteParam !== '' || marque || meta;
  if (has_native_layer() && !chemin && !inviteParam && !marque) return { estSecondaire: false };
  if (!repli) return { estSecondaire: false };
  try {
    await find_master(inviteParam);
    const r = await http('/api/wifi/info', { headers: { Accept: 'application/json' } });
    if (!is_success(r.status)) return { estSecondaire: repli, inviteParam };
    if (!r.contentType.includes('application/json')) return { estSecondaire: marque || meta, inviteParam };
    const info = as_object(r.body);
    if (info.mode_principal === true) {
      return {
        estSecondaire: true,
        app_nom: text_or_none(info.app_nom),
        app_version: text_or_none(info.app_version),
        structure_nom: text_or_none(info.structure_nom),
        revision: number_or_none(info.revision),
        inviteParam,
      };
    }
  } catch {
    // Unreachable owner: the page stays what its address and marks say.
  }
  return { estSecondaire: repli, inviteParam };
}

/** The join screen may offer the way back to owner mode, except on a page an owner's server served. */
export function may_leave_collaborator_mode(): boolean {
  return has_native_layer() || !page_has_host_meta();
}

// ---- Joining and logging in ----

export async function join_with_code(texte: string, device_label: string): Promise<unknown> {
  const { code, base } = parse_invitation_input(texte);
  if (base) set_master_base_url(base);
  const found = await find_master(code);
  if (!found && !base) return { ok: false, erreur: CLIENT_MESSAGES.aucunMaitre };
  return parsed(await http('/api/wifi/rejoindre', json_post({ code, device_label })));
}

export async function poll_join_request(demande_id: string): Promise<unknown> {
  const answer = parsed(await http(`/api/wifi/statut-demande?demande_id=${encodeURIComponent(demande_id)}`));
  const a = as_object(answer);
  if (a.ok && a.statut === 'acceptee' && typeof a.token === 'string' && a.token && a.compte) {
    store_team_token(a.token);
    if (typeof a.reconnect_secret === 'string' && a.reconnect_secret) {
      store_reconnect_credentials({
        identifiant: String(as_object(a.compte).identifiant ?? ''),
        reconnect_secret: a.reconnect_secret,
        master_url: master_base_url(),
      });
    }
  }
  return answer;
}

export async function reconnect_session(): Promise<TeamSessionAnswer> {
  const creds = read_reconnect_credentials();
  if (!creds) return { ok: false, erreur: CLIENT_MESSAGES.aucuneSession };
  try {
    await find_master('');
    const r = await http(
      '/api/wifi/reconnexion',
      json_post({ identifiant: creds.identifiant, reconnect_secret: creds.reconnect_secret, device_label: device_label_from_agent() }),
    );
    const a = as_object(r.body);
    if (r.status === 401 || a.revoque) {
      store_team_token(null);
      store_reconnect_credentials(null);
      return { ok: false, revoque: true, erreur: text_or(a.erreur, CLIENT_MESSAGES.reconnexionRevoquee) };
    }
    if (a.ok && typeof a.token === 'string' && a.token) {
      store_team_token(a.token);
      store_reconnect_credentials({ ...creds, master_url: master_base_url() || creds.master_url });
      return a as TeamSessionAnswer;
    }
    return { ok: false, erreur: text_or(a.erreur, CLIENT_MESSAGES.horsReseau) };
  } catch {
    return { ok: false, erreur: CLIENT_MESSAGES.horsReseau };
  }
}

export async function fetch_salt(identifiant: string): Promise<unknown> {
  await find_master('');
  const id = encodeURIComponent(String(identifiant ?? '').trim().toLowerCase());
  return parsed(await http(`/api/wifi/salt?identifiant=${id}`));
}

export async function collaborator_login(form: LoginForm): Promise<unknown> {
  const pin_hash_hex = await pbkdf2_hex(form.pin, form.sel_hex);
  const mot_de_passe_hash_hex = form.mot_de_passe ? await pbkdf2_hex(form.mot_de_passe, form.sel_hex) : '';
  let nouveau_sel_hex = '';
  let nouveau_pin_hash_hex = '';
  let nouveau_mdp_hash_hex = '';
  if (/^\d{6}$/.test(form.nouveau_pin ?? '')) {
    nouveau_sel_hex = random_hex(16);
    nouveau_pin_hash_hex = await pbkdf2_hex(form.nouveau_pin!, nouveau_sel_hex);
    if ((form.nouveau_mot_de_passe ?? '').length >= 6) nouveau_mdp_hash_hex = await pbkdf2_hex(form.nouveau_mot_de_passe!, nouveau_sel_hex);
  }
  const answer = parsed(
    await http(
      '/api/wifi/login',
      json_post({
        identifiant: String(form.identifiant ?? '').trim().toLowerCase(),
        pin_hash_hex,
        mot_de_passe_hash_hex,
        code_invite: form.code_invite ?? '',
        nouveau_sel_hex,
        nouveau_pin_hash_hex,
        nouveau_mdp_hash_hex,
        device_label: form.device_label,
      }),
    ),
  );
  const a = as_object(answer);
  if (a.ok && typeof a.token === 'string' && a.token) store_team_token(a.token);
  return answer;
}

// ---- Snapshot and changes ----

/**
 * Whether the session a call was made for is still the one this device runs: once it ended here
 * (the member signed out, another session opened), a refusal is that ending's, not the owner's.
 */
export type SessionStillOpen = () => boolean;

const always_open: SessionStillOpen = () => true;

/**
 * The token to retry with after a refused session, or the reconnection's refusal. A session this
 * device ended is not opened again behind its member's back: no reconnection then, and one that
 * opened while it ended is closed again.
 */
async function renewed_token(still_open: SessionStillOpen): Promise<{ token: string } | { revoque: true; erreur?: string } | null> {
  if (!still_open() || !read_reconnect_credentials()) return null;
  const r = await reconnect_session();
  if (r.ok && r.token) {
    if (still_open()) return { token: r.token };
    await close_late_session(r.token);
    return null;
  }
  if (r.revoque) return { revoque: true, erreur: r.erreur };
  return null;
}

/** A session opened for a call whose own session ended meanwhile: the server forgets it, and so does this tab. */
async function close_late_session(token: string): Promise<void> {
  if (read_team_token() === token) store_team_token(null);
  await post_logout(token);
}

function snapshot_answer(r: HttpAnswer): TeamSessionAnswer | 'refused' {
  if (r.status === 401 || r.status === 403) return 'refused';
  if (r.body === undefined) return { ok: false, erreur: CLIENT_MESSAGES.snapshotHorsLigne };
  return r.body as TeamSessionAnswer;
}

export async function fetch_team_snapshot(token: string, still_open: SessionStillOpen = always_open): Promise<TeamSessionAnswer> {
  const get = (t: string) => http('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${t}`, Accept: 'application/json' } });
  try {
    const first = await get(token);
    const judged = snapshot_answer(first);
    if (judged !== 'refused') return judged;
    const revoked = { ok: false, revoque: true, erreur: text_or(as_object(first.body).erreur, CLIENT_MESSAGES.sessionRevoquee) };
    const renewed = await renewed_token(still_open);
    if (renewed && 'revoque' in renewed) return { ok: false, revoque: true, erreur: text_or(renewed.erreur, CLIENT_MESSAGES.sessionRevoquee) };
    if (!renewed) return revoked;
    // One retry, judged by its own answer.
    const second = await get(renewed.token);
    const again = snapshot_answer(second);
    if (again !== 'refused') return again;
    return { ok: false, revoque: true, erreur: text_or(as_object(second.body).erreur, CLIENT_MESSAGES.sessionRevoquee) };
  } catch {
    return { ok: false, erreur: CLIENT_MESSAGES.snapshotHorsLigne };
  }
}

function mutation_answer(r: HttpAnswer): MutationResult | 'refused' {
  const a = as_object(r.body);
  if (r.status === 401) return 'refused';
  if (r.status === 403) return { ok: false, erreur: text_or(a.erreur, CLIENT_MESSAGES.roleRefuse) };
  if (r.status === 409) {
    return { ok: false, conflit: true, current: object_or_none(a.current), revision: number_or_none(a.revision), erreur: text_or(a.erreur, CLIENT_MESSAGES.conflit) };
  }
  // Too large for this link: sent again, it would be cut again. Other 5xx answers are sent again.
  if (r.status >= 500 && a.lien_trop_lent === true) return { ok: false, lienTropLent: true, erreur: text_or(a.erreur, CLIENT_MESSAGES.lienTropLent) };
  // The owner could not store it now ("occupé", full disk): not a refusal, the change is sent again.
  if (r.status >= 500) {
    const raison = text_or(a.erreur, '');
    return { ok: false, horsLigne: true, indisponible: true, erreur: raison || CLIENT_MESSAGES.maitreIndisponible, ...(raison ? { raison } : {}) };
  }
  if (r.body === undefined) return { ok: false, horsLigne: true, erreur: CLIENT_MESSAGES.mutationHorsLigne };
  return r.body as MutationResult;
}

export async function send_team_mutation(token: string, mutation: TeamMutation | TeamWithdrawal, force = false, still_open: SessionStillOpen = always_open): Promise<MutationResult> {
  const body = { ...mutation, force };
  const post = (t: string) => http('/api/wifi/mutate', json_post(body, t));
  let first: HttpAnswer;
  try {
    first = await post(token);
  } catch {
    return { ok: false, horsLigne: true, erreur: CLIENT_MESSAGES.mutationHorsLigne };
  }
  const judged = mutation_answer(first);
  if (judged !== 'refused') return judged;
  const revoked: MutationResult = { ok: false, revoque: true, erreur: text_or(as_object(first.body).erreur, CLIENT_MESSAGES.sessionRevoquee) };
  const renewed = await renewed_token(still_open);
  if (!renewed || 'revoque' in renewed) return revoked;
  try {
    // One retry, judged by its own answer: a conflict or a network failure stays what it is.
    const again = mutation_answer(await post(renewed.token));
    return again === 'refused' ? revoked : again;
  } catch {
    return { ok: false, horsLigne: true, erreur: CLIENT_MESSAGES.mutationHorsLigne };
  }
}

export async function team_logout(token: string, leave = false): Promise<void> {
  store_team_token(null);
  if (leave) set_collaborator_flag(false);
  await post_logout(token);
}

async function post_logout(token: string): Promise<void> {
  try {
    await http('/api/wifi/logout', { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
  } catch {
    // The session ends on the device whatever the server answers.
  }
}
