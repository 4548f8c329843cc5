// How a PNG or JPEG is encoded, read from its bytes without decoding a pixel, and the mark the
// application writes into every picture it draws. A picture's pixel count does not tell what it
// costs to decode: a progressive JPEG of thousands of scans walks every block once per scan, and a
// 16-bit interlaced PNG unpacks eight bytes a pixel over seven passes. The application's own
// drawings are 8-bit PNG without interlacing and baseline JPEG of one scan, cheap for every page.

/** The words written into every picture the application draws, so that one it did not draw is known. */
export const DRAWN_MARK = 'TALVEK Foyora';
/** The PNG text chunk's keyword before the mark. */
const PNG_MARK_KEYWORD = 'Software';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** Past the signature and the header chunk (4 length, 4 type, 13 data, 4 CRC). */
const PNG_AFTER_HEADER = 33;

const ascii = (texte: string) => Uint8Array.from(texte, (c) => c.charCodeAt(0));
const u16 = (o: Uint8Array, i: number) => (o[i] << 8) | o[i + 1];
const u32 = (o: Uint8Array, i: number) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];
const same = (o: Uint8Array, i: number, attendu: Uint8Array) => i + attendu.length <= o.length && attendu.every((b, k) => o[i + k] === b);

const is_png = (o: Uint8Array) => o.length >= PNG_AFTER_HEADER && PNG_SIGNATURE.every((b, i) => o[i] === b) && same(o, 12, ascii('IHDR')) && u32(o, 8) === 13;
const is_jpeg = (o: Uint8Array) => o.length >= 4 && o[0] === 0xff && o[1] === 0xd8 && o[2] === 0xff;

let crc_table: Uint32Array | null = null;

function crc32(octets: Uint8Array): number {
  if (!crc_table) {
    crc_table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crc_table[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (const b of octets) c = crc_table[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const PNG_MARK_DATA = ascii(`${PNG_MARK_KEYWORD}\0${DRAWN_MARK}`);
const JPEG_MARK_DATA = ascii(DRAWN_MARK);

let png_mark: Uint8Array | null = null;

function png_mark_chunk(): Uint8Array {
  if (png_mark) return png_mark;
  const chunk = new Uint8Array(12 + PNG_MARK_DATA.length);
  const vue = new DataView(chunk.buffer);
  vue.setUint32(0, PNG_MARK_DATA.length);
  chunk.set(ascii('tEXt'), 4);
  chunk.set(PNG_MARK_DATA, 8);
  vue.setUint32(8 + PNG_MARK_DATA.length, crc32(chunk.subarray(4, 8 + PNG_MARK_DATA.length)));
  png_mark = chunk;
  return chunk;
}

/** Where a JPEG's comment goes: after JFIF's own segment, which must come first, else after the start. */
function jpeg_mark_place(o: Uint8Array): number {
  return o[3] === 0xe0 && o.length >= 6 ? 4 + u16(o, 4) : 2;
}

/** Bytes the mark adds to a drawing. */
export const DRAWN_MARK_BYTES = Math.max(12 + PNG_MARK_DATA.length, 4 + JPEG_MARK_DATA.length);

/** A drawing with the application's mark: a text chunk after a PNG's header, a comment in a JPEG's header. */
export function mark_as_drawn(octets: Uint8Array): Uint8Array {
  let place: number;
  let mark: Uint8Array;
  if (is_png(octets)) {
    place = PNG_AFTER_HEADER;
    mark = png_mark_chunk();
  } else if (is_jpeg(octets)) {
    place = jpeg_mark_place(octets);
    mark = new Uint8Array(4 + JPEG_MARK_DATA.length);
    mark.set([0xff, 0xfe, (mark.length - 2) >> 8, (mark.length - 2) & 0xff]);
    mark.set(JPEG_MARK_DATA, 4);
  } else {
    throw new Error('neither PNG nor JPEG');
  }
  const sortie = new Uint8Array(octets.length + mark.length);
  sortie.set(octets.subarray(0, place));
  sortie.set(mark, place);
  sortie.set(octets.subarray(place), place + mark.length);
  return sortie;
}

/** Bit depth of at most 8, no interlacing, no animation: what the application's drawings are. */
function png_plain(o: Uint8Array): boolean {
  if (o[24] > 8 || o[28] !== 0) return false;
  for (let i = 8; i + 8 <= o.length; ) {
    if (same(o, i + 4, ascii('acTL'))) return false;
    if (same(o, i + 4, ascii('IDAT'))) return true;
    i += 12 + u32(o, i);
  }
  return false;
}

interface JpegStructure {
  /** The frame markers met (C0 baseline, C1 extended, C2 progressive...). */
  frames: number[];
  components: number;
  scans: number;
  marked: boolean;
}

/** Walks a JPEG's segments and the coded data of its scans, to its end. */
function jpeg_structure(o: Uint8Array): JpegStructure {
  const s: JpegStructure = { frames: [], components: 0, scans: 0, marked: false };
  let i = 2;
  while (i + 4 <= o.length) {
    if (o[i] !== 0xff) return s;
    const marqueur = o[i + 1];
    if (marqueur === 0xff) {
      i += 1;
      continue;
    }
    if (marqueur === 0xd9) return s;
    if (marqueur === 0x01 || (marqueur >= 0xd0 && marqueur <= 0xd8) || marqueur === 0) return s;
    const longueur = u16(o, i + 2);
    if (longueur < 2) return s;
    const debut = i + 4;
    if (marqueur >= 0xc0 && marqueur <= 0xcf && marqueur !== 0xc4 && marqueur !== 0xc8 && marqueur !== 0xcc) {
      s.frames.push(marqueur);
      s.components = o[debut + 5] ?? 0;
    } else if (marqueur === 0xfe && longueur - 2 === JPEG_MARK_DATA.length && same(o, debut, JPEG_MARK_DATA)) {
      s.marked = true;
    }
    i += 2 + longueur;
    if (marqueur !== 0xda) continue;
    s.scans += 1;
    // The scan's coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
    while (i + 1 < o.length && !(o[i] === 0xff && o[i + 1] !== 0 && o[i + 1] !== 0xff && !(o[i + 1] >= 0xd0 && o[i + 1] <= 0xd7))) i += 1;
  }
  return s;
}

/** One baseline (or extended sequential) frame of 1 or 3 components, coded in as many scans at most. */
function jpeg_plain(s: JpegStructure): boolean {
  return s.frames.length === 1 && (s.frames[0] === 0xc0 || s.frames[0] === 0xc1) && (s.components === 1 || s.components === 3) && s.scans >= 1 && s.scans <= s.components;
}

/** A PNG or JPEG encoded as cheaply to decode as the application's own drawings. */
export function plain_encoding(octets: Uint8Array): boolean {
  if (is_png(octets)) return png_plain(octets);
  if (is_jpeg(octets)) return jpeg_plain(jpeg_structure(octets));
  return false;
}

/** A PNG or JPEG that carries the application's mark and is encoded as its drawings are. */
export function drawn_by_application(octets: Uint8Array): boolean {
  if (is_png(octets)) return same(octets, PNG_AFTER_HEADER, png_mark_chunk()) && png_plain(octets);
  if (!is_jpeg(octets)) return false;
  const s = jpeg_structure(octets);
  return s.marked && jpeg_plain(s);
}
