import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { module_by_table } from '../catalogue/catalogue';
import { MESSAGES, confirm_deletion, edit_record_values, save_record_form, type ModuleMutation, type RecordWriteContext } from '../modules/record_form';
import type { FoyoraDatabase } from '../storage/db';
import type { Account } from '../storage/accounts';
import { read_team_token, set_master_base_url, store_reconnect_credentials, store_team_token } from './client';
import { read_collaborator_conflicts } from './conflict_store';
import { conflict_heading, conflict_rows } from './conflict_rows';
import { ConflictList, type SyncConflict } from './conflicts';
import { phone_author_namer, phone_device_namer } from './phone_device_names';
import { enqueue_offline_mutation, queue_entry_for, read_offline_queue } from './offline_queue';
import { COLLABORATOR_MESSAGES, CollaboratorSync, conflict_following_server, kept_aside_message, signed_out_message } from './sync_collaborator';
import { read_kept_aside } from './kept_aside';
import { FAKE_OWNER_DECIDES, FakeOwnerServer, install_fetch, phone_in_session, refuse_local_writes_of } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as Account;

let server: FakeOwnerServer;
let sync: CollaboratorSync;
let conflits: ConflictList;

const save = (id: string, nom: string, base_version: number | null = null, op = `op-${id}-${nom}`): ModuleMutation => ({
  type: 'upsert',
  table: TABLE,
  record: { id, nom_enfant: nom, op_uuid: op, version_enregistrement: (base_version ?? 0) + 1 },
  base_version,
});

/** Lets the stores' reads that open_session starts come back. */
const settled = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  ({ server, conflits, sync } = phone_in_session(COMPTE));
});
afterEach(() => vi.unstubAllGlobals());

describe('the offline queue', () => {
  it('three changes with the network lost on the second all reach the server once, in order', async () => {
    let calls = 0;
    server.before = (req) => (req.url.endsWith('/mutate') && ++calls === 2 ? 'network' : undefined);
    for (const n of ['a', 'b', 'c']) enqueue_offline_mutation(queue_entry_for({ op_uuid: `op-${n}`, type: 'upsert', table: TABLE, record: { id: n }, cree_le: 'x' }, { compte: 'awa', maitre_id: '', maitre: 'http://192.168.1.10:47820' }));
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
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-x', type: 'delete', table: TABLE, id: 'x', cree_le: 'x' }, { compte: 'moussa', maitre_id: '', maitre: 'http://192.168.1.10:47820' }));
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-y', type: 'delete', table: TABLE, id: 'y', cree_le: 'x' }, { compte: 'awa', maitre_id: '', maitre: 'http://10.0.0.9:47820' }));
    await sync.flush_offline_queue();
    expect(server.order).toEqual([]);
    expect(read_offline_queue()).toHaveLength(2);
    expect(sync.state.enAttente).toBe(0);
  });

  it('a flush removes only what it sent, not a change queued again meanwhile', async () => {
    server.before = (req) => {
      if (req.url.endsWith('/mutate') && req.body?.op_uuid === 'op-a-A') enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-late', type: 'delete', table: TABLE, id: 'z', cree_le: 'x' }, { compte: 'awa', maitre_id: '', maitre: 'http://192.168.1.10:47820' }));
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

  it('over her unsaved input, a 409 met by a send of the queue waits in the banner; one answering her own save opens at once', async () => {
    conflits.hold_while(() => true);
    server.down = true;
    await sync.push_collaborator_mutation(save('e1', 'Hors ligne', 2));
    server.down = false;
    await sync.tick();
    expect(conflits.items.map((c) => c.id)).toEqual(['e1']);
    expect(conflits.view.ouvert).toBe(false);

    server.rows.set('e2', { id: 'e2', nom_enfant: 'Serveur', version_enregistrement: 3, op_uuid: 'srv2' });
    expect(await sync.push_collaborator_mutation(save('e2', 'Mien', 2))).toMatchObject({ conflit: true });
    expect(conflits.view.ouvert).toBe(true);
  });

  it('a 409 lists the conflict with the server version; later edits wait, and "keep mine" sends the latest of them once', async () => {
    const r = await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    expect(r).toEqual({ ok: false, conflit: true, message: 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.' });
    expect(conflits.items).toHaveLength(1);
    expect(conflits.items[0]).toMatchObject({ id: 'e1', table: TABLE, source: 'wifi', distant: { nom_enfant: 'Serveur' }, local: { nom_enfant: 'Mien' } });
    for (const nom of ['Encore', 'Dernier']) {
      const later = await sync.push_collaborator_mutation(save('e1', nom, 3));
      expect(later).toEqual({ ok: true, horsLigne: true, record: expect.objectContaining({ nom_enfant: nom }), message: COLLABORATOR_MESSAGES.enAttenteConflit, conflitOuvert: true });
    }
    await sync.tick();
    expect(server.rows.get('e1')!.nom_enfant).toBe('Serveur');
    expect(server.order).toEqual([]);
    // The dialog compares with the latest local version, the one a "keep mine" sends.
    expect(conflits.items[0].local).toMatchObject({ nom_enfant: 'Dernier' });
    const message = await sync.resolve_wifi_conflict(conflits.items[0], 'local');
    expect(message).toBe('Conflit résolu sur « Fiche Enfant accueilli — e1 » : votre dernière version a été envoyée au poste patron.');
    expect(conflits.items).toEqual([]);
    expect(server.order).toHaveLength(1);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Dernier', version_enregistrement: 4 });
    expect(read_offline_queue()).toEqual([]);
    expect(read_collaborator_conflicts()).toEqual([]);
  });

  it('"distant" drops every held change of the record, says so, and shows the server version', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    await sync.push_collaborator_mutation(save('e1', 'Encore', 3));
    await sync.push_collaborator_mutation({ type: 'delete', table: TABLE, id: 'e1' });
    await sync.push_collaborator_mutation(save('autre', 'Autre'));
    const message = await sync.resolve_wifi_conflict(conflits.items[0], 'distant');
    // The dialog showed the deletion, this device's latest change of the record.
    expect(message).toBe(
      'Conflit résolu sur « Fiche Enfant accueilli — e1 » : la version du poste patron est conservée, votre suppression est abandonnée, ainsi que 1 autre(s) modification(s) en attente sur cette fiche.',
    );
    expect(server.order).toEqual(['op-autre-Autre']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.tables[TABLE].find((r) => r.id === 'e1')).toEqual(server.rows.get('e1'));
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

  it('without a session a wifi conflict stays stored, nothing is sent, and it comes back with the session', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    const c = conflits.items[0];
    sync.end_session('fin');
    await expect(sync.resolve_wifi_conflict(c, 'local')).rejects.toThrow(/reste en attente/);
    expect(read_collaborator_conflicts()).toHaveLength(1);
    expect(server.order).toEqual([]);
    sync.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    await settled();
    expect(conflits.view).toMatchObject({ ouvert: true, items: [{ id: 'e1', local: { nom_enfant: 'Mien' } }] });
  });

  it('a revoked session ends on the join screen message and keeps the queue, the change it refused included, for its next session', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('a', 'A'));
    server.down = false;
    server.token = 'c'.repeat(64);
    const r = await sync.push_collaborator_mutation(save('b', 'B'));
    expect(r).toEqual({ ok: true, horsLigne: true, record: expect.objectContaining({ id: 'b' }), message: COLLABORATOR_MESSAGES.sessionTerminee });
    expect(sync.state).toMatchObject({ jeton: '', compte: null, message: 'Session inconnue ou expirée.' });
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-A', 'op-b-B']);
    store_team_token(server.token);
    sync.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    await sync.tick();
    expect(server.order).toEqual(['op-a-A', 'op-b-B']);
    expect(read_offline_queue()).toEqual([]);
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

describe('a session ended on this device while its queue is sent', () => {
  const REVOQUEE = 'Session révoquée par le Propriétaire.';
  let fin: { logouts: string[]; reconnexions: number };

  /** A gate the test opens: `arrived` once a request waits at it. */
  function gate() {
    let ouvrir!: () => void;
    let arrivee!: () => void;
    const ouverte = new Promise<void>((r) => (ouvrir = r));
    const arrived = new Promise<void>((r) => (arrivee = r));
    return { arrived, pass: () => (arrivee(), ouverte), open: () => ouvrir() };
  }

  beforeEach(() => {
    // The member holds her reconnection secret: a refused session could be opened again.
    store_reconnect_credentials({ identifiant: 'awa', reconnect_secret: 's'.repeat(64), master_url: '' });
    // The real server's logout and reconnection: a token signed out is refused with the owner's
    // words, a reconnection opens a new session.
    fin = { logouts: [], reconnexions: 0 };
    const revoques = new Set<string>();
    server.override = (req) => {
      const token = (req.headers.authorization ?? '').replace('Bearer ', '');
      if (req.url.endsWith('/api/wifi/logout')) {
        revoques.add(token);
        fin.logouts.push(token);
        return { status: 200, body: { ok: true } };
      }
      if (req.url.endsWith('/api/wifi/reconnexion')) {
        fin.reconnexions += 1;
        server.token = String(fin.reconnexions).repeat(64);
        return { status: 200, body: { ok: true, token: server.token, compte: COMPTE } };
      }
      if (revoques.has(token)) return { status: 401, body: { ok: false, erreur: REVOQUEE } };
      return undefined;
    };
  });

  /** Her next session on this device, once she is back in the team; its queue is sent. */
  async function back_in_the_team() {
    server.token = 'e'.repeat(64);
    store_team_token(server.token);
    sync.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    await settled();
    await sync.tick();
    await sync.tick();
  }

  it.each([
    // The change reaches the server after the sign-out: refused, it stays queued.
    { cas: 'reaching the server after the sign-out (401)', stockee: 2, lente: 'requete' as const, file: ['op-e1-Mien', 'op-n1-Nouveau'], conflit: false },
    // The server took it before the sign-out, its answer comes after: a conflict kept for her account.
    { cas: 'answered 409 after the sign-out', stockee: 2, lente: 'reponse' as const, file: ['op-n1-Nouveau'], conflit: true },
    // Accepted before the sign-out: it is on the owner.
    { cas: 'answered 200 after the sign-out', stockee: 1, lente: 'reponse' as const, file: ['op-n1-Nouveau'], conflit: false },
  ])('a change $cas is kept for her account, the next one waits, and both go at her next session', async ({ stockee, lente, file, conflit }) => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Patron', version_enregistrement: stockee, op_uuid: 'srv' });
    server.down = true;
    await sync.push_collaborator_mutation(save('e1', 'Mien', 1));
    server.down = false;
    // The Wi-Fi is slow: the queued change is held on its way, before or after the server reads it.
    const lent = gate();
    const handler = server.handler;
    install_fetch(async (req) => {
      const envoi = req.url.endsWith('/mutate') && req.body?.op_uuid === 'op-e1-Mien';
      if (envoi && lente === 'requete') await lent.pass();
      const reponse = await handler(req);
      if (envoi && lente === 'reponse') await lent.pass();
      return reponse;
    });
    const nouveau = sync.push_collaborator_mutation(save('n1', 'Nouveau'));
    await lent.arrived;
    await sync.logout();
    lent.open();
    expect(await nouveau).toEqual({ ok: true, horsLigne: true, record: expect.objectContaining({ id: 'n1' }), message: COLLABORATOR_MESSAGES.sessionTerminee });

    // Her own sign-out is told as such, with what stays here once the send on its way was answered;
    // no session opens behind her back, and nothing is lost.
    expect(sync.state).toMatchObject({ jeton: '', message: signed_out_message(file.length), messageInfo: true });
    expect(fin.reconnexions).toBe(0);
    expect(read_team_token()).toBe('');
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(file);
    expect(read_collaborator_conflicts().map((c) => [c.id, c.compte, c.local.nom_enfant])).toEqual(conflit ? [['e1', 'awa', 'Mien']] : []);
    expect(server.order).toEqual(stockee === 1 ? ['op-e1-Mien'] : []);

    await back_in_the_team();
    expect(read_offline_queue()).toEqual([]);
    expect(server.rows.get('n1')).toMatchObject({ nom_enfant: 'Nouveau' });
    if (stockee === 1) expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Mien' });
    else expect(conflits.items.map((c) => [c.id, c.local.nom_enfant, c.distant.nom_enfant])).toEqual([['e1', 'Mien', 'Patron']]);
    expect(fin.reconnexions).toBe(0);
  });

  it('"keep mine" refused because she signed out meanwhile waits in the queue with her choice, settles her stored conflict, and goes at her next session', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Patron', version_enregistrement: 2, op_uuid: 'srv' });
    await sync.push_collaborator_mutation(save('e1', 'Mien', 1));
    expect(read_collaborator_conflicts()).toHaveLength(1);
    const lent = gate();
    const handler = server.handler;
    install_fetch(async (req) => {
      if (req.url.endsWith('/mutate')) await lent.pass();
      return handler(req);
    });
    const choix = sync.resolve_wifi_conflict(conflits.items[0], 'local');
    await lent.arrived;
    await sync.logout();
    lent.open();
    expect(await choix).toBe('Conflit résolu sur « Fiche Enfant accueilli — e1 » : votre dernière version partira vers le poste patron dès son retour.');
    expect(read_offline_queue()).toMatchObject([{ force: true, record: { nom_enfant: 'Mien' } }]);
    expect(read_collaborator_conflicts()).toEqual([]);
    expect(sync.state.message).toBe(signed_out_message(1));
    await back_in_the_team();
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Mien' });
    expect(read_offline_queue()).toEqual([]);
    expect(conflits.items).toEqual([]);
  });

  it('a session opened by a reconnection that was on its way when she signed out is closed again, and the change stays queued', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Patron', version_enregistrement: 1, op_uuid: 'srv' });
    server.down = true;
    await sync.push_collaborator_mutation(save('e1', 'Mien', 1));
    server.down = false;
    // The owner ended this device's session: the send is refused and a reconnection starts.
    const ancien = server.token;
    server.token = 'f'.repeat(64);
    const lent = gate();
    const handler = server.handler;
    install_fetch(async (req) => {
      if (req.url.endsWith('/api/wifi/reconnexion')) await lent.pass();
      return handler(req);
    });
    const envoi = sync.flush_offline_queue();
    await lent.arrived;
    await sync.logout();
    lent.open();
    await envoi;
    expect(fin.reconnexions).toBe(1);
    expect(fin.logouts).toEqual([ancien, server.token]);
    expect(read_team_token()).toBe('');
    expect(sync.state).toMatchObject({ jeton: '', message: signed_out_message(1) });
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-e1-Mien']);
    expect(server.order).toEqual([]);
  });
});

describe('collaborator_pull', () => {
  it('lays the queued changes over the snapshot: an upsert first or in place, a delete removes', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Un' });
    server.rows.set('e2', { id: 'e2', nom_enfant: 'Deux' });
    const owner = { compte: 'awa', maitre_id: '', maitre: 'http://192.168.1.10:47820' };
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

describe('a save is reported done only once accepted or really queued', () => {
  // The owner's server's own words when it cannot take a change now.
  const RATE = 'Trop de modifications envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.';
  const VOLUME = 'Trop de données envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.';
  const CUT = 'Modification reçue incomplète : elle reste en attente et sera renvoyée automatiquement.';
  const DISK = "Modification non enregistrée : l'appareil maître ne peut pas écrire ses données (disque plein ?). Elle reste en attente et sera renvoyée.";
  it.each([
    ['503 of the change limit', { status: 503, body: { ok: false, erreur: RATE } }, RATE],
    ['503 of the volume budget', { status: 503, body: { ok: false, erreur: VOLUME } }, VOLUME],
    ['503 of a full disk', { status: 503, body: { ok: false, erreur: DISK } }, DISK],
    ['503 without a message', { status: 503, body: { ok: false } }, COLLABORATOR_MESSAGES.indisponible],
    ['503 of a change cut short', { status: 503, body: { ok: false, erreur: CUT } }, CUT],
    ['500 without JSON', { status: 500, text: 'Internal Server Error' }, COLLABORATOR_MESSAGES.indisponible],
    ['200 whose body is not JSON', { status: 200, text: '<html>portail</html>' }, COLLABORATOR_MESSAGES.horsLigne],
  ])('%s keeps the change queued and counted, and a later tick sends it once', async (_n, answer, message) => {
    server.override = (req) => (req.url.endsWith('/mutate') ? answer : undefined);
    const r = await sync.push_collaborator_mutation(save('a', 'A'));
    expect(r).toEqual({ ok: true, horsLigne: true, record: expect.objectContaining({ id: 'a' }), message });
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-A']);
    expect(sync.state.enAttente).toBe(1);
    expect(sync.state.tables[TABLE].map((row) => row.id)).toEqual(['a']);
    expect(server.order).toEqual([]);
    server.override = undefined;
    await sync.tick();
    await sync.tick();
    expect(server.order).toEqual(['op-a-A']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.enAttente).toBe(0);
  });

  it("a \"keep mine\" the server cannot take now waits, and the message says the server's reason", async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3 });
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    server.override = (req) => (req.url.endsWith('/mutate') ? { status: 503, body: { ok: false, erreur: RATE } } : undefined);
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe(`Conflit résolu sur « Fiche Enfant accueilli — e1 ». ${RATE}`);
    expect(read_offline_queue()).toMatchObject([{ force: true, record: { nom_enfant: 'Mien' } }]);
    expect(conflits.items).toEqual([]);
  });

  it("a save waiting behind a change the server could not take is told the server's reason", async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('a', 'A'));
    server.down = false;
    server.override = (req) => (req.url.endsWith('/mutate') ? { status: 503, body: { ok: false, erreur: RATE } } : undefined);
    expect(await sync.push_collaborator_mutation(save('b', 'B'))).toMatchObject({ ok: true, horsLigne: true, message: RATE });
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-A', 'op-b-B']);
    expect(sync.state.enLigne).toBe(true);
  });

  it("a refusal answered to a flush already under way reaches the form that queued the change", async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('a', 'A'));
    server.down = false;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server.before = async (req) => {
      if (req.url.endsWith('/mutate') && req.body?.op_uuid === 'op-a-A') await gate;
    };
    server.override = (req) =>
      req.url.endsWith('/mutate') && req.body?.op_uuid === 'op-b-B' ? { status: 400, body: { ok: false, erreur: 'Enregistrement manquant.' } } : undefined;
    const tick = sync.tick();
    await new Promise((r) => setTimeout(r, 5));
    const pushed = sync.push_collaborator_mutation(save('b', 'B'));
    await new Promise((r) => setTimeout(r, 5));
    release();
    await tick;
    expect(await pushed).toEqual({ ok: false, message: 'Enregistrement manquant.' });
    expect(server.order).toEqual(['op-a-A']);
    expect(read_offline_queue()).toEqual([]);
  });

  it.each([
    ['full', (s: Storage) => vi.spyOn(s, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    })],
    ['blocked', () => vi.stubGlobal('localStorage', undefined)],
  ])('a queue write refused by a %s storage is reported, and the change goes nowhere', async (_n, refuse) => {
    refuse(localStorage);
    const r = await sync.push_collaborator_mutation(save('a', 'A'));
    expect(r).toEqual({ ok: false, message: 'Modification non enregistrée : la mémoire de cet appareil est pleine ou bloquée.' });
    expect(server.order).toEqual([]);
  });

  it('the record accepted is listed at once, even when the read that follows fails, until a later read has it', async () => {
    let reads = 0;
    server.before = (req) => (req.url.endsWith('/snapshot') && ++reads === 1 ? 'network' : undefined);
    expect(await sync.push_collaborator_mutation(save('a', 'A'))).toMatchObject({ ok: true, record: { id: 'a' } });
    expect(sync.state.tables[TABLE]).toEqual([expect.objectContaining({ id: 'a', nom_enfant: 'A', version_enregistrement: 1 })]);
    // The owner deletes it meanwhile: the next read shows the server's state, not the accepted copy.
    server.rows.delete('a');
    await sync.collaborator_pull();
    expect(sync.state.tables[TABLE]).toEqual([]);
  });
});

describe('conflicts that last', () => {
  beforeEach(() => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3, op_uuid: 'srv' });
  });

  it('a conflict survives a reload (a new sync object) and "Reporter", and still holds later edits', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    conflits.reporter();
    expect(conflits.view).toMatchObject({ ouvert: false, items: [{ id: 'e1' }] });

    const apres = new ConflictList();
    const recharge = new CollaboratorSync(apres);
    recharge.open_session({ ok: true, compte: COMPTE, tables: {}, identifiant_maitre: server.identite }, server.token);
    // Sent before the stored list is even read back: it must wait all the same.
    const later = recharge.push_collaborator_mutation(save('e1', 'Plus tard', 3));
    expect(await later).toMatchObject({ ok: true, horsLigne: true, message: COLLABORATOR_MESSAGES.enAttenteConflit });
    expect(apres.view).toMatchObject({ ouvert: true, items: [{ id: 'e1', distant: { nom_enfant: 'Serveur' } }] });
    await recharge.tick();
    expect(server.rows.get('e1')!.nom_enfant).toBe('Serveur');
    expect(recharge.state.enAttente).toBe(1);
    await recharge.resolve_wifi_conflict(apres.items[0], 'local');
    expect(server.rows.get('e1')!.nom_enfant).toBe('Plus tard');
    expect(read_collaborator_conflicts()).toEqual([]);
  });

  it("another account's conflict stays stored and out of this account's list", async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    sync.end_session('');
    sync.open_session({ ok: true, compte: { ...COMPTE, id: 'c2', identifiant: 'ali' }, tables: {} }, server.token);
    await settled();
    expect(conflits.items).toEqual([]);
    expect(read_collaborator_conflicts()).toHaveLength(1);
  });
});

describe('queued changes follow the owner, not its address', () => {
  const OLD = 'http://192.168.1.10:47820';
  const NEW = 'http://192.168.1.23:47820';
  const queued = (op: string, owner: { maitre_id: string; maitre: string }) =>
    enqueue_offline_mutation(queue_entry_for({ op_uuid: op, type: 'upsert', table: TABLE, record: { id: op }, cree_le: 'x' }, { compte: 'awa', ...owner }));

  it('changes queued for this owner go to its new address; those of another owner are counted as not sent', async () => {
    queued('op-known', { maitre_id: 'maitre-1', maitre: OLD });
    queued('op-other', { maitre_id: 'maitre-2', maitre: OLD });
    set_master_base_url(NEW);
    const apres = new CollaboratorSync(new ConflictList());
    apres.open_session({ ok: true, compte: COMPTE }, server.token);
    await apres.collaborator_pull();
    expect(apres.state.maitreId).toBe('maitre-1');
    await apres.tick();
    expect(server.order).toEqual(['op-known']);
    expect(server.hosts.every((h) => h === NEW)).toBe(true);
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-other']);
    expect(apres.state).toMatchObject({ enAttente: 0, nonEnvoyees: 1 });
  });

  it('a change queued before the owner told its identity is stamped with it, and follows it too', async () => {
    const tot = new CollaboratorSync(new ConflictList());
    tot.open_session({ ok: true, compte: COMPTE }, server.token);
    server.down = true;
    await tot.push_collaborator_mutation(save('a', 'A'));
    expect(read_offline_queue()[0].maitre_id).toBeUndefined();
    server.down = false;
    await tot.collaborator_pull();
    expect(read_offline_queue()[0]).toMatchObject({ maitre_id: 'maitre-1', maitre: OLD });
    set_master_base_url(NEW);
    const apres = new CollaboratorSync(new ConflictList());
    apres.open_session({ ok: true, compte: COMPTE, identifiant_maitre: 'maitre-1' }, server.token);
    await apres.tick();
    expect(server.order).toEqual(['op-a-A']);
  });
});

describe('a record deleted on the owner', () => {
  const module = module_by_table(TABLE)!;
  const ctx = (): RecordWriteContext => ({ db: {} as FoyoraDatabase, utilisateur: 'awa', modeFormation: false, collaborateur: true, onMutationExterne: sync.push_collaborator_mutation });
  /** The phone's form on its old copy of the record, saved. */
  const edit_old_copy = () =>
    save_record_form(module, { valeurs: edit_record_values(module, { ...module.exemples[0], id: 'e1' }), enEdition: 'e1', baseVersion: 2 }, ctx(), true);
  const shown_ids = () => (sync.state.tables[TABLE] ?? []).map((r) => r.id);

  beforeEach(() => {
    server.deleted.add('e1');
  });

  it.each([
    ["the server's words", undefined, FAKE_OWNER_DECIDES],
    ['a fixed text when the server gives none', { status: 200, body: { ok: true, decision_proprietaire: true, revision: 9 } }, COLLABORATOR_MESSAGES.decisionProprietaire],
  ])('an edit of it is told that the owner decides (%s), leaves the queue and is not shown as live', async (_cas, reponse, message) => {
    if (reponse) server.override = (req) => (req.url.endsWith('/mutate') ? reponse : undefined);
    const r = await edit_old_copy();
    expect(r).toMatchObject({ etat: 'enregistre', message });
    expect(r.etat === 'enregistre' && r.message).not.toBe(MESSAGES.modifie);
    expect(read_offline_queue()).toEqual([]);
    expect(shown_ids()).toEqual([]);
    await sync.collaborator_pull();
    expect(shown_ids()).toEqual([]);
  });

  it('an edit saved offline is shown while it waits, then leaves the queue and the view once it reached the owner', async () => {
    server.down = true;
    expect(await edit_old_copy()).toMatchObject({ etat: 'enregistre', message: COLLABORATOR_MESSAGES.horsLigne });
    expect(shown_ids()).toEqual(['e1']);
    server.down = false;
    // The read after the send fails: the view holds only what the phone itself lays over it.
    server.before = (req) => (req.url.endsWith('/snapshot') ? 'network' : undefined);
    await sync.tick();
    expect(server.pulled).toMatchObject([{ type: 'upsert', op_uuid: expect.any(String), record: { id: 'e1' }, decision_proprietaire: true }]);
    expect(read_offline_queue()).toEqual([]);
    expect(shown_ids()).toEqual([]);
  });

  it('a deletion of a record the owner no longer holds is done', async () => {
    expect(await confirm_deletion(ctx(), TABLE, { ids: ['jamais'], libelle: 'jamais' }, true)).toMatchObject({ etat: 'supprime', ids: ['jamais'] });
    expect(read_offline_queue()).toEqual([]);
    expect(server.pulled).toEqual([]);
  });
});

describe("an open conflict follows the owner's server", () => {
  const LABEL = 'Fiche Enfant accueilli — e1';
  /** Another member's save reaching the server while this phone's dialog is open. */
  const saved_elsewhere = (nom: string, version: number) =>
    server.rows.set('e1', { id: 'e1', nom_enfant: nom, version_enregistrement: version, op_uuid: `srv-${version}`, modifie_le: '2026-12-15T09:00:00.000Z' });
  const forced_bases = (seen: { url: string; body?: Record<string, unknown> }[]) =>
    seen.filter((r) => r.url.endsWith('/mutate') && r.body?.force === true).map((r) => r.body?.base_version);

  let seen: ReturnType<typeof install_fetch>;
  beforeEach(async () => {
    seen = install_fetch(server.handler);
    saved_elsewhere('Serveur', 3);
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    expect(conflits.items[0].distant).toMatchObject({ nom_enfant: 'Serveur', version_enregistrement: 3 });
  });

  it('"keep mine" over a version the dialog never showed meets a fresh refusal, and the dialog then shows that version in its place', async () => {
    server.rows.set('e2', { id: 'e2', nom_enfant: 'Deux', version_enregistrement: 5 });
    await sync.push_collaborator_mutation(save('e2', 'Deux bis', 4));
    expect(conflits.items.map((c) => c.id)).toEqual(['e1', 'e2']);
    saved_elsewhere('Bintou', 4);

    const message = await sync.resolve_wifi_conflict(conflits.items[0], 'local');
    expect(message).toBe(COLLABORATOR_MESSAGES.versionPlusRecente);
    expect(forced_bases(seen)).toEqual([3]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Bintou', version_enregistrement: 4 });
    // Still first, open, stored, with the newer version beside this phone's.
    expect(conflits.view.ouvert).toBe(true);
    expect(conflits.items.map((c) => c.id)).toEqual(['e1', 'e2']);
    expect(conflits.items[0]).toMatchObject({ local: { nom_enfant: 'Mien' }, distant: { nom_enfant: 'Bintou', version_enregistrement: 4 } });
    expect(read_collaborator_conflicts().find((c) => c.id === 'e1')?.distant).toMatchObject({ version_enregistrement: 4 });
    expect(read_offline_queue()).toEqual([]);

    // Chosen again over the version shown: it goes, based on that version.
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe(`Conflit résolu sur « ${LABEL} » : votre dernière version a été envoyée au poste patron.`);
    expect(forced_bases(seen)).toEqual([3, 4]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Mien', version_enregistrement: 5 });
    expect(conflits.items.map((c) => c.id)).toEqual(['e2']);
  });

  it('each read brings a newer version into the dialog, open or put off, and after a reload too; "keep mine" then replaces that one', async () => {
    conflits.reporter();
    saved_elsewhere('Bintou', 4);
    await sync.tick();
    expect(conflits.view).toMatchObject({ ouvert: false, items: [{ local: { nom_enfant: 'Mien' }, distant: { nom_enfant: 'Bintou', version_enregistrement: 4 } }] });
    expect(read_collaborator_conflicts()[0].distant).toMatchObject({ version_enregistrement: 4 });

    // A read that began before the newer version and answers after does not take the dialog back.
    expect(conflict_following_server(conflits.items[0], { [TABLE]: [{ id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3 }] })).toBeNull();

    // The page is reloaded while the server moves on: the session's first snapshot shows it.
    saved_elsewhere('Chantal', 6);
    const apres = new ConflictList();
    const recharge = new CollaboratorSync(apres);
    recharge.open_session({ ok: true, compte: COMPTE, tables: { [TABLE]: [...server.rows.values()] }, tombstones: [], identifiant_maitre: server.identite }, server.token);
    await settled();
    expect(apres.items[0]).toMatchObject({ local: { nom_enfant: 'Mien' }, distant: { nom_enfant: 'Chantal', version_enregistrement: 6 } });

    expect(await recharge.resolve_wifi_conflict(apres.items[0], 'local')).toMatch(/a été envoyée au poste patron/);
    expect(forced_bases(seen)).toEqual([6]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Mien', version_enregistrement: 7 });
  });

  it.each([
    { cas: 'a marker naming the version its deletion removed', version: 3, attendu: { version_enregistrement: 3 } },
    { cas: 'a marker with a version that is no number', version: '3', attendu: {} },
  ])('an open conflict of a record no longer served takes its deletion from $cas', ({ version, attendu }) => {
    const c = { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: { id: 'e1', version_enregistrement: 3 }, source: 'wifi' as const };
    const marque = { table: TABLE, id: 'e1', deleted_at: '2026-12-15T08:30:00.000Z', deleted_by: 'bintou', version_enregistrement: version };
    const suivi = conflict_following_server(c, { [TABLE]: [] }, [marque]);
    expect(suivi?.suppression_distante).toEqual({ deleted_at: marque.deleted_at, deleted_by: 'bintou', ...attendu });
    // The same marker again changes nothing.
    expect(conflict_following_server(suivi!, { [TABLE]: [] }, [marque])).toBeNull();
    const tete = conflict_heading(suivi!, 1, 'collaborateur', phone_device_namer(server.membres), phone_author_namer(server.membres));
    expect(tete.versions[0].entete).toBe(`Suppression de Bintou Sarr${version === 3 ? ' (depuis v3)' : ''}`);
  });

  describe('a record deleted on the owner meanwhile', () => {
    beforeEach(async () => {
      server.rows.delete('e1');
      server.deleted.add('e1');
      await sync.tick();
    });

    it('is shown as deleted there, with the owner deciding in place of taking the other version', () => {
      const c = conflits.items[0];
      expect(c).toMatchObject({ local: { nom_enfant: 'Mien' }, suppression_distante: { deleted_at: server.deleted_at, deleted_by: 'directrice' } });
      expect(read_collaborator_conflicts()[0].suppression_distante).toEqual(c.suppression_distante);
      const tete = conflict_heading(c, 1, 'collaborateur', phone_device_namer(server.membres), phone_author_namer(server.membres));
      expect(tete.versions.map((v) => [v.entete, v.bouton, v.choix])).toEqual([['Suppression du poste patron', 'Abandonner ma version', 'distant']]);
      expect(tete.locale.entete).toBe('Ma version locale (depuis v2)');
      expect(tete.versions[0].origine).toMatch(/^Poste patron · supprimée le \d\d\/12\/2026 à \d\d:30$/);
      expect(tete.locale.bouton).toBe('Transmettre ma version au patron');
      expect(tete.badge).toBe('Conflit Wi-Fi (fiche supprimée)');
      expect(tete.texte).toContain("c'est lui qui décidera de la garder ou non");
      expect(JSON.stringify(tete)).not.toContain('Prendre la version distante');
      // Nothing of the deleted record is shown as if it were still there.
      expect(conflict_rows(c).find((r) => r.cle === 'nom_enfant')?.valeurs).toEqual(['Mien', '—']);
    });

    it("keeping one's version hands it to the owner, who decides; it is not served meanwhile", async () => {
      const message = await sync.resolve_wifi_conflict(conflits.items[0], 'local');
      expect(message).toBe(`Conflit résolu sur « ${LABEL} » : votre version est transmise au poste patron, qui décidera de la garder ou non.`);
      expect(server.pulled).toMatchObject([{ type: 'upsert', record: { id: 'e1', nom_enfant: 'Mien' }, decision_proprietaire: true }]);
      expect(server.rows.has('e1')).toBe(false);
      expect(conflits.items).toEqual([]);
      expect(read_collaborator_conflicts()).toEqual([]);
      expect(read_offline_queue()).toEqual([]);
      expect(sync.state.tables[TABLE].map((r) => r.id)).toEqual([]);
    });

    it('giving it up keeps the deletion and sends nothing', async () => {
      expect(await sync.resolve_wifi_conflict(conflits.items[0], 'distant')).toBe(
        `Conflit résolu sur « ${LABEL} » : la suppression faite sur le poste patron est conservée, la vôtre est abandonnée.`,
      );
      expect(server.order).toEqual([]);
      expect(conflits.items).toEqual([]);
    });

    it('restored by the owner, the record is shown again with its restored version', async () => {
      server.deleted.delete('e1');
      saved_elsewhere('Restaurée', 8);
      await sync.tick();
      expect(conflits.items[0].suppression_distante).toBeUndefined();
      expect(conflits.items[0].distant).toMatchObject({ nom_enfant: 'Restaurée', version_enregistrement: 8 });
      expect(conflict_heading(conflits.items[0], 1, 'collaborateur').versions[0].bouton).toBe('Prendre la version distante');
    });
  });

  it.each<[string, Record<string, unknown>, unknown[], Partial<SyncConflict> | null]>([
    ['a table the snapshot does not serve', {}, [], null],
    ['the same version', { [TABLE]: [{ id: 'e1', version_enregistrement: 3 }] }, [], null],
    ['a newer version', { [TABLE]: [{ id: 'e1', version_enregistrement: 4 }] }, [], { distant: { id: 'e1', version_enregistrement: 4 } }],
    ['gone with its marker', { [TABLE]: [] }, [{ table: TABLE, id: 'e1', deleted_at: 't', deleted_by: 'ali' }], { suppression_distante: { deleted_at: 't', deleted_by: 'ali' } }],
    ['gone with no marker', { [TABLE]: [{ id: 'e2' }] }, [{ table: 'autre', id: 'e1', deleted_at: 't', deleted_by: 'ali' }], { suppression_distante: { deleted_at: '', deleted_by: '' } }],
  ])('a snapshot with %s', (_n, tables, tombstones, attendu) => {
    const c: SyncConflict = { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: { id: 'e1', version_enregistrement: 3 }, source: 'wifi' };
    const suivi = conflict_following_server(c, tables, tombstones);
    if (attendu === null) expect(suivi).toBeNull();
    else expect(suivi).toEqual({ ...c, ...attendu });
  });
});

describe('a choice sends what its dialog shows', () => {
  const ctx = (): RecordWriteContext => ({ db: {} as FoyoraDatabase, utilisateur: 'awa', modeFormation: false, collaborateur: true, onMutationExterne: sync.push_collaborator_mutation });
  const delete_e1 = () => confirm_deletion(ctx(), TABLE, { ids: ['e1'], libelle: 'e1' }, true);
  const sent = (seen: { url: string; body?: Record<string, unknown> }[]) =>
    seen.filter((r) => r.url.endsWith('/mutate')).map((r) => [r.body?.type, r.body?.record ? (r.body.record as Record<string, unknown>).nom_enfant : r.body?.id, r.body?.base_version]);
  let seen: ReturnType<typeof install_fetch>;

  beforeEach(async () => {
    seen = install_fetch(server.handler);
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3, op_uuid: 'srv', modifie_par: 'directrice' });
    await sync.collaborator_pull();
  });

  it('two edits saved offline before the refusal: the dialog shows the last one, numbered as it will be kept, and "keep mine" sends that one', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(save('e1', 'Premier', 2));
    await sync.push_collaborator_mutation(save('e1', 'Dernier', 3));
    server.down = false;
    await sync.tick();
    expect(conflits.items[0].local).toMatchObject({ nom_enfant: 'Dernier', version_enregistrement: 4 });
    expect(conflict_rows(conflits.items[0]).find((r) => r.cle === 'nom_enfant')?.valeurs).toEqual(['Dernier', 'Serveur']);
    // Headed by whose each side is and the version it was made from, never by the number it would take.
    const tete = conflict_heading(conflits.items[0], 1, 'collaborateur', phone_device_namer(server.membres), phone_author_namer(server.membres));
    expect([tete.locale.entete, ...tete.versions.map((v) => v.entete)]).toEqual(['Ma version locale (depuis v2)', 'Version distante du poste patron (v3)']);
    await sync.resolve_wifi_conflict(conflits.items[0], 'local');
    expect(sent(seen).at(-1)).toEqual(['upsert', 'Dernier', 3]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Dernier', version_enregistrement: 4 });
  });

  it('a deletion made after "Reporter" is said to wait, is shown in the dialog, and "keep" sends it over the version shown, which must still be there', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    conflits.reporter();
    const r = await delete_e1();
    expect(r).toEqual({ etat: 'supprime', ids: ['e1'], message: COLLABORATOR_MESSAGES.enAttenteConflit, conflit: true });
    expect(server.rows.has('e1')).toBe(true);
    expect(conflits.items[0]).toMatchObject({ local: { id: 'e1' }, suppression_locale: { table: TABLE, id: 'e1', deleted_by: 'awa' } });
    // Her deletion follows her edit made from version 2, which the owner refused.
    expect(conflict_heading(conflits.items[0], 1, 'collaborateur').locale).toMatchObject({ entete: 'Ma suppression (depuis v2)', bouton: 'Garder la suppression' });

    // The owner saves again while the dialog still shows version 3: the deletion meets it.
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Patron v4', version_enregistrement: 4, op_uuid: 'srv-4', modifie_par: 'directrice' });
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe(COLLABORATOR_MESSAGES.versionPlusRecente);
    expect(sent(seen).at(-1)).toEqual(['delete', 'e1', 3]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Patron v4' });
    expect(conflits.items[0]).toMatchObject({ suppression_locale: { id: 'e1' }, distant: { nom_enfant: 'Patron v4', version_enregistrement: 4 } });
    expect(read_offline_queue()).toEqual([]);

    // Kept over the version now shown: deleted, and said so.
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe('Conflit résolu sur « Fiche Enfant accueilli — e1 » : votre suppression a été envoyée au poste patron.');
    expect(sent(seen).at(-1)).toEqual(['delete', 'e1', 4]);
    expect(server.rows.has('e1')).toBe(false);
    expect(conflits.items).toEqual([]);
  });

  it('taking the other version over a shown deletion keeps the record and drops the deletion', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    await delete_e1();
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'distant')).toBe(
      'Conflit résolu sur « Fiche Enfant accueilli — e1 » : la version du poste patron est conservée, votre suppression est abandonnée.',
    );
    expect(sent(seen).filter(([type]) => type === 'delete')).toEqual([]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Serveur' });
    expect(sync.state.tables[TABLE].map((r) => r.nom_enfant)).toEqual(['Serveur']);
  });

  it('a change made here after the dialog was drawn is shown before anything is sent', async () => {
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    const dessine = conflits.items[0];
    await delete_e1();
    expect(await sync.resolve_wifi_conflict(dessine, 'local')).toBe(COLLABORATOR_MESSAGES.localePlusRecente);
    expect(sent(seen).filter(([type]) => type === 'delete' || type === 'upsert')).toHaveLength(1);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Serveur' });
    expect(conflits.items[0].suppression_locale).toBeDefined();
  });

  it('a deletion from the list is based on the version shown: over a newer one it opens the conflict, and nothing is deleted', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Bintou', version_enregistrement: 4, op_uuid: 'srv-4', modifie_par: 'bintou' });
    const r = await delete_e1();
    expect(r).toEqual({ etat: 'refuse', message: COLLABORATOR_MESSAGES.conflit, conflit: true });
    expect(sent(seen).at(-1)).toEqual(['delete', 'e1', 3]);
    expect(server.rows.has('e1')).toBe(true);
    expect(conflits.items[0]).toMatchObject({ suppression_locale: { id: 'e1' }, distant: { nom_enfant: 'Bintou' } });
    expect(conflict_heading(conflits.items[0], 1, 'collaborateur', phone_device_namer(sync.state.membres)).versions[0].origine).toBe('Appareil de Bintou Sarr · date de modification inconnue');
  });

  it.each([
    ['the owner took it', false, 0, '1 élément(s) supprimé(s) définitivement.'],
    ['offline', true, 1, COLLABORATOR_MESSAGES.horsLigne],
  ])('a deletion is told as it happened: %s', async (_cas, horsLigne, attente, message) => {
    server.down = horsLigne;
    expect(await delete_e1()).toEqual({ etat: 'supprime', ids: ['e1'], message });
    expect(sync.state.enAttente).toBe(attente);
  });
});

describe('a change too large for the link', () => {
  const TOO_SLOW = {
    status: 503,
    body: { ok: false, erreur: "Modification trop volumineuse pour cette connexion : elle n'arrive pas assez vite au poste patron.", lien_trop_lent: true },
  };
  const LABEL = 'Fiche Enfant accueilli — D-2026-07';
  const big = (): ModuleMutation => {
    const m = save('a', 'Awa Longue');
    return m.type === 'upsert' ? { ...m, record: { ...m.record, num_dossier: 'D-2026-07' } } : m;
  };
  let sends: string[];
  beforeEach(() => {
    sends = [];
    server.override = (req) => {
      if (!req.url.endsWith('/mutate')) return undefined;
      sends.push(String(req.body?.op_uuid));
      return req.body?.op_uuid === 'op-a-Awa Longue' ? TOO_SLOW : undefined;
    };
  });

  it('is told once by its name, kept aside on the device, never sent again by itself; the next changes go on', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(big());
    await sync.push_collaborator_mutation(save('b', 'B'));
    server.down = false;
    await sync.tick();
    expect(sends).toEqual(['op-a-Awa Longue', 'op-b-B']);
    expect(server.order).toEqual(['op-b-B']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.enAttente).toBe(0);
    expect(sync.state.misesDeCote).toEqual([{ op_uuid: 'op-a-Awa Longue', libelle: LABEL, table: 'enfants_pensionnaires_orphelinat', type: 'upsert', record: expect.objectContaining({ nom_enfant: 'Awa Longue' }) }]);
    expect(kept_aside_message(LABEL)).toContain(`« ${LABEL} »`);
    expect(read_kept_aside()).toMatchObject([{ libelle: LABEL, change: { op_uuid: 'op-a-Awa Longue', record: { nom_enfant: 'Awa Longue' }, compte: 'awa' } }]);
    for (let i = 0; i < 3; i++) await sync.tick();
    expect(sends).toEqual(['op-a-Awa Longue', 'op-b-B']);
    // Still there after a reload.
    const again = new CollaboratorSync(new ConflictList());
    again.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    expect(again.state.misesDeCote).toEqual(sync.state.misesDeCote);
  });

  it('"Renvoyer" sends it again once; "Abandonner" drops it', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(big());
    server.down = false;
    await sync.tick();
    // Over a faster link it goes through.
    server.override = undefined;
    await sync.resend_kept_aside('op-a-Awa Longue');
    expect(server.order).toEqual(['op-a-Awa Longue']);
    expect(sync.state.misesDeCote).toEqual([]);
    expect(read_kept_aside()).toEqual([]);

    server.override = () => TOO_SLOW;
    await sync.push_collaborator_mutation(save('c', 'C'));
    expect(sync.state.misesDeCote.map((m) => m.op_uuid)).toEqual(['op-c-C']);
    sync.drop_kept_aside('op-c-C');
    expect(sync.state.misesDeCote).toEqual([]);
    expect(read_kept_aside()).toEqual([]);
    await sync.tick();
    expect(server.order).toEqual(['op-a-Awa Longue']);
  });

  it('a direct save answers the form with the name and what became of it', async () => {
    expect(await sync.push_collaborator_mutation(big())).toEqual({ ok: false, message: kept_aside_message(LABEL) });
    expect(read_offline_queue()).toEqual([]);
    expect(read_kept_aside().map((k) => k.change.op_uuid)).toEqual(['op-a-Awa Longue']);
  });

  it('a "keep mine" too large for the link is told kept aside, not sent', async () => {
    server.rows.set('a', { id: 'a', nom_enfant: 'Serveur', version_enregistrement: 3 });
    server.override = undefined;
    const m = big();
    await sync.push_collaborator_mutation(m.type === 'upsert' ? { ...m, base_version: 2 } : m);
    server.override = () => TOO_SLOW;
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe(kept_aside_message(LABEL));
    expect(read_kept_aside()).toMatchObject([{ change: { force: true, record: { nom_enfant: 'Awa Longue' } } }]);
    expect(sync.state.misesDeCote).toEqual([{ op_uuid: read_kept_aside()[0].change.op_uuid, libelle: LABEL, table: 'enfants_pensionnaires_orphelinat', type: 'upsert', record: expect.any(Object) }]);
  });

  it('where the device cannot keep it aside, it stays queued', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(big());
    server.down = false;
    refuse_local_writes_of('talvek-wifi-mises-de-cote');
    await sync.tick();
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-Awa Longue']);
    expect(sync.state.misesDeCote).toEqual([]);
  });
});

describe('a queued change the owner refuses', () => {
  const SIZE = { status: 400, body: { ok: false, erreur: 'Fiche trop volumineuse : réduisez les textes saisis.' } };
  const ROLE = { status: 403, body: { ok: false, erreur: 'Rôle Lecteur : accès strictement en lecture seule.' } };
  const LABEL = 'Fiche Enfant accueilli — D-2026-09';
  const change = (): ModuleMutation => {
    const m = save('a', 'Awa Refusée');
    return m.type === 'upsert' ? { ...m, record: { ...m.record, num_dossier: 'D-2026-09' } } : m;
  };
  let sends: string[];
  const refuse = (answer: { status: number; body: Record<string, unknown> }) => {
    server.override = (req) => {
      if (!req.url.endsWith('/mutate')) return undefined;
      sends.push(String(req.body?.op_uuid));
      return req.body?.op_uuid === 'op-a-Awa Refusée' ? answer : undefined;
    };
  };
  beforeEach(() => {
    sends = [];
  });

  it.each([
    ['400 for its size, queued offline', SIZE, 'network'],
    ['403 for the role, queued offline', ROLE, 'network'],
    ['400 for its size, queued while the owner could not store it', SIZE, 'busy'],
  ] as const)('%s: kept aside by name with the words, never sent again, the next changes go on, dropped by "Abandonner"', async (_n, answer, how) => {
    if (how === 'network') server.down = true;
    else server.override = (req) => (req.url.endsWith('/mutate') ? { status: 503, body: { ok: false } } : undefined);
    // The member was told it was kept.
    expect(await sync.push_collaborator_mutation(change())).toMatchObject({ ok: true, horsLigne: true });
    expect(await sync.push_collaborator_mutation(save('b', 'B'))).toMatchObject({ ok: true, horsLigne: true });
    server.down = false;
    refuse(answer);
    await sync.tick();
    expect(sends).toEqual(['op-a-Awa Refusée', 'op-b-B']);
    expect(server.order).toEqual(['op-b-B']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.misesDeCote).toEqual([{ op_uuid: 'op-a-Awa Refusée', libelle: LABEL, refus: answer.body.erreur, table: 'enfants_pensionnaires_orphelinat', type: 'upsert', record: expect.objectContaining({ nom_enfant: 'Awa Refusée' }) }]);
    expect(read_kept_aside()).toMatchObject([{ libelle: LABEL, refus: answer.body.erreur, change: { record: { nom_enfant: 'Awa Refusée', num_dossier: 'D-2026-09' } } }]);
    for (let i = 0; i < 3; i++) await sync.tick();
    expect(sends).toEqual(['op-a-Awa Refusée', 'op-b-B']);
    // Still told after a reload.
    const again = new CollaboratorSync(new ConflictList());
    again.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    expect(again.state.misesDeCote).toEqual(sync.state.misesDeCote);
    sync.drop_kept_aside('op-a-Awa Refusée');
    expect(sync.state.misesDeCote).toEqual([]);
    expect(read_kept_aside()).toEqual([]);
    await sync.tick();
    expect(sends).toEqual(['op-a-Awa Refusée', 'op-b-B']);
  });

  it('a deletion queued offline and refused is kept aside by its name too', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', num_dossier: 'D-2026-10', version_enregistrement: 1 });
    await sync.collaborator_pull();
    server.down = true;
    expect(await sync.push_collaborator_mutation({ type: 'delete', table: TABLE, id: 'e1' })).toMatchObject({ ok: true, horsLigne: true });
    server.down = false;
    const operateur = 'Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.';
    server.override = (req) => (req.url.endsWith('/mutate') ? { status: 403, body: { ok: false, erreur: operateur } } : undefined);
    await sync.tick();
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.misesDeCote).toMatchObject([{ libelle: 'Fiche Enfant accueilli — D-2026-10', refus: operateur }]);
    expect(read_kept_aside()).toMatchObject([{ change: { type: 'delete', id: 'e1' } }]);
    expect(server.rows.has('e1')).toBe(true);
  });

  it('a direct save refused is told to its form, which keeps its input, and is not kept aside as well', async () => {
    refuse(SIZE);
    expect(await sync.push_collaborator_mutation(change())).toEqual({ ok: false, message: SIZE.body.erreur });
    expect(read_offline_queue()).toEqual([]);
    expect(read_kept_aside()).toEqual([]);
    expect(sync.state.misesDeCote).toEqual([]);
  });

  it('where the device cannot keep it aside, it stays queued, and is kept aside once it can', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(change());
    server.down = false;
    refuse(ROLE);
    const spy = refuse_local_writes_of('talvek-wifi-mises-de-cote');
    await sync.tick();
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual(['op-a-Awa Refusée']);
    expect(sync.state.enAttente).toBe(1);
    expect(sync.state.misesDeCote).toEqual([]);
    spy.mockRestore();
    await sync.tick();
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.misesDeCote).toMatchObject([{ op_uuid: 'op-a-Awa Refusée', refus: ROLE.body.erreur }]);
  });

  it('"keep mine" refused leaves the conflict open with its version and says why, never that it was sent', async () => {
    server.rows.set('e1', { id: 'e1', nom_enfant: 'Serveur', version_enregistrement: 3 });
    await sync.push_collaborator_mutation(save('e1', 'Mien', 2));
    server.override = (req) => (req.url.endsWith('/mutate') ? ROLE : undefined);
    expect(await sync.resolve_wifi_conflict(conflits.items[0], 'local')).toBe(
      `Conflit non résolu sur « Fiche Enfant accueilli — e1 » : le poste patron a refusé votre version. ${ROLE.body.erreur}`,
    );
    expect(conflits.items).toMatchObject([{ id: 'e1', local: { nom_enfant: 'Mien' } }]);
    expect(read_kept_aside()).toEqual([]);
  });
});

describe('what her own sign-out says', () => {
  it.each([
    [0, "Vous vous êtes déconnecté de l'équipe."],
    [1, "Vous vous êtes déconnecté de l'équipe. 1 modification reste sur ce téléphone : elle partira au poste patron à votre retour dans l'équipe."],
    [2, "Vous vous êtes déconnecté de l'équipe. 2 modifications restent sur ce téléphone : elles partiront au poste patron à votre retour dans l'équipe."],
  ])('%i change(s) left on the phone', (n, texte) => {
    expect(signed_out_message(n)).toBe(texte);
  });
});
