// Test support for the team client: browser storages in memory, and a small stand-in for the
// owner's server answering the mutation and snapshot endpoints through a stubbed fetch.
import { vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { set_master_base_url, store_team_token } from './client';
import { ConflictList } from './conflicts';
import type { OwnerChoiceOutcome, OwnerResolution } from './owner_choices';
import { default_structure_settings } from '../storage/settings';
import type { FoyoraDatabase } from '../storage/db';
import { CollaboratorSync } from './sync_collaborator';
import { OwnerSync, type OwnerSyncDeps } from './sync_owner';

/** An owner's synchronisation with sharing on, a native layer, and the server's calls `over` gives. */
export function owner_sync_of(db: FoyoraDatabase, conflits: ConflictList, over: Partial<OwnerSyncDeps>): OwnerSync {
  return new OwnerSync({
    db,
    conflits,
    status: () => ({ actif: true }),
    shown: () => ({ structure: default_structure_settings(), invitations: [] }),
    on_status: () => {},
    on_accounts: () => {},
    on_invitations: () => {},
    on_records_changed: () => {},
    has_native: () => true,
    ...over,
  });
}

/** The resolution of an owner's choice carried out; a choice asked again fails the test. */
export function resolved(o: OwnerChoiceOutcome): OwnerResolution {
  if (o.etat !== 'resolu') throw new Error(`choice asked again: ${JSON.stringify(o.conflit)}`);
  return o.resolution;
}

export class MemoryStorage implements Storage {
  private m = new Map<string, string>();
  get length() {
    return this.m.size;
  }
  clear() {
    this.m.clear();
  }
  getItem(k: string) {
    return this.m.has(k) ? this.m.get(k)! : null;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.m.delete(k);
  }
  setItem(k: string, v: string) {
    this.m.set(k, String(v));
  }
}

/** Local storage refuses every write of this key, as a full storage does; the spy, to restore it. */
export function refuse_local_writes_of(key: string) {
  const setItem = localStorage.setItem.bind(localStorage);
  return vi.spyOn(localStorage, 'setItem').mockImplementation((k: string, v: string) => {
    if (k === key) throw new Error('QuotaExceededError');
    setItem(k, v);
  });
}

/** Fresh local and session storages, no meta tag, a page address. */
export function install_browser_storage(origin = 'http://192.168.1.10:47820') {
  const local = new MemoryStorage();
  const session = new MemoryStorage();
  vi.stubGlobal('localStorage', local);
  vi.stubGlobal('sessionStorage', session);
  const u = new URL(origin);
  vi.stubGlobal('location', { origin: u.origin, pathname: u.pathname, search: u.search });
  return { local, session };
}

export interface FakeRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  /** The parsed JSON body, when the request has one. */
  body: Record<string, unknown> | undefined;
}

export type FakeHandler = (req: FakeRequest) => { status: number; body?: unknown; text?: string } | 'network' | Promise<{ status: number; body?: unknown; text?: string } | 'network'>;

/** Stubs fetch with a handler; 'network' makes the request fail as a lost connection does. */
export function install_fetch(handler: FakeHandler): FakeRequest[] {
  const seen: FakeRequest[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries((init.headers as Record<string, string>) ?? {})) headers[k.toLowerCase()] = v;
    const req: FakeRequest = { url: String(url), method: init.method ?? 'GET', headers, body: init.body ? JSON.parse(String(init.body)) : undefined };
    seen.push(req);
    const a = await handler(req);
    if (a === 'network') throw new TypeError('Failed to fetch');
    const text = a.text ?? JSON.stringify(a.body ?? {});
    return new Response(text, { status: a.status, headers: { 'content-type': a.text !== undefined ? 'text/html' : 'application/json' } });
  });
  return seen;
}

/** The server's words to a member whose edit of a deleted record waits for the owner. */
export const FAKE_OWNER_DECIDES = "Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et c'est lui qui décidera de la garder ou non.";

type FakeAnswer = { status: number; body?: unknown; text?: string } | 'network';

/** A record as the fake server stores it. */
type FakeRow = { id: string; version_enregistrement?: number } & Record<string, unknown>;

/** A change as the fake server reads it from a request body. */
type FakeChange = { op_uuid: string; type: string; table: string; record: FakeRow; id: string; base_version?: number; force?: boolean; retire_ops?: string[] };

/**
 * The info, mutation and snapshot endpoints of an owner's server: idempotent by op_uuid, a 409 when
 * a change's base version is older than the stored one (forced or not), one table; each version
 * stored names its author (`modifie_par`), and the snapshot lists the team. Accepted
 * changes wait in `pulled` for the owner, as the real server queues them. As the real server, it
 * never serves an edit of a record it holds a deletion marker for (it goes to the owner for its
 * decision), and takes a deletion of a record it does not hold as done, without a trace.
 */
export class FakeOwnerServer {
  rows = new Map<string, FakeRow>();
  /** The ids with a deletion marker. */
  deleted = new Set<string>();
  /** When the markers say the records were deleted, and by whom. */
  deleted_at = '2026-12-15T08:30:00.000Z';
  deleted_by = 'directrice';
  applied: string[] = [];
  /** The op_uuids in the order the server accepted them. */
  order: string[] = [];
  /** Accepted changes as the owner pulls them. */
  pulled: Record<string, unknown>[] = [];
  token = 'a'.repeat(64);
  /** The owner's identity, answered by info and the snapshot ("" answers none). */
  identite = 'maitre-1';
  /** Every address the requests went to. */
  hosts: string[] = [];
  down = false;
  revision = 1;
  /** The team as the snapshot lists it. */
  membres = [
    { identifiant: 'directrice', nom_complet: 'Directrice', role: 'proprietaire' },
    { identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' },
    { identifiant: 'bintou', nom_complet: 'Bintou Sarr', role: 'operateur' },
  ];
  /** The member's versions and deletions the owner holds in a conflict, served with the snapshot when set. */
  attente?: unknown[];
  /** Runs before each request is answered; may throw 'network' by returning it. */
  before?: (req: FakeRequest) => 'network' | void | Promise<'network' | void>;
  /** Answers a request in place of the server when it returns something (a 503, a refusal...). */
  override?: (req: FakeRequest) => FakeAnswer | undefined;

  private identity(): Record<string, string> {
    return this.identite ? { identifiant_maitre: this.identite } : {};
  }

  handler: FakeHandler = async (req) => {
    if ((await this.before?.(req)) === 'network' || this.down) return 'network';
    this.hosts.push(new URL(req.url, 'http://page.invalid').origin);
    const remplace = this.override?.(req);
    if (remplace !== undefined) return remplace;
    if (req.url.endsWith('/api/wifi/info')) {
      return { status: 200, body: { app_nom: 'TALVEK Foyora', app_version: '2.2.0', mode_principal: true, revision: this.revision, structure_nom: 'Foyer', ...this.identity() } };
    }
    if (req.headers.authorization !== `Bearer ${this.token}`) return { status: 401, body: { ok: false, erreur: 'Session inconnue ou expirée.' } };
    if (req.url.endsWith('/api/wifi/snapshot')) {
      return {
        status: 200,
        body: {
          ok: true,
          compte: { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' },
          revision: this.revision,
          structure: {},
          tables: { enfants_pensionnaires_orphelinat: [...this.rows.values()] },
          membres: this.membres,
          tombstones: [...this.deleted]
            .filter((id) => !this.rows.has(id))
            .map((id) => ({ deleted_at: this.deleted_at, deleted_by: this.deleted_by, id, table: 'enfants_pensionnaires_orphelinat' })),
          ...this.identity(),
          ...(this.attente ? { attente_patron: this.attente } : {}),
        },
      };
    }
    const m = req.body as FakeChange;
    if (this.applied.includes(m.op_uuid)) return { status: 200, body: { ok: true, idempotent: true, revision: this.revision } };
    if (m.type === 'retrait') {
      // Her versions she withdrew are named as waiting no more, and the owner is told.
      const ops = new Set(m.retire_ops ?? []);
      this.applied.push(m.op_uuid);
      this.order.push(m.op_uuid);
      this.attente = this.attente?.filter((w) => !ops.has(String((w as { op_uuid?: unknown }).op_uuid)));
      this.pulled.push({ type: 'retrait', table: m.table, op_uuid: m.op_uuid, id: m.id, utilisateur: 'awa', retire_ops: [...ops] });
      return { status: 200, body: { ok: true, retirees: ops.size, revision: this.revision } };
    }
    if (m.type === 'upsert' && !this.rows.has(m.record.id) && this.deleted.has(m.record.id)) {
      this.applied.push(m.op_uuid);
      this.order.push(m.op_uuid);
      this.pulled.push({ type: 'upsert', table: m.table, op_uuid: m.op_uuid, record: m.record, utilisateur: 'awa', decision_proprietaire: true });
      this.revision += 1;
      return { status: 200, body: { ok: true, decision_proprietaire: true, revision: this.revision, message: FAKE_OWNER_DECIDES } };
    }
    if (m.type === 'upsert') {
      const stored = this.rows.get(m.record.id);
      const current = stored ? (stored.version_enregistrement as number) : 0;
      if (stored && m.base_version !== undefined && m.base_version < current) {
        return { status: 409, body: { ok: false, conflict: true, current: stored, erreur: 'Conflit de version : cette fiche a été modifiée ailleurs.' } };
      }
      const version = stored ? (m.base_version !== undefined ? Math.max(current, m.base_version) : current) + 1 : 1;
      // The server dates a change when it receives it.
      const record = { ...m.record, version_enregistrement: version, op_uuid: m.op_uuid, modifie_le: new Date().toISOString(), modifie_par: 'awa' };
      this.rows.set(record.id, record);
      this.applied.push(m.op_uuid);
      this.order.push(m.op_uuid);
      this.pulled.push({ type: 'upsert', table: m.table, op_uuid: m.op_uuid, record, utilisateur: 'awa', ...(typeof req.body === 'object' && req.body && 'depuis_op' in req.body ? { depuis_op: (req.body as { depuis_op: unknown }).depuis_op } : {}) });
      this.revision += 1;
      return { status: 200, body: { ok: true, record, revision: this.revision } };
    }
    const stored = this.rows.get(m.id);
    if (stored && m.base_version !== undefined && m.base_version < (stored.version_enregistrement ?? 1)) {
      return { status: 409, body: { ok: false, conflict: true, current: stored, erreur: 'Conflit de version : cette fiche a été modifiée ailleurs.' } };
    }
    this.applied.push(m.op_uuid);
    this.order.push(m.op_uuid);
    if (!stored) return { status: 200, body: { ok: true, deja_absente: true, revision: this.revision } };
    this.rows.delete(m.id);
    this.deleted.add(m.id);
    this.pulled.push({ type: 'delete', table: m.table, op_uuid: m.op_uuid, id: m.id, utilisateur: 'awa', base_version: stored.version_enregistrement ?? 1 });
    this.revision += 1;
    return { status: 200, body: { ok: true, revision: this.revision } };
  };
}

/** A member's phone in session with a fresh stand-in of the owner's server, storages in memory. */
export function phone_in_session(compte: Account): { server: FakeOwnerServer; conflits: ConflictList; sync: CollaboratorSync } {
  install_browser_storage();
  set_master_base_url('http://192.168.1.10:47820');
  const server = new FakeOwnerServer();
  install_fetch(server.handler);
  store_team_token(server.token);
  const conflits = new ConflictList();
  const sync = new CollaboratorSync(conflits);
  sync.open_session({ ok: true, compte, tables: {} }, server.token);
  return { server, conflits, sync };
}
