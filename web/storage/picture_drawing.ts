// The page's side of the drawing worker (picture_worker): one worker a picture, given a time to
// decode it and a time to draw it, and ended when it overstays either. However a file is encoded,
// the page's thread only hands its bytes over and takes the drawing back.
import type { PictureFormat } from './pictures';

export interface DrawingRequest {
  octets: ArrayBuffer;
  /** The type the bytes are decoded as. */
  type: string;
  format: PictureFormat;
  /** Drawn for a document, not to be stored: over white as an 8-bit RGB PNG, however it came. */
  opaque?: boolean;
}

export type DrawingAnswer =
  | { etat: 'lue' }
  | { etat: 'dessinee'; octets: ArrayBuffer }
  | { etat: 'illisible' }
  | { etat: 'trop_grande'; largeur: number; hauteur: number };

export type DrawingOutcome =
  | { etat: 'dessinee'; octets: Uint8Array }
  | { etat: 'illisible' }
  | { etat: 'trop_grande'; largeur: number; hauteur: number }
  | { etat: 'trop_lente' }
  /** Its caller no longer wants it (another picture was picked): the worker is ended. */
  | { etat: 'abandonnee' };

/**
 * The longest a picture may take to decode. A camera's 24-megapixel photo decodes in about a
 * second on a modest PC; a progressive JPEG of thousands of scans of the same size takes a minute.
 */
export const PICTURE_READ_LIMIT_MS = 15_000;
/** Then to be drawn and encoded: the drawing's size is bounded, so only a stuck worker overstays it. */
export const PICTURE_DRAW_LIMIT_MS = 30_000;

/** What the page needs of a worker; tests hand in their own. */
export interface DrawingWorker {
  onmessage: ((event: MessageEvent<DrawingAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: DrawingRequest, transfer: Transferable[]): void;
  terminate(): void;
}

export interface DrawingOptions {
  make_worker?: () => DrawingWorker;
  read_limit_ms?: number;
  draw_limit_ms?: number;
  opaque?: boolean;
  /** Aborted when the drawing is no longer wanted: its worker is ended at once. */
  signal?: AbortSignal;
}

const picture_worker = (): DrawingWorker => new Worker(new URL('./picture_worker.ts', import.meta.url));

/** Decodes and draws the bytes in a worker of their own; resolves to the drawing or to why there is none. */
export function draw_off_thread(octets: Uint8Array, format: PictureFormat, options: DrawingOptions = {}): Promise<DrawingOutcome> {
  const { make_worker = picture_worker, read_limit_ms = PICTURE_READ_LIMIT_MS, draw_limit_ms = PICTURE_DRAW_LIMIT_MS, opaque = false, signal } = options;
  return new Promise<DrawingOutcome>((resolve) => {
    if (signal?.aborted) {
      resolve({ etat: 'abandonnee' });
      return;
    }
    let worker: DrawingWorker;
    try {
      worker = make_worker();
    } catch {
      resolve({ etat: 'illisible' });
      return;
    }
    let minuteur: ReturnType<typeof setTimeout> | undefined;
    let fini = false;
    const finish = (issue: DrawingOutcome) => {
      if (fini) return;
      fini = true;
      clearTimeout(minuteur);
      signal?.removeEventListener('abort', abandon);
      worker.terminate();
      resolve(issue);
    };
    const abandon = () => finish({ etat: 'abandonnee' });
    signal?.addEventListener('abort', abandon);
    const allow = (ms: number) => {
      clearTimeout(minuteur);
      minuteur = setTimeout(() => finish({ etat: 'trop_lente' }), ms);
    };
    worker.onmessage = ({ data }) => {
      if (data.etat === 'lue') allow(draw_limit_ms);
      else if (data.etat === 'dessinee') finish({ etat: 'dessinee', octets: new Uint8Array(data.octets) });
      else finish(data);
    };
    worker.onerror = () => finish({ etat: 'illisible' });
    allow(read_limit_ms);
    // A copy is handed over, so the caller's bytes stay whole.
    const copie = octets.slice().buffer;
    try {
      worker.postMessage({ octets: copie, type: `image/${format}`, format, opaque }, [copie]);
    } catch {
      finish({ etat: 'illisible' });
    }
  });
}
