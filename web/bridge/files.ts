// Saving, printing, sharing and rendering documents: the desktop command, the Android plug-in or
// the browser, whichever the page has.
import { APP_CONFIG } from '../storage/app_config';
import { base64_to_bytes } from './base64';
import { android_method, desktop_invoker, error_text } from './platform';

export interface FileSaveResult {
  ok: boolean;
  chemin?: string;
  message: string;
}

export interface ActionResult {
  ok: boolean;
  message: string;
}

export interface RenderResult {
  ok: boolean;
  pages: unknown[];
  message?: string;
}

export type Orientation = 'portrait' | 'landscape';

/** The application's name reduced to ASCII letters, digits, space, "_" and "-". */
export function app_folder_name(name: string = APP_CONFIG.nom): string {
  const cleaned = name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9 _-]/g, '')
    .trim();
  return cleaned || 'TALVEK';
}

function download_in_browser(name: string, type: string, base64: string): FileSaveResult {
  try {
    const blob = new Blob([base64_to_bytes(base64)], { type });
    const address = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = address;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), 1500);
    return { ok: true, chemin: name, message: `Fichier « ${name} » téléchargé.` };
  } catch (error) {
    return { ok: false, message: `Échec du téléchargement : ${error_text(error)}` };
  }
}

export async function save_file(name: string, type: string, base64: string, open_after = false): Promise<FileSaveResult> {
  const folder = app_folder_name();
  const desktop = desktop_invoker();
  if (desktop) {
    try {
      const path = String(
        await desktop.invoke('enregistrer_fichier_local', {
          dossierApp: folder,
          nomFichier: name,
          contenuBase64: base64,
          ouvrirApres: open_after,
        }),
      );
      return { ok: true, chemin: path, message: `Fichier enregistré dans : ${path}` };
    } catch (error) {
      return { ok: false, message: `Échec d'enregistrement Windows : ${error_text(error)}` };
    }
  }
  const save_android = android_method('saveFile');
  if (save_android) {
    try {
      const answer = await save_android({ filename: name, mimeType: type, base64, folder, openAfter: open_after });
      const path = String(answer?.path ?? '');
      return { ok: true, chemin: path, message: `Fichier enregistré dans : ${path}` };
    } catch (error) {
      return { ok: false, message: `Échec d'enregistrement Android : ${error_text(error)}` };
    }
  }
  return download_in_browser(name, type, base64);
}

/**
 * Tells the desktop window the orientation of the page about to be printed: its printing ignores
 * the page's own "@page" size rule. Elsewhere there is no such channel and nothing is sent.
 */
function announce_print_orientation(orientation: Orientation): void {
  try {
    const channel = (globalThis as { webkit?: { messageHandlers?: Record<string, { postMessage(v: unknown): void }> } }).webkit
      ?.messageHandlers?.talvekImpression;
    channel?.postMessage(orientation === 'landscape' ? 'landscape' : 'portrait');
  } catch {
    // The dialog then opens with the printer's default orientation.
  }
}

function print_main_window(orientation: Orientation = 'portrait'): ActionResult {
  try {
    announce_print_orientation(orientation);
    globalThis.print?.();
  } catch {
    // The page's own printing is the last way; there is nothing further to try.
  }
  return { ok: true, message: "Fenêtre d'impression ouverte." };
}

function print_in_hidden_frame(html: string, orientation: Orientation): ActionResult {
  const frame = document.createElement('iframe');
  frame.setAttribute('style', 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden');
  document.body.appendChild(frame);
  const frame_document = frame.contentWindow?.document ?? frame.contentDocument;
  if (!frame_document) {
    frame.remove();
    return print_main_window(orientation);
  }
  frame_document.open();
  frame_document.write(html);
  frame_document.close();
  setTimeout(() => {
    try {
      announce_print_orientation(orientation);
      frame.contentWindow?.focus();
      frame.contentWindow?.print();
    } catch {
      print_main_window(orientation);
    }
    setTimeout(() => frame.remove(), 3000);
  }, 180);
  return { ok: true, message: "Aperçu d'impression A4 envoyé vers l'imprimante." };
}

export async function print_document(
  pdf_base64: string,
  html: string,
  job_name: string,
  orientation: Orientation = 'portrait',
): Promise<ActionResult> {
  const print_android = android_method('printPdf');
  if (print_android) {
    try {
      await print_android({ filename: `print-${Date.now()}.pdf`, base64: pdf_base64, jobName: job_name, orientation });
      const label = orientation === 'landscape' ? 'Paysage' : 'Portrait';
      return { ok: true, message: `Service d'impression Android ouvert (${label}).` };
    } catch (error) {
      return { ok: false, message: `Impression Android impossible : ${error_text(error)}` };
    }
  }
  try {
    return print_in_hidden_frame(html, orientation);
  } catch {
    return print_main_window(orientation);
  }
}

export function has_native_pdf_renderer(): boolean {
  return android_method('renderPdfPages') !== null;
}

export async function render_pdf_pages(base64: string, max_width = 1200): Promise<RenderResult> {
  const render = android_method('renderPdfPages');
  if (!render) return { ok: false, pages: [], message: 'Rendu PDF natif indisponible hors Android.' };
  try {
    const answer = await render({ base64, maxWidth: max_width });
    const pages: unknown[] = Array.isArray(answer?.pages) ? answer.pages : [];
    return { ok: pages.length > 0, pages };
  } catch (error) {
    return { ok: false, pages: [], message: `Échec rendu PDF natif : ${error_text(error)}` };
  }
}

export async function share_file(name: string, type: string, base64: string, title = ''): Promise<ActionResult> {
  const share_android = android_method('shareFile');
  if (share_android) {
    try {
      await share_android({ filename: name, mimeType: type, base64, title: title || name, folder: app_folder_name() });
      return { ok: true, message: 'Fenêtre de partage Android ouverte.' };
    } catch (error) {
      return { ok: false, message: `Partage Android impossible : ${error_text(error)}` };
    }
  }
  const saved = await save_file(name, type, base64, false);
  if (!saved.ok) return { ok: false, message: saved.message };
  return { ok: true, message: `Fichier prêt à partager : ${saved.chemin || name}` };
}
