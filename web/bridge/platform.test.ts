import { afterEach, describe, expect, it } from 'vitest';
import { desktop_invoker, error_text, has_native_layer, platform_name } from './platform';
import { install_android_bridge, install_desktop_invoker, native_globals, remove_native_layers } from './testing';

afterEach(remove_native_layers);

describe('platform detection', () => {
  const cases: { what: string; set: () => void; name: string; native: boolean }[] = [
    { what: 'a plain browser', set: () => {}, name: 'web', native: false },
    { what: 'the desktop window (public API)', set: () => install_desktop_invoker(() => null), name: 'windows', native: true },
    {
      what: 'the desktop window (internal invoke)',
      set: () => install_desktop_invoker(() => null, 'internals'),
      name: 'windows',
      native: true,
    },
    { what: 'the Android shell', set: () => install_android_bridge({}), name: 'android', native: true },
    {
      what: 'the Android shell with a desktop invoker too',
      set: () => {
        install_desktop_invoker(() => null);
        install_android_bridge({});
      },
      name: 'android',
      native: true,
    },
    { what: 'Capacitor outside a native platform', set: () => install_android_bridge({}, false), name: 'web', native: false },
    {
      what: 'a shell object without an invoke function',
      set: () => {
        native_globals().__TALVEK_SHELL__ = { core: {} };
        native_globals().__TALVEK_INTERNALS__ = { invoke: 'no' };
      },
      name: 'web',
      native: false,
    },
    {
      what: 'Capacitor without the plug-in',
      set: () => {
        native_globals().Capacitor = { isNativePlatform: () => true, Plugins: {} };
      },
      name: 'web',
      native: false,
    },
  ];
  for (const c of cases) {
    it(`answers ${c.name} in ${c.what}`, () => {
      c.set();
      expect(platform_name()).toBe(c.name);
      expect(has_native_layer()).toBe(c.native);
    });
  }

  it('detects again at every call', () => {
    expect(platform_name()).toBe('web');
    install_desktop_invoker(() => null);
    expect(platform_name()).toBe('windows');
    remove_native_layers();
    expect(desktop_invoker()).toBeNull();
  });

  it('calls the public invoker with the command and its arguments', async () => {
    const calls = install_desktop_invoker((cmd) => `réponse de ${cmd}`);
    await expect(desktop_invoker()!.invoke('etat_serveur_wifi', { a: 1 })).resolves.toBe('réponse de etat_serveur_wifi');
    expect(calls).toEqual([{ cmd: 'etat_serveur_wifi', args: { a: 1 } }]);
  });

  it('reads failures as their text, never "Error: ..."', () => {
    expect(error_text('Caractère base64 invalide')).toBe('Caractère base64 invalide');
    expect(error_text(new Error('disque plein'))).toBe('disque plein');
    expect(error_text(new TypeError('type'))).toBe('type');
    expect(error_text({ message: 'objet' })).toBe('objet');
    expect(error_text(42)).toBe('42');
  });
});
