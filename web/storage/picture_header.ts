// A picture's width and height read from its header, for every kind a page may be asked to draw
// (PNG, JPEG, GIF, BMP, WEBP), without decoding a pixel: what a picture would cost to decode is
// known before the decoding starts. Where a file holds several sizes (the frames of a GIF or an
// animated WEBP), the largest is taken, since a decoder may enlarge its canvas to a frame. A JPEG's
// scans are counted from its bytes too: their number, not its pixels, is what a crafted one costs.
import { jpeg_scan_count } from './picture_encoding';
import { picture_format, picture_size, type PictureSize } from './pictures';

/**
 * Pixels a page decodes at most for one picture: a camera's 6,000 × 4,000 photo decodes in well
 * under a second on a modest PC, while 16,000 × 16,000 held the page for tens of seconds.
 */
export const PICTURE_MAX_PIXELS = 25_000_000;

const le16 = (o: Uint8Array, i: number) => o[i] | (o[i + 1] << 8);
const le24 = (o: Uint8Array, i: number) => le16(o, i) | (o[i + 2] << 16);
const le32 = (o: Uint8Array, i: number) => (le24(o, i) | (o[i + 3] << 24)) >>> 0;
const fourcc = (o: Uint8Array, i: number) => String.fromCharCode(o[i], o[i + 1], o[i + 2], o[i + 3]);

/** The larger of two sizes, side by side. */
const widest = (a: PictureSize | null, b: PictureSize | null): PictureSize | null =>
  !a ? b : !b ? a : { largeur: Math.max(a.largeur, b.largeur), hauteur: Math.max(a.hauteur, b.hauteur) };

/** Index past a run of GIF data sub-blocks starting at i; -1 when the bytes end first. */
function skip_gif_blocks(o: Uint8Array, i: number): number {
  while (i < o.length) {
    const n = o[i];
    i += 1 + n;
    if (n === 0) return i;
  }
  return -1;
}

/** The logical screen, enlarged to every frame's extent: decoders enlarge it to the first frame. */
function gif_size(o: Uint8Array): PictureSize | null {
  if (o.length < 13) return null;
  let taille: PictureSize | null = { largeur: le16(o, 6), hauteur: le16(o, 8) };
  let cadres = 0;
  let i = 13 + (o[10] & 0x80 ? 3 << ((o[10] & 7) + 1) : 0);
  while (i < o.length) {
    const bloc = o[i];
    if (bloc === 0x21) {
      i = skip_gif_blocks(o, i + 2);
    } else if (bloc === 0x2c) {
      if (i + 10 > o.length) break;
      taille = widest(taille, { largeur: le16(o, i + 1) + le16(o, i + 5), hauteur: le16(o, i + 3) + le16(o, i + 7) });
      cadres += 1;
      const locale = o[i + 9] & 0x80 ? 3 << ((o[i + 9] & 7) + 1) : 0;
      // Past the descriptor, the local colours and the LZW code size, then the image's data.
      i = skip_gif_blocks(o, i + 10 + locale + 1);
    } else {
      break;
    }
    if (i < 0) break;
  }
  return cadres > 0 ? taille : null;
}

function bmp_size(o: Uint8Array): PictureSize | null {
  if (o.length < 26) return null;
  const entete = le32(o, 14);
  if (entete === 12) return { largeur: le16(o, 18), hauteur: le16(o, 20) };
  if (entete < 16) return null;
  const largeur = le32(o, 18) | 0;
  // A negative height means rows stored top-down.
  const hauteur = Math.abs(le32(o, 22) | 0);
  return largeur > 0 ? { largeur, hauteur } : null;
}

/** The size a VP8 or VP8L bitstream declares, its data starting at i. */
function webp_bitstream_size(o: Uint8Array, type: string, i: number): PictureSize | null {
  if (type === 'VP8 ') {
    if (i + 10 > o.length || o[i + 3] !== 0x9d || o[i + 4] !== 0x01 || o[i + 5] !== 0x2a) return null;
    return { largeur: le16(o, i + 6) & 0x3fff, hauteur: le16(o, i + 8) & 0x3fff };
  }
  if (type === 'VP8L') {
    if (i + 5 > o.length || o[i] !== 0x2f) return null;
    const bits = le32(o, i + 1);
    return { largeur: (bits & 0x3fff) + 1, hauteur: ((bits >>> 14) & 0x3fff) + 1 };
  }
  return null;
}

/** A still WEBP's bitstream size; an extended one's canvas, enlarged to every frame and bitstream it holds. */
function webp_size(o: Uint8Array): PictureSize | null {
  if (o.length < 20) return null;
  const premier = fourcc(o, 12);
  if (premier !== 'VP8X') return webp_bitstream_size(o, premier, 20);
  if (o.length < 30) return null;
  let taille: PictureSize | null = { largeur: le24(o, 24) + 1, hauteur: le24(o, 27) + 1 };
  for (let i = 12; i + 8 <= o.length; ) {
    const type = fourcc(o, i);
    const longueur = le32(o, i + 4);
    if (type === 'ANMF' && i + 24 <= o.length) {
      const x = le24(o, i + 8) * 2;
      const y = le24(o, i + 11) * 2;
      taille = widest(taille, { largeur: x + le24(o, i + 14) + 1, hauteur: y + le24(o, i + 17) + 1 });
      // The frame's own bitstream follows its 16-byte header.
      if (i + 32 <= o.length) taille = widest(taille, webp_bitstream_size(o, fourcc(o, i + 24), i + 32));
    } else {
      taille = widest(taille, webp_bitstream_size(o, type, i + 8));
    }
    i += 8 + longueur + (longueur & 1);
  }
  return taille;
}

/** Width and height from the header of any kind a page may draw; null when it cannot be read or is empty. */
export function picture_dimensions(octets: Uint8Array): PictureSize | null {
  const format = picture_format(octets);
  const taille =
    format === 'png' || format === 'jpeg'
      ? picture_size(octets)
      : format === 'gif'
        ? gif_size(octets)
        : format === 'bmp'
          ? bmp_size(octets)
          : format === 'webp'
            ? webp_size(octets)
            : null;
  return taille && taille.largeur > 0 && taille.hauteur > 0 ? taille : null;
}

/** Whether a page may decode a picture of this size without holding its thread too long. */
export const decodable_size = (taille: PictureSize) => taille.largeur * taille.hauteur <= PICTURE_MAX_PIXELS;

/**
 * Scans a JPEG may hold to be decoded. A decoder walks a component's blocks once more for every
 * scan: libjpeg's progressive script writes 10 for a colour picture (6 for a grey one), and the
 * encoders that choose their own script or split the bands further write a few dozen at most; the
 * bound leaves them more than twice that. A crafted file of thousands of scans costs a minute of
 * processor, which ending its worker does not stop, so it is refused before any decoding.
 */
export const JPEG_MAX_SCANS = 100;

/** Whether a picture's coding lets a page decode it within its time: a JPEG of at most JPEG_MAX_SCANS scans, or any other file. */
export const decodable_scans = (octets: Uint8Array) => jpeg_scan_count(octets) <= JPEG_MAX_SCANS;
