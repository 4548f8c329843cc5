import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { read_reconnect_credentials, read_team_token, set_master_base_url, store_reconnect_credentials, store_team_token } from './client';
import { ConflictList } from './conflicts';
import { enqueue_offline_mutation, queue_entry_for, read_offline_queue } from './offline_queue';
import { changes_held_for_session } from './SessionResumeScreen';
import { find_held_session } from './session_resume';
import { return_message } from './CollaboratorBanner';
import { CollaboratorSync } from './sync_collaborator';
import { FakeOwnerServer, install_browser_storage, install_fetch, type FakeRequest } from './testing';
import { remember_signed_out } from './way_back';

const OWNER = 'http://192.168.1.10:47820';
const TABLE = 'enfants_pensionnaires_orphelinat';

let server: FakeOwnerServer;
let seen: FakeRequest[];

/** The owner's server also answers reconnections: with a new session, or with a refusal. */
function answer_reconnections(refus = false) {
  server.override = (req) => {
    if (!req.url.endsWith('/api/wifi/reconnexion')) return undefined;
    return refus ? { status: 401, body: { ok: false, erreur: 'Accès retiré par le patron.' } } : { status: 200, body: { ok: true, token: server.token } };
  };
}

const held_credentials = () => store_reconnect_credentials({ identifiant: 'awa', reconnect_secret: 'b'.repeat(64), master_url: OWNER });

beforeEach(() => {
  install_browser_storage();
  set_master_base_url(OWNER);
  server = new FakeOwnerServer();
  seen = install_fetch(server.handler);
});
afterEach(() => vi.unstubAllGlobals());

describe('what a page started again finds of the session its device holds', () => {
  it.each([
    ["this tab's token", () => store_team_token(server.token), () => read_team_token() === server.token],
    ['the reconnection secret alone', held_credentials, () => read_reconnect_credentials()?.identifiant === 'awa'],
  ])('%s, the owner away: it waits for the owner and keeps what it holds; it opens once the owner answers', async (_cas, held, kept) => {
    held();
    server.down = true;
    expect(await find_held_session()).toEqual({ etat: 'injoignable' });
    expect(kept()).toBe(true);

    server.down = false;
    answer_reconnections();
    expect(await find_held_session()).toMatchObject({ etat: 'ouverte', jeton: server.token, reponse: { ok: true, compte: { identifiant: 'awa' } } });
  });

  it('after "Déconnexion" it opens nothing and asks nothing of the owner', async () => {
    held_credentials();
    remember_signed_out({ identifiant: 'awa', nom_complet: 'Awa' });
    expect(await find_held_session()).toEqual({ etat: 'aucune', message: '' });
    expect(seen).toEqual([]);
  });

  it("a refusal of the owner ends it, with the owner's words", async () => {
    held_credentials();
    answer_reconnections(true);
    expect(await find_held_session()).toEqual({ etat: 'aucune', message: 'Accès retiré par le patron.' });
    expect(read_reconnect_credentials()).toBeNull();

    store_team_token('c'.repeat(64));
    expect(await find_held_session()).toMatchObject({ etat: 'aucune', message: 'Session inconnue ou expirée.' });
    expect(read_team_token()).toBe('');
  });
});

describe('a page waiting for the owner', () => {
  beforeEach(() => {
    store_team_token(server.token);
    held_credentials();
    enqueue_offline_mutation(queue_entry_for({ op_uuid: 'op-riz', type: 'upsert', table: TABLE, record: { id: 'e9', nom_enfant: 'Riz' }, cree_le: 'x' }, { compte: 'awa', maitre_id: '', maitre: OWNER }));
  });

  it('counts what waits, then opens the session once the owner answers, sends the queue and says so', async () => {
    const sync = new CollaboratorSync(new ConflictList());
    server.down = true;
    expect(await sync.resume_session()).toBe(false);
    expect(sync.state).toMatchObject({ reprise: true, enLigne: false, jeton: '' });
    expect(changes_held_for_session()).toBe(1);
    expect(await sync.resume_session()).toBe(false);

    server.down = false;
    expect(await sync.resume_session()).toBe(true);
    await sync.flush_offline_queue();
    expect(server.order).toEqual(['op-riz']);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state).toMatchObject({ reprise: false, enLigne: true, jeton: server.token, compte: { identifiant: 'awa' }, enAttente: 0, retour: 1 });
    expect(return_message(sync.state.retour!)).toBe('Poste patron de retour : votre session a repris et la modification gardée sur cet appareil lui a été envoyée.');
  });

  it('an answer that comes after the member chose the join screen opens nothing', async () => {
    const sync = new CollaboratorSync(new ConflictList());
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server.before = async (req) => {
      if (req.url.endsWith('/snapshot')) await gate;
    };
    const reprise = sync.resume_session();
    await vi.waitFor(() => expect(seen.some((r) => r.url.endsWith('/snapshot'))).toBe(true));
    sync.stop_waiting();
    release();
    expect(await reprise).toBe(false);
    expect(sync.state).toMatchObject({ reprise: false, jeton: '', compte: null });
    expect(server.order).toEqual([]);
  });

  it("says so only once the whole queue went, when the owner's PC could not take a change at first", async () => {
    const sync = new CollaboratorSync(new ConflictList());
    let occupe = true;
    server.override = (req) => (req.url.endsWith('/mutate') && occupe ? { status: 503, body: { ok: false, erreur: 'Poste patron occupé.' } } : undefined);
    expect(await sync.resume_session()).toBe(true);
    await sync.flush_offline_queue();
    expect(sync.state).toMatchObject({ enLigne: true, retour: null, enAttente: 1 });
    occupe = false;
    await sync.tick();
    expect(server.order).toEqual(['op-riz']);
    expect(sync.state.retour).toBe(1);
  });

  it('what went out stays told when the read after it fails, until the next change saved', async () => {
    const sync = new CollaboratorSync(new ConflictList());
    server.override = (req) => (req.url.endsWith('/snapshot') && sync.state.jeton ? { status: 503, body: { ok: false, erreur: 'Poste patron occupé.' } } : undefined);
    expect(await sync.resume_session()).toBe(true);
    await sync.flush_offline_queue();
    expect(server.order).toEqual(['op-riz']);
    expect(sync.state).toMatchObject({ enLigne: false, retour: 1 });
    server.override = undefined;
    await sync.push_collaborator_mutation({ type: 'upsert', table: TABLE, record: { id: 'e10', nom_enfant: 'Mil', op_uuid: 'op-mil' }, base_version: null });
    expect(sync.state.retour).toBeNull();
  });

  it('a session found back while the owner goes away again says nothing of a return', async () => {
    const sync = new CollaboratorSync(new ConflictList());
    server.before = (req) => (req.url.endsWith('/mutate') ? 'network' : undefined);
    expect(await sync.resume_session()).toBe(true);
    await sync.flush_offline_queue();
    expect(sync.state).toMatchObject({ enLigne: false, retour: null, enAttente: 1 });
    server.before = undefined;
    await sync.tick();
    expect(server.order).toEqual(['op-riz']);
    expect(sync.state).toMatchObject({ enLigne: true, retour: null });
  });
});
