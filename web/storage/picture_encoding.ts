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
export const PNG_AFTER_HEADER = 33;

const ascii = (texte: string) => Uint8Array.from(texte, (c) => c.charCodeAt(0));
export const u16 = (o: Uint8Array, i: number) => (o[i] << 8) | o[i + 1];
const u32 = (o: Uint8Array, i: number) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];
const same = (o: Uint8Array, i: number, attendu: Uint8Array) => i + attendu.length <= o.length && attendu.every((b, k) => o[i + k] === b);

export const is_png = (o: Uint8Array) => o.length >= PNG_AFTER_HEADER && PNG_SIGNATURE.every((b, i) => o[i] === b) && same(o, 12, ascii('IHDR')) && u32(o, 8) === 13;
export const is_jpeg = (o: Uint8Array) => o.length >= 4 && o[0] === 0xff && o[1] === 0xd8 && o[2] === 0xff;

const PNG_MARK_DATA = ascii(`${PNG_MARK_KEYWORD}\0${DRAWN_MARK}`);
export const JPEG_MARK_DATA = ascii(DRAWN_MARK);

/** The PNG text chunk of the mark: length, type, keyword and words, and its CRC (fixed, as they are). */
export const PNG_MARK_CHUNK = Uint8Array.from([0, 0, 0, PNG_MARK_DATA.length, ...ascii('tEXt'), ...PNG_MARK_DATA, 0x23, 0x02, 0xb9, 0x89]);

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

/** One marker segment of a JPEG: its marker, where its content starts, and its length past the length field. */
interface JpegSegment {
  marqueur: number;
  debut: number;
  longueur: number;
}

/**
 * A JPEG's marker segments from its start to its end of image, read on as a decoder reads on: the
 * coded data after each scan's header, restart markers, fill bytes and any stray byte between
 * segments are passed over to the next 0xFF that begins a marker (not a stuffed 0xFF00), and a
 * length shorter than its own field skips nothing. A walk that stopped at what it did not expect
 * would miss the scans a decoder still finds after it. Linear in the bytes: each is looked at once.
 */
function* jpeg_segments(o: Uint8Array): Generator<JpegSegment> {
  let i = 2;
  for (;;) {
    let m = o.indexOf(0xff, i) + 1;
    if (m === 0) return;
    while (m < o.length && o[m] === 0xff) m += 1;
    if (m >= o.length || o[m] === 0xd9) return;
    const marqueur = o[m];
    // A stuffed zero, and the markers that carry no length: TEM, the restarts, a start of image.
    if (marqueur === 0 || marqueur === 0x01 || (marqueur >= 0xd0 && marqueur <= 0xd8)) {
      i = m + 1;
      continue;
    }
    if (m + 3 > o.length) return;
    const longueur = Math.max(2, u16(o, m + 1));
    yield { marqueur, debut: m + 3, longueur: longueur - 2 };
    i = m + 1 + longueur;
  }
}

/** The frames, scans and mark of a JPEG, from its segments to its end. */
function jpeg_structure(o: Uint8Array): JpegStructure {
  const s: JpegStructure = { frames: [], components: 0, scans: 0, marked: false };
  for (const { marqueur, debut, longueur } of jpeg_segments(o)) {
    if (marqueur >= 0xc0 && marqueur <= 0xcf && marqueur !== 0xc4 && marqueur !== 0xc8 && marqueur !== 0xcc) {
      s.frames.push(marqueur);
      s.components = o[debut + 5] ?? 0;
    } else if (marqueur === 0xfe && longueur === JPEG_MARK_DATA.length && same(o, debut, JPEG_MARK_DATA)) {
      s.marked = true;
    } else if (marqueur === 0xda) {
      s.scans += 1;
    }
  }
  return s;
}

/** How many scans a decoder finds in a JPEG, each one more walk over a component's blocks; 0 for any other file. */
export const jpeg_scan_count = (octets: Uint8Array): number => (is_jpeg(octets) ? jpeg_structure(octets).scans : 0);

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
  if (is_png(octets)) return same(octets, PNG_AFTER_HEADER, PNG_MARK_CHUNK) && png_plain(octets);
  if (!is_jpeg(octets)) return false;
  const s = jpeg_structure(octets);
  return s.marked && jpeg_plain(s);
}
