// @vitest-environment jsdom
// The paths that need a document: printing from a hidden frame and the browser download.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { print_document, save_file } from './files';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from './testing';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  remove_native_layers();
  document.body.innerHTML = '';
});

const page = '<html><body><h1>Reçu</h1></body></html>';

describe('print_document', () => {
  it('prints the page in a hidden frame on the desktop, never through a command', async () => {
    const calls = install_desktop_invoker(() => null);
    const main_print = vi.spyOn(window, 'print').mockImplementation(() => {});
    const result = await print_document('UERG', page, 'Reçu', 'landscape');
    expect(result).toEqual({ ok: true, message: "Aperçu d'impression A4 envoyé vers l'imprimante." });
    expect(calls).toEqual([]);

    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('style')).toBe('position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden');
    expect(frame.contentDocument!.querySelector('h1')!.textContent).toBe('Reçu');
    const frame_print = vi.fn();
    frame.contentWindow!.print = frame_print;
    frame.contentWindow!.focus = vi.fn();

    vi.advanceTimersByTime(179);
    expect(frame_print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(frame_print).toHaveBeenCalledTimes(1);
    expect(main_print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(3000);
    expect(document.querySelector('iframe')).toBeNull();
  });

  it.each([
    ['landscape', 'landscape'],
    ['portrait', 'portrait'],
    ['landscape;x' as 'landscape', 'portrait'],
  ] as const)('tells the desktop window the orientation %s just before the frame prints', async (orientation, announced) => {
    const posted: unknown[] = [];
    const order: string[] = [];
    Object.assign(window, { webkit: { messageHandlers: { talvekImpression: { postMessage: (v: unknown) => (posted.push(v), order.push('annonce')) } } } });
    try {
      await print_document('', page, 'Liste', orientation);
      const frame = document.querySelector('iframe')!;
      frame.contentWindow!.focus = vi.fn();
      frame.contentWindow!.print = () => void order.push('impression');
      vi.advanceTimersByTime(180);
      expect(posted).toEqual([announced]);
      expect(order).toEqual(['annonce', 'impression']);
    } finally {
      delete (window as { webkit?: unknown }).webkit;
    }
  });

  it('prints the main window when the frame cannot print', async () => {
    const main_print = vi.spyOn(window, 'print').mockImplementation(() => {});
    await print_document('', page, 'Liste');
    document.querySelector('iframe')!.contentWindow!.focus = vi.fn();
    document.querySelector('iframe')!.contentWindow!.print = () => {
      throw new Error('bloqué');
    };
    vi.advanceTimersByTime(180);
    expect(main_print).toHaveBeenCalledTimes(1);
  });

  it('prints the main window when anything fails while preparing the frame', async () => {
    const main_print = vi.spyOn(window, 'print').mockImplementation(() => {});
    vi.spyOn(document, 'createElement').mockImplementation(() => {
      throw new Error('pas de cadre');
    });
    expect(await print_document('', page, 'Liste')).toEqual({ ok: true, message: "Fenêtre d'impression ouverte." });
    expect(main_print).toHaveBeenCalledTimes(1);
  });

  it('uses the Android print service with its orientation', async () => {
    vi.setSystemTime(new Date(1_700_000_000_000));
    const printPdf = vi.fn(async () => undefined);
    install_android_bridge({ printPdf });
    expect(await print_document('UERG', page, 'Reçu', 'landscape')).toEqual({
      ok: true,
      message: "Service d'impression Android ouvert (Paysage).",
    });
    expect(printPdf).toHaveBeenCalledWith({
      filename: 'print-1700000000000.pdf',
      base64: 'UERG',
      jobName: 'Reçu',
      orientation: 'landscape',
    });
    expect(await print_document('UERG', page, 'Reçu')).toEqual({ ok: true, message: "Service d'impression Android ouvert (Portrait)." });
    install_android_bridge({ printPdf: async () => Promise.reject(new Error('imprimante absente')) });
    expect(await print_document('UERG', page, 'Reçu')).toEqual({
      ok: false,
      message: 'Impression Android impossible : imprimante absente',
    });
  });
});

describe('save_file in a browser', () => {
  it('downloads the bytes under the file name and releases the address later', async () => {
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return 'blob:talvek/1';
    });
    URL.revokeObjectURL = vi.fn();
    const clicks: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, attached: this.isConnected });
    });

    const result = await save_file('liste.csv', 'text/csv', 'QUJD');
    expect(result).toEqual({ ok: true, chemin: 'liste.csv', message: 'Fichier « liste.csv » téléchargé.' });
    expect(clicks).toEqual([{ href: 'blob:talvek/1', download: 'liste.csv', attached: true }]);
    expect(document.querySelector('a')).toBeNull();
    expect(created[0].type).toBe('text/csv');
    expect(created[0].size).toBe(3);

    vi.advanceTimersByTime(1499);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:talvek/1');
  });
});
