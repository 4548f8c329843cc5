// Test support for the team client: browser storages in memory, and a small stand-in for the
// owner's server answering the mutation and snapshot endpoints through a stubbed fetch.
import { vi } from 'vitest';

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
  body: any;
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

/**
 * The mutation and snapshot endpoints of an owner's server: idempotent by op_uuid, a 409 when an
 * upsert's base version is older than the stored one (unless forced), one table.
 */
export class FakeOwnerServer {
  rows = new Map<string, Record<string, any>>();
  applied: string[] = [];
  /** The op_uuids in the order the server accepted them. */
  order: string[] = [];
  token = 'a'.repeat(64);
  down = false;
  revision = 1;
  /** Runs before each request is answered; may throw 'network' by returning it. */
  before?: (req: FakeRequest) => 'network' | void | Promise<'network' | void>;

  handler: FakeHandler = async (req) => {
    if ((await this.before?.(req)) === 'network' || this.down) return 'network';
    if (req.headers.authorization !== `Bearer ${this.token}`) return { status: 401, body: { ok: false, erreur: 'Session inconnue ou expirée.' } };
    if (req.url.endsWith('/api/wifi/snapshot')) {
      return {
        status: 200,
        body: { ok: true, compte: { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' }, revision: this.revision, structure: {}, tables: { enfants_pensionnaires_orphelinat: [...this.rows.values()] }, tombstones: [] },
      };
    }
    const m = req.body;
    if (this.applied.includes(m.op_uuid)) return { status: 200, body: { ok: true, idempotent: true, revision: this.revision } };
    if (m.type === 'upsert') {
      const stored = this.rows.get(m.record.id);
      const current = stored ? stored.version_enregistrement : 0;
      if (stored && m.base_version !== undefined && !m.force && m.base_version < current) {
        return { status: 409, body: { ok: false, conflict: true, current: stored, erreur: 'Conflit de version : cette fiche a été modifiée ailleurs.' } };
      }
      const version = stored ? (m.base_version !== undefined ? Math.max(current, m.base_version) : current) + 1 : 1;
      const record = { ...m.record, version_enregistrement: version, op_uuid: m.op_uuid };
      this.rows.set(record.id, record);
      this.applied.push(m.op_uuid);
      this.order.push(m.op_uuid);
      this.revision += 1;
      return { status: 200, body: { ok: true, record, revision: this.revision } };
    }
    this.rows.delete(m.id);
    this.applied.push(m.op_uuid);
    this.order.push(m.op_uuid);
    this.revision += 1;
    return { status: 200, body: { ok: true, revision: this.revision } };
  };
}
