import { afterEach, describe, expect, it, vi } from 'vitest';
import { app_folder_name, render_pdf_pages, has_native_pdf_renderer, save_file, share_file } from './files';
import { install_android_bridge, install_desktop_invoker, native_globals, remove_native_layers } from './testing';

afterEach(() => {
  remove_native_layers();
  vi.unstubAllGlobals();
});

describe('app_folder_name', () => {
  it.each([
    ['TALVEK Foyora', 'TALVEK Foyora'],
    ['Foyer Été', 'Foyer Ete'],
    ['  a.b/c:d  ', 'abcd'],
    ['Ça_va-bien', 'Ca_va-bien'],
    ['...', 'TALVEK'],
    ['', 'TALVEK'],
  ])('%s gives %s', (name, folder) => {
    expect(app_folder_name(name)).toBe(folder);
  });

  it('uses the application name by default', () => {
    expect(app_folder_name()).toBe('TALVEK Foyora');
  });
});

describe('save_file', () => {
  it('saves through the desktop command without the content type', async () => {
    const calls = install_desktop_invoker(() => '/home/ana/Documents/TALVEK Foyora/fiche.pdf');
    const result = await save_file('fiche.pdf', 'application/pdf', 'QUJD', true);
    expect(calls).toEqual([
      {
        cmd: 'enregistrer_fichier_local',
        args: { dossierApp: 'TALVEK Foyora', nomFichier: 'fiche.pdf', contenuBase64: 'QUJD', ouvrirApres: true },
      },
    ]);
    expect(result).toEqual({
      ok: true,
      chemin: '/home/ana/Documents/TALVEK Foyora/fiche.pdf',
      message: 'Fichier enregistré dans : /home/ana/Documents/TALVEK Foyora/fiche.pdf',
    });
  });

  it('reports a desktop refusal and tries nothing else', async () => {
    const save = vi.fn();
    install_android_bridge({ saveFile: save });
    native_globals().__TALVEK_SHELL__ = undefined;
    install_desktop_invoker(() => {
      throw 'Écriture fichier impossible : Is a directory';
    });
    vi.stubGlobal('document', undefined);
    const result = await save_file('a.pdf', 'application/pdf', 'QUJD');
    expect(result).toEqual({ ok: false, message: "Échec d'enregistrement Windows : Écriture fichier impossible : Is a directory" });
    expect(save).not.toHaveBeenCalled();
  });

  it('sends open-after false by default', async () => {
    const calls = install_desktop_invoker(() => '/x');
    await save_file('a.csv', 'text/csv', '');
    expect(calls[0].args?.ouvrirApres).toBe(false);
  });

  it('saves through the Android plug-in', async () => {
    const saveFile = vi.fn(async () => ({ path: '/storage/TALVEK Foyora/a.pdf' }));
    install_android_bridge({ saveFile });
    expect(await save_file('a.pdf', 'application/pdf', 'QUJD', true)).toEqual({
      ok: true,
      chemin: '/storage/TALVEK Foyora/a.pdf',
      message: 'Fichier enregistré dans : /storage/TALVEK Foyora/a.pdf',
    });
    expect(saveFile).toHaveBeenCalledWith({
      filename: 'a.pdf',
      mimeType: 'application/pdf',
      base64: 'QUJD',
      folder: 'TALVEK Foyora',
      openAfter: true,
    });

    install_android_bridge({ saveFile: async () => Promise.reject(new Error('stockage plein')) });
    expect(await save_file('a.pdf', 'application/pdf', 'QUJD')).toEqual({
      ok: false,
      message: "Échec d'enregistrement Android : stockage plein",
    });
  });

  it('reports invalid base64 in a browser with the decoder text', async () => {
    const result = await save_file('a.pdf', 'application/pdf', 'QU*D');
    expect(result.ok).toBe(false);
    expect(result.message.startsWith('Échec du téléchargement : ')).toBe(true);
    expect(result.message.length).toBeGreaterThan('Échec du téléchargement : '.length);
    expect(result.message).not.toContain('Error:');
  });
});

describe('share_file', () => {
  it('saves without opening on the desktop', async () => {
    const calls = install_desktop_invoker(() => '/home/ana/Documents/TALVEK Foyora/liste.csv');
    expect(await share_file('liste.csv', 'text/csv', 'QUJD', 'Liste')).toEqual({
      ok: true,
      message: 'Fichier prêt à partager : /home/ana/Documents/TALVEK Foyora/liste.csv',
    });
    expect(calls[0].args?.ouvrirApres).toBe(false);

    install_desktop_invoker(() => Promise.reject('Caractère base64 invalide'));
    expect(await share_file('liste.csv', 'text/csv', '*', '')).toEqual({
      ok: false,
      message: "Échec d'enregistrement Windows : Caractère base64 invalide",
    });
  });

  it('opens the Android share sheet with the title or the file name', async () => {
    const shareFile = vi.fn(async () => undefined);
    install_android_bridge({ shareFile });
    expect(await share_file('a.pdf', 'application/pdf', 'QUJD')).toEqual({ ok: true, message: 'Fenêtre de partage Android ouverte.' });
    expect(shareFile).toHaveBeenCalledWith({
      filename: 'a.pdf',
      mimeType: 'application/pdf',
      base64: 'QUJD',
      title: 'a.pdf',
      folder: 'TALVEK Foyora',
    });
    install_android_bridge({ shareFile: async () => Promise.reject(new Error('annulé')) });
    expect(await share_file('a.pdf', 'application/pdf', 'QUJD', 'Reçu')).toEqual({
      ok: false,
      message: 'Partage Android impossible : annulé',
    });
  });
});

describe('render_pdf_pages', () => {
  it('exists only on Android', async () => {
    install_desktop_invoker(() => null);
    expect(has_native_pdf_renderer()).toBe(false);
    expect(await render_pdf_pages('QUJD')).toEqual({ ok: false, pages: [], message: 'Rendu PDF natif indisponible hors Android.' });
  });

  it('is ok only when pages came back', async () => {
    const renderPdfPages = vi.fn(async () => ({ pages: ['p1', 'p2'] }));
    install_android_bridge({ renderPdfPages });
    expect(has_native_pdf_renderer()).toBe(true);
    expect(await render_pdf_pages('QUJD')).toEqual({ ok: true, pages: ['p1', 'p2'] });
    expect(renderPdfPages).toHaveBeenCalledWith({ base64: 'QUJD', maxWidth: 1200 });

    install_android_bridge({ renderPdfPages: async () => ({ pages: 'pas une liste' }) });
    expect(await render_pdf_pages('QUJD', 1400)).toEqual({ ok: false, pages: [] });
    install_android_bridge({ renderPdfPages: async () => Promise.reject(new Error('corrompu')) });
    expect(await render_pdf_pages('QUJD')).toEqual({ ok: false, pages: [], message: 'Échec rendu PDF natif : corrompu' });
  });
});
