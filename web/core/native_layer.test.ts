import { afterEach, describe, expect, it, vi } from 'vitest';
import { default_team_server_status, has_native_layer, team_server_status, whatsapp_address } from './native_layer';
import { share_on_whatsapp } from './whatsapp';

afterEach(() => vi.unstubAllGlobals());

const desktop = (invoke: (cmd: string, args?: unknown) => Promise<unknown>) => vi.stubGlobal('__TALVEK_SHELL__', { core: { invoke } });

describe('team server status', () => {
  it('is the inactive status, with no pending request, without a native layer', async () => {
    expect(has_native_layer()).toBe(false);
    expect(await team_server_status()).toEqual({ actif: false, ip: '127.0.0.1', port: 47820, url_base: '', sessions: [], demandes: [], revision: 0 });
  });

  it('reads the desktop answer and falls back on any failure', async () => {
    desktop(async () => JSON.stringify({ actif: true, ip: '192.168.1.5', port: 47821, url_base: 'http://192.168.1.5:47821', sessions: [], revision: 3 }));
    expect(has_native_layer()).toBe(true);
    expect(await team_server_status()).toMatchObject({ actif: true, port: 47821, demandes: [], revision: 3 });
    desktop(async () => 'pas du json');
    expect(await team_server_status()).toEqual(default_team_server_status());
    desktop(() => Promise.reject('Command etat_serveur_wifi not found'));
    expect(await team_server_status()).toEqual(default_team_server_status());
  });
});

describe('WhatsApp', () => {
  it('keeps only the digits of the number, else uses the support line', () => {
    expect(whatsapp_address('Bonjour à tous\nmerci', '+242 06-12 34', '000')).toBe('https://wa.me/242061234?text=Bonjour%20%C3%A0%20tous%0Amerci');
    expect(whatsapp_address('x', ' + - ', '242060000000')).toBe('https://wa.me/242060000000?text=x');
  });

  it('opens the address through the desktop command, and itself when the command refuses', async () => {
    const invoke = vi.fn(() => Promise.reject('Seule l’ouverture volontaire de WhatsApp est autorisée.'));
    const open = vi.fn();
    desktop(invoke);
    vi.stubGlobal('window', { open });
    const r = await share_on_whatsapp('Reçu', '');
    expect(invoke).toHaveBeenCalledWith('ouvrir_url_externe', { url: 'https://wa.me/242060000000?text=Re%C3%A7u' });
    expect(open).toHaveBeenCalledWith(r.url, '_blank', 'noopener,noreferrer');
    expect(r.message).toBe("WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp.");
  });
});
