import { afterEach, describe, expect, it, vi } from 'vitest';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from './testing';
import { download_and_install_update_native, fetch_manifest_native, install_verified_apk } from './updates';

afterEach(remove_native_layers);

const URL_MANIFESTE = 'https://www.talvek.invalid/wp-json/talvek/v2/update/manifest?app=foyora';
const OPTIONS = { url: 'https://talvek.invalid/setup.exe', nomFichier: 'setup.exe', sha256Attendu: 'ab'.repeat(32) };

describe('fetch_manifest_native', () => {
  it('answers null in a browser', async () => {
    expect(await fetch_manifest_native(URL_MANIFESTE)).toBeNull();
  });

  it('parses and normalises the desktop result', async () => {
    const calls = install_desktop_invoker(() => '{"body":"{}","error":"","status":404}');
    expect(await fetch_manifest_native(URL_MANIFESTE)).toEqual({ status: 404, body: '{}', error: '' });
    expect(calls).toEqual([{ cmd: 'verifier_manifeste_maj_http', args: { url: URL_MANIFESTE } }]);

    install_desktop_invoker(() => '{"status":"200","body":5}');
    expect(await fetch_manifest_native(URL_MANIFESTE)).toEqual({ status: 200, body: '', error: '' });
  });

  it('turns a rejection or unreadable answer into status 0 with the error text', async () => {
    install_desktop_invoker(() => Promise.reject('Destination manifeste non autorisée (UNI-33).'));
    expect(await fetch_manifest_native('https://ailleurs.example/')).toEqual({
      status: 0,
      body: '',
      error: 'Destination manifeste non autorisée (UNI-33).',
    });
    install_desktop_invoker(() => 'pas du json');
    const unreadable = await fetch_manifest_native(URL_MANIFESTE);
    expect(unreadable?.status).toBe(0);
    expect(unreadable?.error).not.toBe('');
    expect(unreadable?.error).not.toContain('Error:');
  });

  it('prefers the Android plug-in', async () => {
    install_desktop_invoker(() => '{"status":500}');
    install_android_bridge({ getUpdateManifest: async () => ({ body: '{"ok":true}' }) });
    expect(await fetch_manifest_native(URL_MANIFESTE)).toEqual({ status: 0, body: '{"ok":true}', error: '' });
    install_android_bridge({ getUpdateManifest: async () => Promise.reject(new Error('hors ligne')) });
    expect(await fetch_manifest_native(URL_MANIFESTE)).toEqual({ status: 0, body: '', error: 'hors ligne' });
  });
});

describe('download_and_install_update_native', () => {
  it('reports 20 then 100 around a desktop success', async () => {
    const progress: number[][] = [];
    const calls = install_desktop_invoker(() => {
      expect(progress).toEqual([[20, 0, 0]]);
      return '{"message":"Installeur Windows vérifié (SHA-256 conforme) et lancé.","ok":true,"path":"/u/setup.exe","sha256":"x"}';
    });
    const result = await download_and_install_update_native({ ...OPTIONS, onProgression: (...p) => progress.push(p) });
    expect(progress).toEqual([
      [20, 0, 0],
      [100, 0, 0],
    ]);
    expect(result).toEqual({
      ok: true,
      lancee: true,
      chemin: '/u/setup.exe',
      message: 'Installeur Windows vérifié (SHA-256 conforme) et lancé.',
    });
    expect(calls).toEqual([{ cmd: 'telecharger_et_lancer_maj_exe', args: { url: OPTIONS.url, nomFichier: 'setup.exe', sha256Attendu: OPTIONS.sha256Attendu } }]);

    install_desktop_invoker(() => '{"ok":true,"path":"/u/setup.exe"}');
    expect((await download_and_install_update_native(OPTIONS)).message).toBe(
      'Installeur Windows vérifié et lancé. Vos données locales sont intégralement conservées.',
    );
  });

  it('stays at 20 after a desktop failure', async () => {
    const progress: number[] = [];
    install_desktop_invoker(() =>
      Promise.reject('Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.'),
    );
    const result = await download_and_install_update_native({ ...OPTIONS, onProgression: (p) => progress.push(p) });
    expect(progress).toEqual([20]);
    expect(result).toEqual({
      ok: false,
      message:
        'Échec de la mise à jour Windows : Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.',
    });
  });

  it('has no way without a native layer', async () => {
    expect(await download_and_install_update_native(OPTIONS)).toEqual({ ok: false, message: 'Support natif indisponible.' });
  });

  it('follows the Android download with its progress and removes the subscription', async () => {
    const removed = vi.fn();
    let listener: ((event: unknown) => void) | undefined;
    const downloadAndInstallUpdate = vi.fn(async () => {
      listener?.({ pct: 140, receivedBytes: 1_572_864, totalBytes: 3_145_728 });
      listener?.({ pct: -3 });
      return { ok: true, launched: true, permissionRequired: false, path: '/dl/app.apk', message: '' };
    });
    install_android_bridge({
      downloadAndInstallUpdate,
      addListener: async (_event: string, callback: (event: unknown) => void) => {
        listener = callback;
        return { remove: removed };
      },
    });
    const progress: number[][] = [];
    const result = await download_and_install_update_native({ ...OPTIONS, onProgression: (...p) => progress.push(p) });
    expect(progress).toEqual([
      [100, 1.5, 3],
      [0, 0, 0],
    ]);
    expect(downloadAndInstallUpdate).toHaveBeenCalledWith({
      url: OPTIONS.url,
      filename: 'setup.exe',
      expectedSha256: OPTIONS.sha256Attendu,
    });
    expect(result).toEqual({
      ok: true,
      lancee: true,
      permissionRequise: false,
      chemin: '/dl/app.apk',
      message: "Fenêtre d'installation Android ouverte. Vos données sont intégralement conservées.",
    });
    expect(removed).toHaveBeenCalledTimes(1);
  });

  it('asks for the Android permission and reports failures with their prefix', async () => {
    install_android_bridge({ downloadAndInstallUpdate: async () => ({ ok: false, permissionRequired: true }) });
    expect((await download_and_install_update_native(OPTIONS)).message).toBe(
      "Autorisez l'installation depuis cette source sur votre téléphone, puis appuyez sur Lancer l'installation maintenant.",
    );
    const removed = vi.fn(() => {
      throw new Error('déjà retiré');
    });
    install_android_bridge({
      downloadAndInstallUpdate: async () => Promise.reject(new Error('réseau coupé')),
      addListener: async () => ({ remove: removed }),
    });
    expect(await download_and_install_update_native({ ...OPTIONS, onProgression: () => {} })).toEqual({
      ok: false,
      message: 'Échec du téléchargement de la mise à jour : réseau coupé',
    });
    expect(removed).toHaveBeenCalled();
  });

  it('passes on only a message and a path that are texts', async () => {
    install_android_bridge({ downloadAndInstallUpdate: async () => ({ ok: true, launched: true, path: { dossier: '/dl' }, message: 42 }) });
    expect(await download_and_install_update_native(OPTIONS)).toEqual({
      ok: true,
      lancee: true,
      permissionRequise: false,
      chemin: undefined,
      message: "Fenêtre d'installation Android ouverte. Vos données sont intégralement conservées.",
    });
    remove_native_layers();
    install_desktop_invoker(() => JSON.stringify({ ok: true, path: 7, message: ['lancé'] }));
    expect(await download_and_install_update_native(OPTIONS)).toEqual({
      ok: true,
      lancee: true,
      chemin: undefined,
      message: 'Installeur Windows vérifié et lancé. Vos données locales sont intégralement conservées.',
    });
  });
});

describe('install_verified_apk', () => {
  it('exists only with the plug-in method', async () => {
    install_desktop_invoker(() => null);
    expect(await install_verified_apk('/a.apk', 'x')).toEqual({ ok: false, message: 'Installation directe Android indisponible.' });
    const installVerifiedApk = vi.fn(async () => ({ ok: 1, permissionRequired: 0 }));
    install_android_bridge({ installVerifiedApk });
    expect(await install_verified_apk('/a.apk', 'x')).toEqual({
      ok: true,
      permissionRequise: false,
      message: "Fenêtre d'installation Android ouverte.",
    });
    expect(installVerifiedApk).toHaveBeenCalledWith({ path: '/a.apk', expectedSha256: 'x' });
    install_android_bridge({ installVerifiedApk: async () => Promise.reject(new Error('empreinte différente')) });
    expect(await install_verified_apk('/a.apk', 'x')).toEqual({ ok: false, message: 'empreinte différente' });
  });
});
