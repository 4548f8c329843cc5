// Test support for pictures: PNG and JPEG bytes built field by field (what a header declares and
// how the file is encoded set apart), and a data URL marked as the application marks its drawings.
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
