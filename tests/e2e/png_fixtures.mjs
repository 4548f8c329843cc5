// PNG files built byte by byte for the browser tests: what a picture's header declares and what
// its pixels weigh can be set apart.
import { randomBytes } from 'node:crypto';
import { deflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(width, height, [bitDepth, colourType], rows, { level, extraChunks = [] }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([bitDepth, colourType, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, pngChunk('IHDR', header), ...extraChunks, pngChunk('IDAT', deflateSync(rows, { level })), pngChunk('IEND', Buffer.alloc(0))]);
}

/** A PNG of random RGBA pixels: noise does not compress, so its size follows its area. */
export function noisyPng(width, height) {
  const stride = 1 + width * 4;
  const rows = randomBytes(height * stride);
  for (let y = 0; y < height; y += 1) rows[y * stride] = 0;
  return png(width, height, [8, 6], rows, { level: 1 });
}

/**
 * A valid black-and-white PNG of side × side pixels, one bit each, all black: its rows compress to
 * almost nothing (31 KB for 16,000 × 16,000), while a page that decodes it fills side² × 4 bytes.
 * `padding` adds a private chunk of that many bytes, for a file heavy in bytes as well.
 */
export function declaredPng(side, padding = 0) {
  const rows = Buffer.alloc(side * (1 + Math.ceil(side / 8)));
  return png(side, side, [1, 0], rows, { level: 9, extraChunks: padding ? [pngChunk('prIv', randomBytes(padding))] : [] });
}

export const pngSize = (dataUrl) => {
  const bytes = Buffer.from(dataUrl.split(',')[1], 'base64');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), bytes: bytes.length };
};

/**
 * A logo as an organisation draws one: a navy square on a transparent ground, crossed by a
 * half-transparent amber band. An 8-bit RGBA PNG; flat colours, so it stays small.
 */
export function transparentLogoPng(side) {
  const stride = 1 + side * 4;
  const rows = Buffer.alloc(side * stride);
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      const at = y * stride + 1 + x * 4;
      if (y >= side / 8 && y < side / 4) rows.set([232, 168, 8, 128], at);
      else if (x >= side / 4 && x < (3 * side) / 4 && y >= side / 4 && y < (3 * side) / 4) rows.set([29, 63, 145, 255], at);
    }
  }
  return png(side, side, [8, 6], rows, { level: 9 });
}
