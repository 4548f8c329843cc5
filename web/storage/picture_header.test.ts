import { describe, expect, it } from 'vitest';
import { JPEG_MAX_SCANS, decodable_scans, decodable_size, picture_dimensions } from './picture_header';
import { jpeg_scan_count } from './picture_encoding';

type Part = number[] | string | Uint8Array;
const bytes = (...parts: Part[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : [...p])));
const be16 = (n: number) => [(n >> 8) & 0xff, n & 0xff];
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, (n >> 8) & 0xff];
const le24 = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff];
const le32 = (n: number) => [n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff];

const png = (largeur: number, hauteur: number) => bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), 'IHDR', be32(largeur), be32(hauteur), [1, 0, 0, 0, 0], be32(0));

// JPEG segments: a marker and its length-prefixed content.
const segment = (marqueur: number, contenu: Part) => {
  const c = bytes(contenu);
  return bytes([0xff, marqueur], be16(c.length + 2), c);
};
const frame = (marqueur: number, largeur: number, hauteur: number) => segment(marqueur, bytes([8], be16(hauteur), be16(largeur), [1, 1, 0x11, 0]));
const SOI = [0xff, 0xd8];
const APP0 = segment(0xe0, bytes('JFIF\0', [1, 1, 0, 0, 1, 0, 1, 0, 0]));
const DHT = segment(0xc4, new Array(29).fill(0));
const SOS = segment(0xda, [1, 1, 0, 0, 63, 0]);
/** An EXIF segment whose thumbnail is a whole JPEG of its own, with its own frame header. */
const exif = (largeur: number, hauteur: number) => segment(0xe1, bytes('Exif\0\0', SOI, frame(0xc0, largeur, hauteur), [0xff, 0xd9]));
const jpeg = (...segments: Part[]) => bytes(SOI, ...segments, SOS, [0x12, 0x34, 0xff, 0xd9]);

/** A GIF: logical screen, global colours, then the given blocks and the trailer. */
const gif = (largeur: number, hauteur: number, ...blocs: Part[]) => bytes('GIF89a', le16(largeur), le16(hauteur), [0x80, 0, 0], new Array(6).fill(0), ...blocs, [0x3b]);
const gif_frame = (x: number, y: number, largeur: number, hauteur: number) => bytes([0x2c], le16(x), le16(y), le16(largeur), le16(hauteur), [0], [2, 2, 0x4c, 0x01, 0]);
const GIF_CONTROL = bytes([0x21, 0xf9, 4, 0, 0, 0, 0, 0]);
const GIF_COMMENT = bytes([0x21, 0xfe, 5], 'hello', [0]);

const bmp = (entete: number, largeur: number, hauteur: number) =>
  entete === 12
    ? bytes('BM', le32(26), [0, 0, 0, 0], le32(26), le32(12), le16(largeur), le16(hauteur), le16(1), le16(24))
    : bytes('BM', le32(54), [0, 0, 0, 0], le32(54), le32(entete), le32(largeur), le32(hauteur), le16(1), le16(24), new Array(entete - 16).fill(0));

const riff_chunk = (type: string, contenu: Part) => {
  const c = bytes(contenu);
  return bytes(type, le32(c.length), c, c.length & 1 ? [0] : []);
};
const webp = (...chunks: Uint8Array[]) => bytes('RIFF', le32(4 + chunks.reduce((n, c) => n + c.length, 0)), 'WEBP', ...chunks);
const vp8 = (largeur: number, hauteur: number) => riff_chunk('VP8 ', bytes([0x30, 0x01, 0x00, 0x9d, 0x01, 0x2a], le16(largeur), le16(hauteur), new Array(8).fill(0)));
const vp8l = (largeur: number, hauteur: number) => {
  const bits = ((largeur - 1) & 0x3fff) | (((hauteur - 1) & 0x3fff) << 14);
  return riff_chunk('VP8L', bytes([0x2f], le32(bits), new Array(5).fill(0)));
};
const vp8x = (largeur: number, hauteur: number, animee = false) => riff_chunk('VP8X', bytes([animee ? 0x02 : 0], [0, 0, 0], le24(largeur - 1), le24(hauteur - 1)));
const anmf = (x: number, y: number, largeur: number, hauteur: number, image: Uint8Array) =>
  riff_chunk('ANMF', bytes(le24(x / 2), le24(y / 2), le24(largeur - 1), le24(hauteur - 1), le24(100), [0], image));

const size = (largeur: number, hauteur: number) => ({ largeur, hauteur });

describe('picture_dimensions', () => {
  it.each<[string, Uint8Array, ReturnType<typeof size> | null]>([
    ['a PNG declaring 16,000 × 16,000', png(16000, 16000), size(16000, 16000)],
    ['a PNG cut inside its header', png(16000, 16000).slice(0, 22), null],
    ['a PNG whose first chunk is not its header', bytes(png(10, 10).slice(0, 12), 'tEXt', new Array(17).fill(0)), null],
    ['a PNG declaring no row', png(300, 0), null],
    ['a baseline JPEG (SOF0)', jpeg(APP0, frame(0xc0, 640, 480)), size(640, 480)],
    ['an extended JPEG (SOF1)', jpeg(APP0, frame(0xc1, 800, 600)), size(800, 600)],
    ['a progressive JPEG after its tables (DHT is no frame)', jpeg(APP0, DHT, frame(0xc2, 23000, 23000)), size(23000, 23000)],
    ['a lossless JPEG (SOF3)', jpeg(frame(0xc3, 1024, 768)), size(1024, 768)],
    ['an arithmetic-coded JPEG (SOF9)', jpeg(frame(0xc9, 2048, 1536)), size(2048, 1536)],
    ['a JPEG whose EXIF thumbnail comes before its frame', jpeg(exif(160, 120), frame(0xc0, 16000, 16000)), size(16000, 16000)],
    ['a JPEG with fill bytes before a marker', bytes(SOI, [0xff, 0xff], frame(0xc0, 320, 200), SOS), size(320, 200)],
    ['a JPEG whose scan comes before any frame', bytes(SOI, APP0, SOS, frame(0xc0, 10, 10)), null],
    ['a JPEG cut inside its EXIF segment', jpeg(exif(160, 120), frame(0xc0, 640, 480)).slice(0, 20), null],
    ['a JPEG whose height waits for a DNL marker', jpeg(frame(0xc0, 640, 0)), null],
    ['a JPEG holding a second start of image', bytes(SOI, SOI, frame(0xc0, 640, 480)), null],
    ['a GIF with one frame filling its screen', gif(120, 80, GIF_CONTROL, gif_frame(0, 0, 120, 80)), size(120, 80)],
    ['a GIF whose screen is 1 × 1 and whose frame is 20,000 × 20,000', gif(1, 1, gif_frame(0, 0, 20000, 20000)), size(20000, 20000)],
    ['a GIF whose later frame reaches past its screen', gif(100, 100, GIF_COMMENT, gif_frame(0, 0, 100, 100), GIF_CONTROL, gif_frame(60000, 10, 5000, 90)), size(65000, 100)],
    ['a GIF with no frame', gif(100, 100, GIF_COMMENT), null],
    ['a GIF cut inside its screen', gif(100, 100).slice(0, 10), null],
    ['a GIF cut inside its frame data', gif(30, 20, gif_frame(0, 0, 30, 20)).slice(0, 30), size(30, 20)],
    ['a BMP (40-byte header)', bmp(40, 640, 480), size(640, 480)],
    ['a BMP stored top-down', bmp(40, 640, -480), size(640, 480)],
    ['a BMP with a version 5 header', bmp(124, 18000, 18000), size(18000, 18000)],
    ['an OS/2 BMP (12-byte header)', bmp(12, 320, 240), size(320, 240)],
    ['a BMP of negative width', bmp(40, -640, 480), null],
    ['a BMP cut inside its header', bmp(40, 640, 480).slice(0, 24), null],
    ['a lossy WEBP (VP8)', webp(vp8(400, 300)), size(400, 300)],
    ['a lossy WEBP of 16,383 px', webp(vp8(16383, 16383)), size(16383, 16383)],
    ['a lossy WEBP without its start code', webp(riff_chunk('VP8 ', new Array(10).fill(0))), null],
    ['a lossless WEBP (VP8L)', webp(vp8l(1600, 900)), size(1600, 900)],
    ['an extended WEBP (VP8X) with its image', webp(vp8x(500, 250), vp8l(500, 250)), size(500, 250)],
    ['an extended WEBP whose image is larger than its canvas', webp(vp8x(10, 10), vp8(16000, 16000)), size(16000, 16000)],
    ['an animated WEBP whose frame reaches past its canvas', webp(vp8x(100, 100, true), anmf(0, 0, 100, 100, vp8l(100, 100)), anmf(20, 40, 9000, 9000, vp8l(9000, 9000))), size(9020, 9040)],
    ['an extended WEBP cut inside its canvas', webp(vp8x(500, 250)).slice(0, 26), null],
    ['a WEBP cut after its RIFF header', webp(vp8(400, 300)).slice(0, 16), null],
    ['a text', bytes('<svg width="16000" height="16000"/>'), null],
    ['nothing', new Uint8Array(0), null],
  ])('%s', (_n, octets, attendu) => {
    expect(picture_dimensions(octets)).toEqual(attendu);
  });
});

describe('decodable_size', () => {
  it.each([
    [6000, 4000, true],
    [5000, 5000, true],
    [5001, 5000, false],
    [16000, 16000, false],
    [23000, 23000, false],
    [30000, 1, true],
  ])('%i × %i: %s', (largeur, hauteur, attendu) => {
    expect(decodable_size({ largeur, hauteur })).toBe(attendu);
  });
});

// Scans as an encoder writes them: each header, then coded data holding a stuffed 0xFF, a restart,
// and bytes that would read as a scan's marker but for the 0xFF00 or the restart before them.
const CODED = [0x12, 0xff, 0x00, 0xda, 0x34, 0xff, 0xd3, 0xda, 0x56];
const scans = (n: number) => bytes(...Array.from({ length: n }, () => bytes(SOS, CODED)));
const EOI = [0xff, 0xd9];
const progressive = (n: number) => bytes(SOI, APP0, frame(0xc2, 5000, 5000), DHT, scans(n), EOI);
/** An EXIF segment whose content reads as many scans' markers, as a thumbnail's bytes may. */
const exif_of_scans = segment(0xe1, bytes('Exif\0\0', scans(200)));

describe('the scans a decoder finds in a JPEG', () => {
  it.each<[string, Uint8Array, number]>([
    ["libjpeg's progressive script", progressive(10), 10],
    ['a baseline JPEG', jpeg(APP0, frame(0xc0, 640, 480)), 1],
    ['as many as the bound allows', progressive(JPEG_MAX_SCANS), JPEG_MAX_SCANS],
    ['one more than the bound', progressive(JPEG_MAX_SCANS + 1), JPEG_MAX_SCANS + 1],
    ['a crafted progressive JPEG of thousands of scans', progressive(2647), 2647],
    ['scans after stray bytes between segments, which a decoder passes over', bytes(SOI, APP0, [0x00, 0x12], frame(0xc2, 5000, 5000), [0x34], DHT, scans(150), EOI), 150],
    ['scans after fill bytes and a restart marker outside coded data', bytes(SOI, frame(0xc2, 800, 600), [0xff, 0xd0, 0xff, 0xff, 0xff], scans(120), EOI), 120],
    ['scans after a segment of a length shorter than its own field', bytes(SOI, frame(0xc2, 800, 600), [0xff, 0xe1, 0, 1], scans(120), EOI), 120],
    ['scans after a second start of image', bytes(SOI, frame(0xc2, 800, 600), SOI, scans(120), EOI), 120],
    ["marker-like bytes inside an EXIF segment, which are no scan", bytes(SOI, exif_of_scans, frame(0xc2, 800, 600), scans(3), EOI), 3],
    ['a file cut amid its scans: those before the cut', progressive(2647).subarray(0, progressive(1300).length - 2), 1300],
    ['a segment whose length runs past the end, holding what follows', bytes(SOI, frame(0xc2, 800, 600), scans(2), [0xff, 0xe2, 0xff, 0xff], scans(500)), 2],
    ['a second picture after the end of image (as a camera appends one)', bytes(progressive(3), progressive(500)), 3],
    ['a PNG', png(5000, 5000), 0],
  ])('%s', (_n, octets, attendu) => {
    expect(jpeg_scan_count(octets)).toBe(attendu);
    expect(decodable_scans(octets)).toBe(attendu <= JPEG_MAX_SCANS);
  });

});
