// Pictures whose decoding is the cost, though they hold no more pixels than a page may decode: a
// progressive JPEG of thousands of scans, and a 16-bit interlaced PNG. Both are written byte by
// byte, in well under a second: a decoder walks every block of the picture once per scan, and
// unpacks eight bytes a pixel over seven passes.
import { pngChunk } from './png_fixtures.mjs';

/** Writes Huffman codes and raw bits, most significant first, with the 0x00 that follows each 0xFF. */
class BitWriter {
  constructor() {
    this.bytes = [];
    this.acc = 0;
    this.n = 0;
  }

  put(value, length) {
    for (let i = length - 1; i >= 0; i -= 1) {
      this.acc = (this.acc << 1) | ((value >> i) & 1);
      this.n += 1;
      if (this.n === 8) this.flushByte();
    }
  }

  flushByte() {
    this.bytes.push(this.acc);
    if (this.acc === 0xff) this.bytes.push(0);
    this.acc = 0;
    this.n = 0;
  }

  /** The last byte padded with 1 bits, as the format asks. */
  end() {
    if (this.n > 0) this.put(0x7f, 8 - this.n);
    return Buffer.from(this.bytes);
  }
}

const segment = (marker, body) => {
  const head = Buffer.alloc(4);
  head.writeUInt16BE(0xff00 | marker, 0);
  head.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([head, Buffer.from(body)]);
};

// One DC code ('0': no change from the block before) and the fifteen end-of-band runs, 4 bits each.
const DC_TABLE = [0x00, ...[1, ...new Array(15).fill(0)], 0x00];
const EOB_SYMBOLS = Array.from({ length: 15 }, (_, r) => r << 4);
const AC_TABLE = [0x10, ...[0, 0, 0, 15, ...new Array(12).fill(0)], ...EOB_SYMBOLS];

/** A band of `blocks` blocks that all end at once: runs of at most 32,767 blocks. */
function endOfBands(blocks) {
  const w = new BitWriter();
  for (let left = blocks; left > 0; ) {
    const run = Math.min(left, 32_767);
    const r = 31 - Math.clz32(run);
    w.put(r, 4);
    w.put(run - (1 << r), r);
    left -= run;
  }
  return w.end();
}

/**
 * A mid-grey progressive JPEG of width × height, three components: one DC scan, then for every
 * component and every AC coefficient a first scan at the coarsest precision and one refinement
 * per bit, 882 scans a component, 2,647 in all. `rounds` repeats the AC scans, as an encoder that
 * does not check its scan script may: 7,939 scans with 3 rounds. `bands` (the AC coefficients
 * split into that many bands) and `bits` (a first scan and a refinement per bit below it) write
 * an ordinary script instead: `{ bands: 1, bits: 3 }` gives 10 scans, as libjpeg's progressive
 * script writes for a colour photo.
 */
export function progressiveJpeg(width, height, { rounds = 1, bands = 63, bits = 14 } = {}) {
  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  // One 0 bit a block, the last byte padded with 1 bits.
  const dcBits = blocks * 3;
  const dc = Buffer.alloc(Math.ceil(dcBits / 8));
  if (dcBits % 8) dc[dc.length - 1] = (1 << (8 - (dcBits % 8))) - 1;
  const parts = [
    Buffer.from([0xff, 0xd8]),
    segment(0xdb, [0, ...new Array(64).fill(1)]),
    segment(0xc2, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0]),
    segment(0xc4, [...DC_TABLE, ...AC_TABLE]),
    segment(0xda, [3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0]),
    dc,
  ];
  const band = endOfBands(blocks);
  for (let round = 0; round < rounds; round += 1) {
    for (const component of [1, 2, 3]) {
      for (let b = 0; b < bands; b += 1) {
        const first = 1 + Math.floor((63 * b) / bands);
        const last = Math.floor((63 * (b + 1)) / bands);
        for (let al = bits - 1; al >= 0; al -= 1) {
          const ah = al === bits - 1 ? 0 : al + 1;
          parts.push(segment(0xda, [1, component, 0x00, first, last, (ah << 4) | al]), band);
        }
      }
    }
  }
  parts.push(Buffer.from([0xff, 0xd9]));
  return Buffer.concat(parts);
}

/** How many scans a JPEG holds. */
export function jpegScans(bytes) {
  let scans = 0;
  for (let i = 0; i + 1 < bytes.length; i += 1) if (bytes[i] === 0xff && bytes[i + 1] === 0xda) scans += 1;
  return scans;
}

const ADAM7 = [
  [0, 0, 8, 8],
  [4, 0, 8, 8],
  [0, 4, 4, 8],
  [2, 0, 4, 4],
  [0, 2, 2, 4],
  [1, 0, 2, 2],
  [0, 1, 1, 2],
];

/** Deflate's bits: fields from their least significant bit, Huffman codes from their most. */
class DeflateBits {
  constructor(size) {
    this.bytes = Buffer.alloc(size);
    this.at = 0;
  }

  put(value, length) {
    for (let i = 0; i < length; i += 1, this.at += 1) if ((value >> i) & 1) this.bytes[this.at >> 3] |= 1 << (this.at & 7);
  }

  code(value, length) {
    for (let i = length - 1; i >= 0; i -= 1) this.put((value >> i) & 1, 1);
  }

  end() {
    return this.bytes.subarray(0, (this.at + 7) >> 3);
  }
}

/**
 * The zlib stream of `size` zero bytes, as a compressor that sees them would write it (about
 * 1,000 to 1, as zlib's best) without reading them: one dynamic block whose codes are a zero
 * literal, the end of the block, and the longest copy of the byte before, one bit each way.
 */
function zeroStream(size) {
  const copies = Math.floor((size - 1) / 258);
  const literals = size - copies * 258;
  const w = new DeflateBits(64 + Math.ceil((copies * 2 + literals * 2) / 8));
  w.put(0x78, 8);
  w.put(0x01, 8);
  w.put(1, 1);
  w.put(2, 2);
  // 286 length codes, one distance code, 18 code-length codes.
  w.put(29, 5);
  w.put(0, 5);
  w.put(14, 4);
  // Code lengths of the code-length alphabet in its order; 1, 2, 17 and 18 are two bits each.
  for (const n of [0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2]) w.put(n, 3);
  const one = () => w.code(0, 2);
  const two = () => w.code(1, 2);
  const zeros = (n) => {
    w.code(3, 2);
    w.put(n - 11, 7);
  };
  // Literal 0: 2 bits; 1-255: none; end of block: 2 bits; 257-284: none; length 258: 1 bit.
  two();
  zeros(138);
  zeros(117);
  two();
  zeros(28);
  one();
  // The one distance code, of one bit.
  one();
  // Codes: 258 → '0', literal 0 → '10', end → '11'; distance 1 → '0'.
  w.code(2, 2);
  w.at += copies * 2;
  for (let i = 1; i < literals; i += 1) w.code(2, 2);
  w.code(3, 2);
  w.at = (w.at + 7) & ~7;
  const adler = ((size % 65521) * 65536 + 1) >>> 0;
  w.put(adler >>> 24, 8);
  w.put((adler >>> 16) & 0xff, 8);
  w.put((adler >>> 8) & 0xff, 8);
  w.put(adler & 0xff, 8);
  return w.end();
}

/** A transparent 16-bit RGBA PNG of side × side, interlaced: eight bytes a pixel over seven passes. */
export function deepInterlacedPng(side) {
  let size = 0;
  for (const [x0, y0, dx, dy] of ADAM7) {
    const w = Math.ceil((side - x0) / dx);
    const h = Math.ceil((side - y0) / dy);
    if (w > 0 && h > 0) size += h * (1 + w * 8);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([16, 6, 0, 0, 1], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zeroStream(size)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const MARK = 'TALVEK Foyora';

/**
 * How a data URL's picture is encoded, read here independently of the application: its format,
 * size, whether it carries the application's mark, and whether its encoding is the plain one the
 * application draws (8-bit PNG without interlacing, baseline JPEG of one scan a frame's component).
 */
export function describePicture(dataUrl) {
  const [head, base64] = String(dataUrl).split(',');
  const bytes = Buffer.from(base64 ?? '', 'base64');
  if (head === 'data:image/png;base64' && bytes.subarray(1, 4).toString() === 'PNG') {
    const chunks = [];
    for (let i = 8; i + 8 <= bytes.length; i += 12 + bytes.readUInt32BE(i)) chunks.push(bytes.subarray(i + 4, i + 8).toString());
    const text = bytes.subarray(41, 41 + 'Software'.length + 1 + MARK.length).toString('latin1');
    return {
      format: 'png',
      width: bytes.readUInt32BE(16),
      height: bytes.readUInt32BE(20),
      bytes: bytes.length,
      marked: chunks[1] === 'tEXt' && text === `Software\0${MARK}`,
      plain: bytes[24] <= 8 && bytes[28] === 0 && !chunks.includes('acTL'),
    };
  }
  if (head === 'data:image/jpeg;base64' && bytes[0] === 0xff && bytes[1] === 0xd8) {
    let frame = 0;
    let width = 0;
    let height = 0;
    let components = 0;
    for (let i = 2; i + 4 <= bytes.length && bytes[i] === 0xff && bytes[i + 1] !== 0xda; i += 2 + bytes.readUInt16BE(i + 2)) {
      const m = bytes[i + 1];
      if (m >= 0xc0 && m <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(m)) {
        frame = m;
        height = bytes.readUInt16BE(i + 5);
        width = bytes.readUInt16BE(i + 7);
        components = bytes[i + 9];
      }
    }
    const scans = jpegScans(bytes);
    return {
      format: 'jpeg',
      width,
      height,
      bytes: bytes.length,
      marked: bytes.includes(Buffer.concat([Buffer.from([0xff, 0xfe, 0, MARK.length + 2]), Buffer.from(MARK)])),
      plain: frame === 0xc0 && scans >= 1 && scans <= components,
    };
  }
  return { format: 'other' };
}

/** A picture the application drew within its bounds: marked, plain, at most 1,600 px and 512 KiB. */
export const drawnByApplication = (d) => (d.format === 'png' || d.format === 'jpeg') && d.marked && d.plain && Math.max(d.width, d.height) <= 1600 && d.bytes <= 512 * 1024;

/** The picture workers the page starts from now on, each with a promise kept once it has ended. */
export function watchPictureWorkers(page) {
  const workers = [];
  page.on('worker', (worker) => {
    if (!/picture_worker/.test(worker.url())) return;
    workers.push({ ended: new Promise((resolve) => worker.once('close', resolve)) });
  });
  return workers;
}

/**
 * Holds the next `count` picture workers the page starts: each is served a script that never
 * answers, so the picker reads until the page ends that worker (another pick, or the time bound),
 * however quick the picture. The workers after them are the application's own.
 */
export async function holdPictureWorkers(page, count = 1) {
  let left = count;
  await page.route(/\/picture_worker[^/]*\.js(\?.*)?$/, async (route) => {
    if (left <= 0) return route.continue();
    left -= 1;
    return route.fulfill({ contentType: 'text/javascript', body: 'self.onmessage = () => {};' });
  });
}
