// Every failure message is a French prefix and the failure's own text, never "Error: ...".
import { afterEach, expect, it } from 'vitest';
import { render_pdf_pages, save_file, share_file } from './files';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from './testing';
import { download_and_install_update_native, fetch_manifest_native, install_verified_apk } from './updates';

afterEach(remove_native_layers);

const failing = async () => Promise.reject(new TypeError('panne'));

it('shows no "Error:" in any message', async () => {
  const messages: string[] = [];
  install_desktop_invoker(failing);
  messages.push((await save_file('a', 't', 'QQ==')).message);
  messages.push((await share_file('a', 't', 'QQ==')).message);
  messages.push((await download_and_install_update_native({ url: 'u', nomFichier: 'n', sha256Attendu: 's' })).message);
  messages.push((await fetch_manifest_native('u'))!.error);
  remove_native_layers();
  install_android_bridge({
    saveFile: failing,
    shareFile: failing,
    renderPdfPages: failing,
    downloadAndInstallUpdate: failing,
    installVerifiedApk: failing,
    getUpdateManifest: failing,
  });
  messages.push((await save_file('a', 't', 'QQ==')).message);
  messages.push((await share_file('a', 't', 'QQ==')).message);
  messages.push((await render_pdf_pages('QQ==')).message ?? '');
  messages.push((await download_and_install_update_native({ url: 'u', nomFichier: 'n', sha256Attendu: 's' })).message);
  messages.push((await install_verified_apk('p', 's')).message);
  messages.push((await fetch_manifest_native('u'))!.error);
  remove_native_layers();
  messages.push((await save_file('a', 't', '*')).message);

  expect(messages).toHaveLength(11);
  for (const message of messages) {
    expect(message).not.toContain('Error');
    expect(message.length).toBeGreaterThan(0);
  }
  expect(messages.slice(0, 10).every((message) => message.endsWith('panne'))).toBe(true);
});
