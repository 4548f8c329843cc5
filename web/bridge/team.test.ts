import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  confirm_team_mutations,
  decide_join_request,
  default_team_server_status,
  discover_team_master,
  pull_team_mutations,
  push_team_snapshot,
  revoke_team_session,
  start_team_server,
  stop_team_server,
  team_server_status,
} from './team';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from './testing';

afterEach(() => {
  remove_native_layers();
  vi.unstubAllGlobals();
});

const INACTIVE = { actif: false, ip: '127.0.0.1', port: 47820, url_base: '', sessions: [], demandes: [], revision: 0 };

describe('team wrappers without a native layer', () => {
  it('answer the fallbacks', async () => {
    vi.stubGlobal('location', { origin: 'http://192.168.1.20:47820' });
    expect(await start_team_server('{}')).toEqual({ ...INACTIVE, url_base: 'http://192.168.1.20:47820' });
    expect(await stop_team_server()).toEqual({ ok: true });
    expect(await team_server_status()).toEqual(INACTIVE);
    expect(await push_team_snapshot('{}')).toEqual({ ok: false, revision: 0 });
    expect(await decide_join_request('dem-1', true)).toEqual(INACTIVE);
    expect(await discover_team_master('com.talvek.foyora')).toEqual({ ok: false });
    expect(await pull_team_mutations()).toEqual({ mutations: [], sessions: [], revision: 0 });
    expect(await confirm_team_mutations(['op-1'])).toEqual({ ok: true, restantes: 0 });
    expect(await revoke_team_session('t')).toEqual({ ok: true });
  });

  it('never hand out the shared default to be changed', async () => {
    const status = await team_server_status();
    status.sessions.push('x');
    status.demandes.push('y');
    expect(default_team_server_status.sessions).toEqual([]);
    expect(default_team_server_status.demandes).toEqual([]);
    expect(Object.isFrozen(default_team_server_status)).toBe(true);
  });
});

describe('team wrappers on the desktop', () => {
  it('send each command its arguments and parse the answers', async () => {
    const answers: Record<string, unknown> = {
      demarrer_serveur_wifi: '{"actif":true,"port":47821}',
      arreter_serveur_wifi: null,
      etat_serveur_wifi: '{"actif":true}',
      maj_snapshot_wifi: '{"ok":true,"revision":4}',
      decider_demande_wifi: '{"actif":true,"demandes":[]}',
      decouvrir_maitre_wifi: '{"ok":true,"url_base":"http://127.0.0.1:47820"}',
      tirer_mutations_wifi: '{"mutations":[1],"sessions":[],"revision":2}',
      confirmer_mutations_wifi: '{"ok":true,"restantes":3}',
      revoquer_session_wifi: null,
    };
    const calls = install_desktop_invoker((cmd) => answers[cmd]);
    expect(await start_team_server('{"a":1}')).toEqual({ actif: true, port: 47821 });
    expect(await stop_team_server()).toEqual({ ok: true });
    expect(await team_server_status()).toEqual({ actif: true });
    expect(await push_team_snapshot('{}')).toEqual({ ok: true, revision: 4 });
    expect(await decide_join_request('dem-0123456789abcdef', false)).toEqual({ actif: true, demandes: [] });
    expect(await discover_team_master('com.talvek.foyora', '123456')).toEqual({ ok: true, url_base: 'http://127.0.0.1:47820' });
    expect(await pull_team_mutations()).toEqual({ mutations: [1], sessions: [], revision: 2 });
    expect(await confirm_team_mutations(['op-1', 'op-2'])).toEqual({ ok: true, restantes: 3 });
    expect(await revoke_team_session('jeton')).toEqual({ ok: true });
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ['demarrer_serveur_wifi', { port: 47820, snapshotJson: '{"a":1}' }],
      ['arreter_serveur_wifi', undefined],
      ['etat_serveur_wifi', undefined],
      ['maj_snapshot_wifi', { snapshotJson: '{}' }],
      ['decider_demande_wifi', { demandeId: 'dem-0123456789abcdef', accepter: false }],
      ['decouvrir_maitre_wifi', { pkg: 'com.talvek.foyora', code: '123456' }],
      ['tirer_mutations_wifi', undefined],
      ['confirmer_mutations_wifi', { opUuids: ['op-1', 'op-2'] }],
      ['revoquer_session_wifi', { token: 'jeton' }],
    ]);
  });

  it('let rejections reach the caller, except status and discovery', async () => {
    const android = vi.fn();
    install_android_bridge({ startWifiServer: android, updateWifiSnapshot: android });
    install_desktop_invoker(() => Promise.reject('Snapshot JSON invalide : expected value'));
    await expect(start_team_server('{}')).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(push_team_snapshot('pas du json')).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(decide_join_request('d', true)).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(pull_team_mutations()).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(confirm_team_mutations(['op-1'])).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(revoke_team_session('t')).rejects.toBe('Snapshot JSON invalide : expected value');
    await expect(stop_team_server()).rejects.toBe('Snapshot JSON invalide : expected value');
    expect(await team_server_status()).toEqual(INACTIVE);
    expect(await discover_team_master('p')).toEqual({ ok: false });
    expect(android).not.toHaveBeenCalled();

    install_desktop_invoker(() => 'pas du json');
    await expect(push_team_snapshot('{}')).rejects.toThrow(SyntaxError);
    expect(await team_server_status()).toEqual(INACTIVE);
  });
});

describe('team wrappers on Android', () => {
  it('parse the json member and pass stop and revoke answers through', async () => {
    install_android_bridge({
      startWifiServer: async (args) => ({ json: JSON.stringify({ actif: true, args }) }),
      stopWifiServer: async () => ({ arrete: true }),
      wifiServerStatus: async () => Promise.reject(new Error('service absent')),
      revokeWifiSession: async () => ({ revoque: true }),
      discoverWifiMaster: async () => ({ json: 'tronqué' }),
      confirmWifiMutations: async (args) => ({ json: JSON.stringify({ ok: true, restantes: 0, args }) }),
    });
    expect(await start_team_server('{}', 47830)).toEqual({ actif: true, args: { port: 47830, snapshotJson: '{}' } });
    expect(await stop_team_server()).toEqual({ arrete: true });
    expect(await team_server_status()).toEqual(INACTIVE);
    expect(await revoke_team_session('t')).toEqual({ revoque: true });
    expect(await discover_team_master('p')).toEqual({ ok: false });
    expect(await pull_team_mutations()).toEqual({ mutations: [], sessions: [], revision: 0 });
    expect(await confirm_team_mutations(['op-1'])).toEqual({ ok: true, restantes: 0, args: { opUuids: ['op-1'] } });
  });
});
