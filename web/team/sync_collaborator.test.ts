import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ModuleMutation } from '../modules/record_form';
import { set_master_base_url, store_team_token } from './client';
import { ConflictList } from './conflicts';
import { enqueue_offline_mutation, queue_entry_for, read_offline_queue } from './offline_queue';
import { CollaboratorSync } from './sync_collaborator';
import { FakeOwnerServer, install_browser_storage, install_fetch } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as any;

let server: FakeOwnerServer;
let sync: CollaboratorSync;
let conflits: ConflictList;

const save = (id: string, nom: string, base_version: number | null = null, op = `op-${id}-${nom}`): ModuleMutation => ({
  type: 'upsert',
  table: TABLE,
  record: { id, nom_enfant: nom, op_uuid: op, version_enregistrement: (base_version ?? 0) + 1 },
  base_version,
});

beforeEach(() => {
  install_browser_storage();
  set_master_base_url('http://192.168.1.10:47820');
  server = new FakeOwnerServer();
  install_fetch(server.handler);
  store_team_token(server.token);
  conflits = new ConflictList();
  sync = new CollaboratorSync(conflits);
  sync.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
});
afterEach(() => vi.unstubAllGlobals());

describe('the offline queue', () => {
  it('three changes with the network lost on the second all reach the server once, in order', async () => {
    let calls = 0;
    server.before = (req) => (req.url.endsWith('/mutate') && ++calls === 2 ? 'network' : undefined);
    for (const n of ['a', 'b', 'c']) enqueue_offline_mutation(queue_entry_for({ op_uuid: `op-${n}`, type: 'upsert', table: TABLE, record: { id: n }, cree_le: 'x' }, { compte: 'awa', maitre: 'http://192.168.1.10:47820' }));
    await sync.flush_offline_queue();
    expect(server.order).toEqual(['op-a']);
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-b', 'op-c']);
    expect(sync.state.enLigne).toBe(false);
    await sync.tick();
    expect(server.order).toEqual(['op-a', 'op-b', 'op-c']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.enLigne).toBe(true);
  });

  it('a change made during a flush and a tick overlapping it go out once, in order, behind the queue', async () => {
    server.down = true;
    expect(await sync.push_collaborator_mutation(save('a', 'A'))).toMatchObject({ ok: true, horsLigne: true });
    expect(sync.state.enAttente).toBe(1);
    expect(sync.state.tables[TABLE].map((r) => r.id)).toEqual(['a']);
    server.down = false;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let first = true;
    server.before = async (req) => {
      if (req.url.endsWith('/mutate') && first) {
        first = false;
        await gate;
      }
    };
    const flush = sync.flush_offline_queue();
    const tick = sync.tick();
    const pushed = sync.push_collaborator_mutation(save('b', 'B'));
    await new Promise((r) => setTimeout(r, 10));
    release();
    const [, , r] = await Promise.all([flush, tick, pushed]);
    expect(r).toMatchObject({ ok: true, record: { id: 'b', version_enregistrement: 1 } });
    expect(server.order).toEqual(['op-a-A', 'op-b-B']);
    expect(read_offline_queue()).toEqual([]);
  });

  it('a new change waits behind a queued one instead of overtaking it', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('a', 'A'));
    server.down = false;
    let calls = 0;
    server.before = (req) => (req.url.endsWith('/mutate') && ++calls === 1 ? 'network' : undefined);
    const r = await sync.push_collaborator_mutation(save('b', 'B'));
    expect(r).toMatchObject({ ok: true, horsLigne: true });
    expect(server.order).toEqual([]);
    await sync.tick();
    expect(server.order).toEqual(['op-a-A', 'op-b-B']);
  });

  it('a change stays queued while a session of another account or owner runs', async () => {
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-x', type: 'delete', table: TABLE, id: 'x', cree_le: 'x' }, { compte: 'moussa', maitre: 'http://192.168.1.10:47820' }));
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-y', type: 'delete', table: TABLE, id: 'y', cree_le: 'x' }, { compte: 'awa', maitre: 'http://10.0.0.9:47820' }));
    await sync.flush_offline_queue();
    expect(server.order).toEqual([]);
    expect(read_offline_queue()).toHaveLength(2);
    expect(sync.state.enAttente).toBe(0);
  });

  it('a flush removes only what it sent, not a change queued again meanwhile', async () => {
    server.before = (req) => {
      if (req.url.endsWith('/mutate') && req.body.op_uuid === 'op-a-A') enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-late', type: 'delete', table: TABLE, id: 'z', cree_le: 'x' }, { compte: 'awa', maitre: 'http://192.168.1.10:47820' }));
    };
    await sync.push_collaborator_mutation(save('a', 'A'));
    expect(server.order).toEqual(['op-a-A', 'op-late']);
    expect(read_offline_queue()).toEqual([]);
  });
});

describe('conflicts and revocation', () => {
  beforeEach(() => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3, op_uuid: 'srv' });
  });

  it('a 409 lists the conflict with the server version, and later changes of that record wait for its resolution', async () => {
    const r = await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    expect(r).toEqual({ ok: false, conflit: true, message: 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.' });
    expect(conflits.items).toHaveLength(1);
    expect(conflits.items[0]).toMatchObject({ id: 'e1', table: TABLE, source: 'wifi', distant: { nom_enfant: 'Serveur' }, local: { nom_enfant: 'Mien' } });
    const later = await sync.push_collaborator_mutation(save('e1', 'Encore', 3));
    expect(later).toMatchObject({ ok: true, horsLigne: true });
    expect(server.rows.get('e1')!.nom_enfant).toBe('Serveur');
    await sync.resolve_wifi_conflict(conflits.items[0], 'local');
    expect(conflits.items).toEqual([]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Mien', version_enregistrement: 4 });
    expect(read_offline_queue()).toEqual([]);
  });

  it('"distant" drops the queued change and shows the server version', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    await sync.resolve_wifi_conflict(conflits.items[0], 'distant');
    expect(server.order).toEqual([]);
    expect(sync.state.tables[TABLE]).toEqual([server.rows.get('e1')]);
  });

  it('a forced "keep mine" that meets a lost network stays queued and goes out later', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    server.down = true;
    await sync.resolve_wifi_conflict(conflits.items[0], 'local');
    expect(read_offline_queue()).toMatchObject([{ force: true, record: { nom_enfant: 'Mien' } }]);
    server.down = false;
    await sync.tick();
    expect(server.rows.get('e1')!.nom_enfant).toBe('Mien');
  });

  it('without a session a wifi conflict stays listed and nothing is sent', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    sync.end_session('fin');
    await expect(sync.resolve_wifi_conflict(conflits.items[0], 'local')).rejects.toThrow(/reste en attente/);
    expect(conflits.items).toHaveLength(1);
  });

  it('a revoked session ends on the join screen message and keeps the queue', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('a', 'A'));
    server.down = false;
    server.token = 'c'.repeat(64);
    const r = await sync.push_collaborator_mutation(save('b', 'B'));
    expect(r).toEqual({ ok: false, message: 'Session inconnue ou expirée.' });
    expect(sync.state).toMatchObject({ jeton: '', compte: null, message: 'Session inconnue ou expirée.' });
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-A']);
  });

  it('a refused change returns the server message to the form and leaves the queue', async () => {
    install_fetch((req) => (req.url.endsWith('/mutate') ? { status: 403, body: { ok: false, erreur: 'Rôle Lecteur : accès strictement en lecture seule.' } } : server.handler(req)));
    expect(await sync.push_collaborator_mutation(save('a', 'A'))).toEqual({ ok: false, message: 'Rôle Lecteur : accès strictement en lecture seule.' });
    expect(read_offline_queue()).toEqual([]);
  });

  it('without a session a change is refused, never queued', async () => {
    sync.end_session('');
    expect(await sync.push_collaborator_mutation(save('a', 'A'))).toEqual({ ok: false, message: 'Session Wi-Fi non active.' });
    expect(read_offline_queue()).toEqual([]);
  });
});

describe('collaborator_pull', () => {
  it('lays the queued changes over the snapshot: an upsert first or in place, a delete removes', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Un' });
    server.rows.set('e2', { id: 'e2', nom_enfant: 'Deux' });
    const owner = { compte: 'awa', maitre: 'http://192.168.1.10:47820' };
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'o1', type: 'upsert', table: TABLE, record: { id: 'n1', nom_enfant: 'Nouveau' }, cree_le: 'x' }, owner));
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'o2', type: 'upsert', table: TABLE, record: { id: 'e2', nom_enfant: 'Deux bis' }, cree_le: 'x' }, owner));
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'o3', type: 'delete', table: TABLE, id: 'e1', cree_le: 'x' }, owner));
    await sync.collaborator_pull();
    expect(sync.state.tables[TABLE].map((r) => r.nom_enfant)).toEqual(['Nouveau', 'Deux bis']);
    expect(sync.state.enAttente).toBe(3);
    expect(Object.keys(sync.state.tables)).toHaveLength(5);
  });

  it('a lost network keeps the shown data and marks the device offline', async () => {
    server.rows.set('e1', { id: 'e1' });
    await sync.collaborator_pull();
    server.down = true;
    await sync.collaborator_pull();
    expect(sync.state.enLigne).toBe(false);
    expect(sync.state.tables[TABLE]).toHaveLength(1);
  });
});
