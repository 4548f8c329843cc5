// The PDF engine, fetched on the first document only (the library and its fonts are two large
// chunks of their own), and the rendering of a definition into base64 text.
import { bytes_to_base64 } from '../bridge/base64';
import { error_text } from '../bridge/platform';
import type { DocumentOptions } from './document_options';
import { is_printable_image } from './document_style';
import { image_places, prepare_document_pictures } from './document_pictures';
import { build_pdf_definition, type PdfDefinition } from './pdf_builder';

interface PdfStream {
  on(event: 'data', listener: (chunk: Uint8Array) => void): void;
  on(event: 'end', listener: () => void): void;
  on(event: 'error', listener: (error: unknown) => void): void;
  end(): void;
}

export interface PdfEngine {
  createPdf(
    definition: PdfDefinition,
    tableLayouts?: unknown,
    fonts?: unknown,
    vfs?: Record<string, string>,
  ): { getStream(options?: Record<string, unknown>): PdfStream };
}

interface LoadedEngine {
  engine: PdfEngine;
  fonts: Record<string, Record<string, string>>;
  vfs: Record<string, string>;
}

export const ENGINE_LOAD_FAILED = 'Moteur PDF indisponible';
export const BUILD_FAILED = 'Document PDF impossible à construire';
export const BAD_IMAGE = `${BUILD_FAILED} : une image (logo, signature ou cachet) n'est pas une image PNG ou JPEG lisible.`;
export const PICTURE_NOT_READY = `${BUILD_FAILED} : une image (logo, signature ou cachet) n'a pas pu être préparée pour le PDF (illisible, ou trop lente à lire sur cet appareil). Réessayez, ou importez-la de nouveau dans les Paramètres.`;
export const BUILD_TIMED_OUT = `${BUILD_FAILED} : le délai de fabrication est dépassé.`;

/** The longest a built document may take to be written out before the request gives up. */
export const WRITE_LIMIT_MS = 20_000;

const ROBOTO_FILES = {
  normal: 'Roboto-Regular.ttf',
  bold: 'Roboto-Medium.ttf',
  italics: 'Roboto-Italic.ttf',
  bolditalics: 'Roboto-MediumItalic.ttf',
} as const;

let loading: Promise<LoadedEngine> | null = null;

const default_of = <T>(module: unknown): T => ((module as { default?: T }).default ?? module) as T;

export function roboto_fonts(vfs: Record<string, string>): Record<string, Record<string, string>> {
  const pick = (name: string) => (name in vfs ? name : ROBOTO_FILES.normal);
  return {
    Roboto: {
      normal: pick(ROBOTO_FILES.normal),
      bold: pick(ROBOTO_FILES.bold),
      italics: pick(ROBOTO_FILES.italics),
      bolditalics: pick(ROBOTO_FILES.bolditalics),
    },
  };
}

async function load(): Promise<LoadedEngine> {
  const [engine_module, fonts_module] = await Promise.all([
    import('pdfmake/build/pdfmake.min.js'),
    import('pdfmake/build/vfs_fonts.js'),
  ]);
  const engine = default_of<PdfEngine & { addVirtualFileSystem?: (v: unknown) => void }>(engine_module);
  let vfs = default_of<Record<string, string> & { pdfMake?: { vfs: Record<string, string> } }>(fonts_module);
  if (vfs.pdfMake?.vfs) vfs = vfs.pdfMake.vfs;
  engine.addVirtualFileSystem?.(vfs);
  return { engine, fonts: roboto_fonts(vfs), vfs };
}

export async function load_pdf_engine(): Promise<PdfEngine> {
  return (await loaded_engine()).engine;
}

async function loaded_engine(): Promise<LoadedEngine> {
  if (!loading) {
    loading = load().catch((error: unknown) => {
      // A failed fetch is not kept: the next document tries again.
      loading = null;
      throw new Error(`${ENGINE_LOAD_FAILED} : ${error_text(error)}`);
    });
  }
  return loading;
}

function check_images(definition: PdfDefinition): void {
  if (image_places(definition).some(({ holder, key }) => !is_printable_image(holder[key]))) throw new Error(BAD_IMAGE);
}

function with_time_limit<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

function collect(stream: PdfStream): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const chunks: Uint8Array[] = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('error', (error) => reject(new Error(`${BUILD_FAILED} : ${error_text(error)}`)));
    stream.on('end', () => {
      const size = chunks.reduce((n, c) => n + c.length, 0);
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const c of chunks) {
        bytes.set(c, at);
        at += c.length;
      }
      resolve(bytes_to_base64(bytes));
    });
    stream.end();
  });
}

/**
 * The PDF of a definition as base64 text. Its pictures are first made ready off the page's thread
 * (document_pictures), so the engine decodes none of them. The document is laid out synchronously
 * (the library's callback form lays it out inside a promise and loses its errors, so a bad image
 * would leave the caller waiting for ever); any failure rejects with a French message. A
 * definition is consumed: build a fresh one for every rendering.
 */
export async function render_pdf_base64(definition: PdfDefinition): Promise<string> {
  check_images(definition);
  const [{ engine, fonts, vfs }, pictures_ready] = await Promise.all([loaded_engine(), prepare_document_pictures(definition)]);
  if (!pictures_ready) throw new Error(PICTURE_NOT_READY);
  let stream: PdfStream;
  try {
    stream = engine.createPdf(definition, undefined, fonts, vfs).getStream({});
  } catch (error) {
    throw new Error(`${BUILD_FAILED} : ${error_text(error)}`, { cause: error });
  }
  return with_time_limit(collect(stream), WRITE_LIMIT_MS, BUILD_TIMED_OUT);
}

export interface GeneratedPdf {
  ok: true;
  base64: string;
}

export async function generate_pdf_base64(options: DocumentOptions): Promise<GeneratedPdf> {
  return { ok: true, base64: await render_pdf_base64(build_pdf_definition(options)) };
}
