// Test support for pictures: PNG and JPEG bytes built field by field (what a header declares and
// how the file is encoded set apart), a data URL marked as the application marks its drawings, real
// RGBA PNGs, and Node's stand-in for the drawing worker.
import zlib from 'node:zlib';
import { encode_opaque_png } from './opaque_png';
import type { DrawingAnswer, DrawingRequest, DrawingWorker } from './picture_drawing';
import { mark_as_drawn } from './picture_mark';

const be16 = (n: number) => [(n >> 8) & 0xff, n & 0xff];
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const ascii = (texte: string) => [...texte].map((c) => c.charCodeAt(0));

const chunk = (type: string, data: number[] = []) => [...be32(data.length), ...ascii(type), ...data, 0, 0, 0, 0];

/** A PNG of this header (8-bit RGBA, not interlaced, unless told), then `chunks` before its data. */
export function png_bytes(
  largeur: number,
  hauteur: number,
  { profondeur = 8, couleur = 6, entrelace = 0, chunks = [] as string[], extra = 0 } = {},
): Uint8Array<ArrayBuffer> {
  return Uint8Array.from([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
    ...chunk('IHDR', [...be32(largeur), ...be32(hauteur), profondeur, couleur, 0, 0, entrelace]),
    ...chunks.flatMap((type) => chunk(type, [0, 0, 0, 1, 0, 0, 0, 0])),
    ...chunk('IDAT', new Array(extra).fill(0)),
    ...chunk('IEND'),
  ]);
}

/**
 * A JPEG whose frame marker is `sof` (C0 baseline, C2 progressive), of `composantes` components,
 * coded in `scans` scans, each followed by a few bytes of coded data (a stuffed 0xFF and a restart
 * among them), after JFIF's segment and an EXIF-like one.
 */
export function jpeg_bytes(largeur: number, hauteur: number, { sof = 0xc0, composantes = 3, scans = 1 } = {}): Uint8Array<ArrayBuffer> {
  const segment = (marqueur: number, data: number[]) => [0xff, marqueur, ...be16(data.length + 2), ...data];
  const composants = Array.from({ length: composantes }, (_, i) => [i + 1, 0x11, 0]).flat();
  const scan = (i: number) => [
    ...segment(0xda, [1, (i % composantes) + 1, 0, 0, 63, 0]),
    0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56,
  ];
  return Uint8Array.from([
    0xff, 0xd8,
    ...segment(0xe0, [...ascii('JFIF'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]),
    ...segment(0xe1, new Array(100).fill(7)),
    ...segment(0xdb, [0, ...new Array(64).fill(1)]),
    ...segment(sof, [8, ...be16(hauteur), ...be16(largeur), composantes, ...composants]),
    ...segment(0xc4, [0, 1, ...new Array(15).fill(0), 0]),
    ...Array.from({ length: scans }, (_, i) => scan(i)).flat(),
    0xff, 0xd9,
  ]);
}

export const data_url = (type: string, octets: Uint8Array) => `data:${type};base64,${Buffer.from(octets).toString('base64')}`;

/** The same picture with the mark the application writes into its drawings. */
export function drawn(url: string): string {
  const [tete, base64] = url.split(',');
  return `${tete},${Buffer.from(mark_as_drawn(Uint8Array.from(Buffer.from(base64, 'base64')))).toString('base64')}`;
}

/** A real 8-bit RGBA PNG of `largeur` × `hauteur`, each pixel [r, g, b, a] as `pixel` gives it. */
export function rgba_png(largeur: number, hauteur: number, pixel: (x: number, y: number) => readonly number[]): Uint8Array<ArrayBuffer> {
  const pas = 1 + largeur * 4;
  const lignes = new Uint8Array(hauteur * pas);
  for (let y = 0; y < hauteur; y += 1) {
    for (let x = 0; x < largeur; x += 1) lignes.set(pixel(x, y), y * pas + 1 + x * 4);
  }
  const entete = [...be32(largeur), ...be32(hauteur), 8, 6, 0, 0, 0];
  const morceau = (type: string, data: Uint8Array) => {
    const tete = Buffer.from([...be32(data.length), ...ascii(type)]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([tete.subarray(4), data])));
    return Buffer.concat([tete, data, crc]);
  };
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      morceau('IHDR', Uint8Array.from(entete)),
      morceau('IDAT', zlib.deflateSync(lignes)),
      morceau('IEND', new Uint8Array(0)),
    ]),
  );
}

/** The RGBA pixels of an 8-bit grey, RGB, grey-alpha or RGBA PNG without interlacing, read with Node's zlib. */
export function png_pixels(octets: Uint8Array): { largeur: number; hauteur: number; rgba: Uint8Array } {
  const o = Buffer.from(octets);
  const largeur = o.readUInt32BE(16);
  const hauteur = o.readUInt32BE(20);
  const canaux = { 0: 1, 2: 3, 4: 2, 6: 4 }[o[25]];
  if (o[24] !== 8 || !canaux || o[28] !== 0) throw new Error('not a PNG this reader knows');
  const idat: Buffer[] = [];
  for (let i = 8; i + 8 <= o.length; i += 12 + o.readUInt32BE(i)) {
    if (o.toString('latin1', i + 4, i + 8) === 'IDAT') idat.push(o.subarray(i + 8, i + 8 + o.readUInt32BE(i)));
  }
  const brut = zlib.inflateSync(Buffer.concat(idat));
  const pas = largeur * canaux;
  const lignes = new Uint8Array(hauteur * pas);
  for (let y = 0; y < hauteur; y += 1) {
    const filtre = brut[y * (pas + 1)];
    for (let i = 0; i < pas; i += 1) {
      const x = brut[y * (pas + 1) + 1 + i];
      const a = i >= canaux ? lignes[y * pas + i - canaux] : 0;
      const b = y > 0 ? lignes[(y - 1) * pas + i] : 0;
      const c = i >= canaux && y > 0 ? lignes[(y - 1) * pas + i - canaux] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const prevu = filtre === 1 ? a : filtre === 2 ? b : filtre === 3 ? (a + b) >> 1 : filtre === 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
      lignes[y * pas + i] = x + prevu;
    }
  }
  const rgba = new Uint8Array(largeur * hauteur * 4);
  for (let p = 0; p < largeur * hauteur; p += 1) {
    const s = p * canaux;
    const couleur = canaux >= 3;
    rgba[p * 4] = lignes[s];
    rgba[p * 4 + 1] = lignes[couleur ? s + 1 : s];
    rgba[p * 4 + 2] = lignes[couleur ? s + 2 : s];
    rgba[p * 4 + 3] = canaux === 2 ? lignes[s + 1] : canaux === 4 ? lignes[s + 3] : 255;
  }
  return { largeur, hauteur, rgba };
}

/**
 * The drawing worker for a document, in Node, which has neither workers nor canvases: the PNG is
 * read with Node's zlib, then written by the application's own encoder, as the worker does.
 */
export function node_drawing_worker(): DrawingWorker {
  const worker: DrawingWorker = {
    onmessage: null,
    onerror: null,
    postMessage({ octets, opaque }: DrawingRequest) {
      const answer = (data: DrawingAnswer) => worker.onmessage?.({ data } as MessageEvent<DrawingAnswer>);
      void (async () => {
        try {
          const { largeur, hauteur, rgba } = png_pixels(new Uint8Array(octets));
          if (!opaque) throw new Error('only drawings for documents');
          answer({ etat: 'lue' });
          const png = await encode_opaque_png(rgba, largeur, hauteur);
          answer({ etat: 'dessinee', octets: png.buffer });
        } catch {
          answer({ etat: 'illisible' });
        }
      })();
    },
    terminate() {},
  };
  return worker;
}

/** A drawing worker that reads whatever it is handed and answers with `dessin`; `faits` counts the workers made. */
export function answering_workers(dessin: Uint8Array): { make_worker: () => DrawingWorker; faits: () => number } {
  let faits = 0;
  const make_worker = (): DrawingWorker => {
    faits += 1;
    const worker: DrawingWorker = {
      onmessage: null,
      onerror: null,
      postMessage() {
        worker.onmessage?.({ data: { etat: 'lue' } } as MessageEvent<DrawingAnswer>);
        worker.onmessage?.({ data: { etat: 'dessinee', octets: dessin.slice().buffer } } as MessageEvent<DrawingAnswer>);
      },
      terminate() {},
    };
    return worker;
  };
  return { make_worker, faits: () => faits };
}

/** The drawing module with Node's stand-in for its worker: `vi.mock` of picture_drawing in a test that renders PDFs. */
export function with_node_drawing(drawing: typeof import('./picture_drawing')): typeof import('./picture_drawing') {
  return { ...drawing, draw_off_thread: (octets, format, options) => drawing.draw_off_thread(octets, format, { make_worker: node_drawing_worker, ...options }) };
}
