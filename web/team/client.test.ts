import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { remove_native_layers } from '../bridge/testing';
import { pbkdf2_hex } from '../storage/security';
import {
  collaborator_login,
  detect_collaborator_mode,
  device_label_from_agent,
  fetch_team_snapshot,
  join_with_code,
  master_base_url,
  master_url_for,
  parse_invitation_input,
  read_reconnect_credentials,
  read_team_token,
  send_team_mutation,
  set_master_base_url,
  store_reconnect_credentials,
  store_team_token,
  type TeamMutation,
} from './client';
import { enqueue_offline_mutation, read_offline_queue } from './offline_queue';
import { install_browser_storage, install_fetch } from './testing';

const SECRET = 'b'.repeat(64);
const OLD = '1'.repeat(64);
const NEW = '2'.repeat(64);
const mutation: TeamMutation = { op_uuid: 'op-1', type: 'upsert', table: 'enfants_pensionnaires_orphelinat', record: { id: 'e1' }, base_version: 2, cree_le: 'x' };

beforeEach(() => {
  install_browser_storage();
  set_master_base_url('http://192.168.1.10:47820');
});
afterEach(() => {
  vi.unstubAllGlobals();
  remove_native_layers();
});

describe('parse_invitation_input', () => {
  it.each([
    ['12 34 56', { code: '123456' }],
    ['1234567', { code: '123456' }],
    ['http://192.168.1.10:47820/rejoindre-equipe?invite=654321&express=1', { code: '654321', base: 'http://192.168.1.10:47820' }],
    ['HTTPS://owner.lan:8443/rejoindre-equipe?x=1&INVITE=000123', { code: '000123', base: 'HTTPS://owner.lan:8443' }],
    ['/rejoindre-equipe?invite=111222', { code: '111222' }],
    ['invite=1234567 extra 42', { code: '123456' }],
    ['?invite=1234567', { code: '123456' }],
    ['', { code: '' }],
  ])('%s', (texte, attendu) => {
    expect(parse_invitation_input(texte)).toEqual(attendu);
  });
});

describe('device_label_from_agent', () => {
  it.each([
    ['Mozilla/5.0 (Linux; Android 13)', 'Téléphone Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'iPhone / iPad'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64)', 'Ordinateur Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X)', 'Ordinateur Mac'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Appareil collaborateur'],
  ])('%s', (agent, label) => expect(device_label_from_agent(agent)).toBe(label));
});

describe('addresses', () => {
  it('go to the page origin when the owner served the page, even with a stored address', () => {
    expect(master_url_for('/api/wifi/info')).toBe('http://192.168.1.10:47820/api/wifi/info');
    vi.stubGlobal('document', { querySelector: (s: string) => (s.includes('talvek-wifi-host') ? {} : null) });
    expect(master_url_for('/api/wifi/info')).toBe('/api/wifi/info');
  });

  it('a joined link stores its scheme, host and port and sends its six digits', async () => {
    set_master_base_url('');
    const seen = install_fetch((r) => (r.url.endsWith('/api/wifi/info') ? { status: 200, body: { mode_principal: true } } : { status: 200, body: { ok: true } }));
    await join_with_code('http://10.0.0.5:47821/rejoindre-equipe?invite=654321&express=1', 'Téléphone Android');
    expect(master_base_url()).toBe('http://10.0.0.5:47821');
    const post = seen.find((r) => r.url.endsWith('/api/wifi/rejoindre'))!;
    expect(post.url).toBe('http://10.0.0.5:47821/api/wifi/rejoindre');
    expect(post.body).toEqual({ code: '654321', device_label: 'Téléphone Android' });
  });
});

describe('detect_collaborator_mode', () => {
  it('a page served by the owner is a collaborator page even unmarked and unreachable', async () => {
    vi.stubGlobal('document', { querySelector: () => ({}) });
    install_fetch(() => 'network');
    expect((await detect_collaborator_mode()).estSecondaire).toBe(true);
  });

  it('a plain page without marks is not', async () => {
    install_fetch(() => ({ status: 200, body: { mode_principal: true } }));
    expect(await detect_collaborator_mode()).toEqual({ estSecondaire: false });
  });
});

describe('fetch_team_snapshot', () => {
  it('a 403 then a refused reconnection clears the token and credentials and reports the server message', async () => {
    store_team_token(OLD);
    store_reconnect_credentials({ identifiant: 'awa', reconnect_secret: SECRET, master_url: '' });
    install_fetch((r) => {
      if (r.url.endsWith('/api/wifi/snapshot')) return { status: 403, body: { ok: false, erreur: 'x' } };
      if (r.url.endsWith('/api/wifi/reconnexion')) return { status: 401, body: { ok: false, revoque: true, erreur: 'Retirée par le patron.' } };
      return { status: 200, body: {} };
    });
    expect(await fetch_team_snapshot(OLD)).toEqual({ ok: false, revoque: true, erreur: 'Retirée par le patron.' });
    expect(read_team_token()).toBe('');
    expect(read_reconnect_credentials()).toBeNull();
  });

  it('a lost network is reported without revocation', async () => {
    install_fetch(() => 'network');
    const r = await fetch_team_snapshot(OLD);
    expect(r.ok).toBe(false);
    expect(r.revoque).toBeUndefined();
    expect(r.erreur).toMatch(/^Hors du réseau : vos saisies/);
  });
});

describe('send_team_mutation', () => {
  it.each([
    ['401 without credentials', 401, { ok: false, erreur: 'Session révoquée par le Propriétaire.' }, { ok: false, revoque: true, erreur: 'Session révoquée par le Propriétaire.' }],
    ['403', 403, { ok: false }, { ok: false, erreur: 'Votre rôle ne permet pas cette action.' }],
    [
      '409',
      409,
      { ok: false, conflict: true, current: { id: 'e1', version_enregistrement: 5 }, revision: 9, erreur: 'Conflit.' },
      { ok: false, conflit: true, current: { id: 'e1', version_enregistrement: 5 }, revision: 9, erreur: 'Conflit.' },
    ],
    // A current record or a revision of the wrong kind is not passed on to the conflict.
    [
      '409 with a current record that is no record',
      409,
      { ok: false, current: 'e1', revision: '9' },
      { ok: false, conflit: true, erreur: 'Cette fiche a été modifiée en même temps : choisissez la version à garder.' },
    ],
    ['400', 400, { ok: false, erreur: 'Enregistrement manquant.' }, { ok: false, erreur: 'Enregistrement manquant.' }],
    // The owner could not store it: the change waits and is sent again, it is not refused.
    ['503', 503, { ok: false, erreur: 'Serveur occupé.' }, { ok: false, horsLigne: true, indisponible: true, erreur: 'Serveur occupé.', raison: 'Serveur occupé.' }],
    // Still arriving when cut at the owner's bound: not sent again over this link.
    [
      '503 too large for the link',
      503,
      { ok: false, erreur: 'Trop lent.', lien_trop_lent: true },
      { ok: false, lienTropLent: true, erreur: 'Trop lent.' },
    ],
    ['503 that says nothing of the link', 503, { ok: false, lien_trop_lent: 'oui' }, { ok: false, horsLigne: true, indisponible: true, erreur: "Le poste patron n'a pas pu enregistrer la modification pour l'instant : elle reste en attente et sera renvoyée." }],
    [
      '500 without a message',
      500,
      {},
      { ok: false, horsLigne: true, indisponible: true, erreur: "Le poste patron n'a pas pu enregistrer la modification pour l'instant : elle reste en attente et sera renvoyée." },
    ],
  ])('%s', async (_n, status, body, attendu) => {
    install_fetch(() => ({ status, body }));
    expect(await send_team_mutation(OLD, mutation)).toEqual(attendu);
  });

  it('sends the mutation with its force flag and the bearer token', async () => {
    const seen = install_fetch(() => ({ status: 200, body: { ok: true, revision: 3 } }));
    await send_team_mutation(OLD, mutation, true);
    expect(seen[0].headers.authorization).toBe(`Bearer ${OLD}`);
    expect(seen[0].body).toEqual({ ...mutation, force: true });
  });

  it('a retry after a reconnection is judged by its own answer', async () => {
    store_reconnect_credentials({ identifiant: 'awa', reconnect_secret: SECRET, master_url: '' });
    install_fetch((r) => {
      if (r.url.endsWith('/api/wifi/reconnexion')) return { status: 200, body: { ok: true, token: NEW } };
      if (r.url.endsWith('/api/wifi/info')) return { status: 200, body: {} };
      if (r.headers.authorization === `Bearer ${OLD}`) return { status: 401, body: { ok: false, erreur: 'Session expirée.' } };
      return { status: 409, body: { ok: false, current: { id: 'e1' } } };
    });
    const r = await send_team_mutation(OLD, mutation);
    expect(r).toMatchObject({ ok: false, conflit: true, current: { id: 'e1' } });
    expect(r.revoque).toBeUndefined();
    expect(read_team_token()).toBe(NEW);
  });

  it('a lost network or an unreadable answer is horsLigne', async () => {
    install_fetch(() => 'network');
    expect((await send_team_mutation(OLD, mutation)).horsLigne).toBe(true);
    install_fetch(() => ({ status: 502, text: '<html>' }));
    expect((await send_team_mutation(OLD, mutation)).horsLigne).toBe(true);
  });
});

describe('collaborator_login', () => {
  it('sends the three new values empty when the new PIN has five digits', async () => {
    const seen = install_fetch(() => ({ status: 200, body: { ok: true, token: NEW } }));
    await collaborator_login({ identifiant: ' Awa ', sel_hex: '00ff', pin: '123456', nouveau_pin: '12345', nouveau_mot_de_passe: 'secret-long', device_label: 'PC' }, );
    expect(seen[0].body).toMatchObject({ identifiant: 'awa', nouveau_sel_hex: '', nouveau_pin_hash_hex: '', nouveau_mdp_hash_hex: '', mot_de_passe_hash_hex: '' });
    expect(seen[0].body?.pin_hash_hex).toBe(await pbkdf2_hex('123456', '00ff'));
    expect(read_team_token()).toBe(NEW);
  });
});

describe('offline queue storage', () => {
  it('moves a change queued again with the same op_uuid to the end with its new content', () => {
    enqueue_offline_mutation({ ...mutation, op_uuid: 'a' });
    enqueue_offline_mutation({ ...mutation, op_uuid: 'b' });
    enqueue_offline_mutation({ ...mutation, op_uuid: 'a', base_version: 7 });
    expect(read_offline_queue().map((m) => [m.op_uuid, m.base_version])).toEqual([['b', 2], ['a', 7]]);
  });

  it('reads an invalid stored queue as empty', () => {
    localStorage.setItem('talvek-wifi-offline-queue', '{oops');
    expect(read_offline_queue()).toEqual([]);
  });
});
