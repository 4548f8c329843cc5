// A built document leaves the application as a saved PDF, a saved PDF opened in the system's
// reader, or a printed HTML page.
import { print_document, save_file } from '../bridge/files';
import type { DocumentOptions } from './document_options';
import { build_pdf_definition, type PdfDefinition } from './pdf_builder';
import { render_pdf_base64 } from './pdf_engine';
import { build_print_html } from './print_html';

export interface SavedPdf {
  ok: boolean;
  chemin?: string;
  message: string;
  definition: PdfDefinition;
  /** The document was built but held back: `avant_sortie` said no just before it left. */
  retenu?: boolean;
}

export interface PrintedDocument {
  ok: boolean;
  message: string;
  definition: PdfDefinition;
  retenu?: boolean;
}

/** Asked once the document is built, just before it is saved or printed: false holds it back. */
export type BeforeOutput = () => Promise<boolean>;

export function pdf_file_name(name: string): string {
  return name.toLowerCase().endsWith('.pdf') ? name : `${name}.pdf`;
}

/** Rejects when the document cannot be built; a failed save resolves with `ok` false. */
export async function save_pdf(options: DocumentOptions, file_name: string, open_after = true, avant_sortie?: BeforeOutput): Promise<SavedPdf> {
  const definition = build_pdf_definition(options);
  const base64 = await render_pdf_base64(definition);
  if (avant_sortie && !(await avant_sortie())) return { ok: false, message: '', definition, retenu: true };
  const saved = await save_file(pdf_file_name(file_name), 'application/pdf', base64, open_after);
  return { ok: saved.ok, chemin: saved.chemin, message: saved.message, definition };
}

export async function print_official_document(options: DocumentOptions, avant_sortie?: BeforeOutput): Promise<PrintedDocument> {
  const orientation = options.orientation === 'landscape' ? 'landscape' : 'portrait';
  const definition = build_pdf_definition(options);
  const base64 = await render_pdf_base64(definition);
  if (avant_sortie && !(await avant_sortie())) return { ok: false, message: '', definition, retenu: true };
  const html = build_print_html({ ...options, orientation });
  const printed = await print_document(base64, html, options.titre, orientation);
  return { ok: printed.ok, message: printed.message, definition };
}
