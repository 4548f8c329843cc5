import { afterEach, describe, expect, it, vi } from 'vitest';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from './testing';
import { open_whatsapp, whatsapp_address } from './whatsapp';

afterEach(() => {
  remove_native_layers();
  vi.unstubAllGlobals();
});

const SENT = "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp.";

// The address grammar the desktop command accepts, kept here to show every address passes it.
const NATIVE_GRAMMAR = /^https:\/\/wa\.me\/[0-9]*(\?text=([A-Za-z0-9\-._~]|%[0-9A-Fa-f]{2})*)?$/;

describe('whatsapp_address', () => {
  it.each([
    ['+242 06-123 45 67', 'https://wa.me/242061234567?text=Bonjour'],
    ['', 'https://wa.me/?text=Bonjour'],
    [' + - ', 'https://wa.me/?text=Bonjour'],
    [undefined, 'https://wa.me/?text=Bonjour'],
  ])('keeps only the digits of %s', (phone, address) => {
    expect(whatsapp_address('Bonjour', phone)).toBe(address);
  });

  it('encodes the message so the native command accepts it', () => {
    const texts = [
      "*Foyer l'Espérance — Enfant*\n- Nom : Ana (8 ans)\n- Frais : 15 000 FCFA!",
      'a & b ? c # d = e + f / g ; h $(id) `x` "q"',
      'émoji 🙂 et tabulation\t',
      '',
    ];
    for (const text of texts) {
      const address = whatsapp_address(text, '242');
      expect(address).toMatch(NATIVE_GRAMMAR);
      expect(decodeURIComponent(address.slice('https://wa.me/242?text='.length))).toBe(text);
    }
    expect(whatsapp_address("l'été (1)*!", '')).toBe('https://wa.me/?text=l%27%C3%A9t%C3%A9%20%281%29%2A%21');
  });
});

describe('open_whatsapp', () => {
  it('opens through the desktop command', async () => {
    const calls = install_desktop_invoker(() => null);
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    expect(await open_whatsapp('Bonjour', '+242 06')).toEqual({ ok: true, url: 'https://wa.me/24206?text=Bonjour', message: SENT });
    expect(calls).toEqual([{ cmd: 'ouvrir_url_externe', args: { url: 'https://wa.me/24206?text=Bonjour' } }]);
    expect(opened).not.toHaveBeenCalled();
  });

  it('falls through a refusal to Android, then to a new browsing context', async () => {
    install_desktop_invoker(() => Promise.reject("Seule l'ouverture volontaire de WhatsApp est autorisée."));
    const openWhatsApp = vi.fn(async () => Promise.reject(new Error('absent')));
    install_android_bridge({ openWhatsApp });
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    expect(await open_whatsapp('Salut')).toEqual({ ok: true, url: 'https://wa.me/?text=Salut', message: SENT });
    expect(openWhatsApp).toHaveBeenCalledWith({ url: 'https://wa.me/?text=Salut' });
    expect(opened).toHaveBeenCalledWith('https://wa.me/?text=Salut', '_blank', 'noopener,noreferrer');
  });

  it('stops at Android when the plug-in opens it', async () => {
    const openWhatsApp = vi.fn(async () => undefined);
    install_android_bridge({ openWhatsApp });
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    expect((await open_whatsapp('x')).ok).toBe(true);
    expect(opened).not.toHaveBeenCalled();
  });

  it('answers success even when every way fails', async () => {
    vi.stubGlobal('open', () => {
      throw new Error('bloqué');
    });
    expect(await open_whatsapp('x', '1')).toEqual({ ok: true, url: 'https://wa.me/1?text=x', message: SENT });
  });
});
