import { crc32 } from 'node:zlib';
import { describe, expect, it, vi } from 'vitest';
import { drawn_by_application, plain_encoding } from './picture_encoding';
import { mark_as_drawn } from './picture_mark';
import { drawn, jpeg_bytes, png_bytes } from './picture_testing';
import {
  PICTURE_MAX_BYTES,
  bound_pictures,
  data_url_bytes,
  drawing_plan,
  light_picture,
  picture_format,
  picture_size,
  picture_verdict,
  pictures_within_bounds,
  received_structure,
} from './pictures';

const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const be16 = (n: number) => [(n >> 8) & 0xff, n & 0xff];

/** A PNG of this size, its data chunk `extra` bytes long. */
const png = (largeur: number, hauteur: number, extra = 0) => png_bytes(largeur, hauteur, { extra });

/** A JPEG whose frame header comes after an APP0 and an EXIF-like APP1 segment. */
const jpeg = (largeur: number, hauteur: number, sof = 0xc2) =>
  bytes([0xff, 0xd8], [0xff, 0xe0], be16(16), 'JFIF', new Array(10).fill(0), [0xff, 0xe1], be16(1002), new Array(1000).fill(7), [0xff, sof], be16(17), [8], be16(hauteur), be16(largeur), [3], new Array(9).fill(1));

const webp = bytes('RIFF', be32(100), 'WEBPVP8 ', new Array(20).fill(0));

const url = (type: string, octets: Uint8Array) => `data:${type};base64,${Buffer.from(octets).toString('base64')}`;

describe('picture headers', () => {
  it.each([
    ['PNG', png(10, 20), 'png'],
    ['JPEG', jpeg(10, 20), 'jpeg'],
    ['WEBP', webp, 'webp'],
    ['GIF', bytes('GIF89a', [1, 0, 1, 0]), 'gif'],
    ['text', bytes('<html></html>'), 'autre'],
    ['nothing', new Uint8Array(0), 'autre'],
  ])('%s is sniffed from its bytes', (_n, octets, format) => {
    expect(picture_format(octets)).toBe(format);
  });

  it.each([
    ['a PNG', png(2400, 900), { largeur: 2400, hauteur: 900 }],
    ['a baseline JPEG after its APP segments', jpeg(1600, 1200, 0xc0), { largeur: 1600, hauteur: 1200 }],
    ['a progressive JPEG', jpeg(3000, 2000, 0xc2), { largeur: 3000, hauteur: 2000 }],
    ['a PNG cut before its header ends', png(10, 10).slice(0, 20), null],
    ['a JPEG cut inside its segments', jpeg(10, 10).slice(0, 300), null],
    ['a WEBP', webp, null],
  ])('reads the size of %s', (_n, octets, taille) => {
    expect(picture_size(octets)).toEqual(taille);
  });

  it('reads the bytes of base64 data URLs only', () => {
    expect(data_url_bytes('data:image/png;base64,iVBORw==')).toEqual(Uint8Array.from([0x89, 0x50, 0x4e, 0x47]));
    expect(data_url_bytes('data:image/png,plain')).toBeNull();
    expect(data_url_bytes('data:image/png;base64,%%%')).toBeNull();
    expect(data_url_bytes('javascript:alert(1)')).toBeNull();
    expect(data_url_bytes(12)).toBeNull();
  });
});

describe('how a picture is encoded', () => {
  it.each<[string, Uint8Array, boolean]>([
    ['an 8-bit PNG', png_bytes(1600, 400), true],
    ['a palette PNG', png_bytes(300, 100, { couleur: 3 }), true],
    ['a 16-bit PNG', png_bytes(300, 100, { profondeur: 16 }), false],
    ['an interlaced PNG', png_bytes(300, 100, { entrelace: 1 }), false],
    ['an animated PNG', png_bytes(300, 100, { chunks: ['acTL', 'fcTL'] }), false],
    ['a PNG without data', png_bytes(300, 100).slice(0, 33), false],
    ['a baseline JPEG of one scan', jpeg_bytes(800, 600), true],
    ['a baseline JPEG of one scan a component', jpeg_bytes(800, 600, { scans: 3 }), true],
    ['a grey baseline JPEG', jpeg_bytes(800, 600, { composantes: 1 }), true],
    ['a baseline JPEG of more scans than components', jpeg_bytes(800, 600, { scans: 4 }), false],
    ['a progressive JPEG', jpeg_bytes(800, 600, { sof: 0xc2, scans: 10 }), false],
    ['an arithmetic-coded JPEG', jpeg_bytes(800, 600, { sof: 0xc9 }), false],
    ['a CMYK JPEG', jpeg_bytes(800, 600, { composantes: 4 }), false],
    ['a WEBP', webp, false],
  ])('%s is plain: %s', (_n, octets, plain) => {
    expect(plain_encoding(octets)).toBe(plain);
  });

  it('tells a drawing marked by the application from the same bytes unmarked, and a forged mark on a costly file', () => {
    for (const octets of [png_bytes(300, 100), jpeg_bytes(300, 100)]) {
      const marque = mark_as_drawn(octets);
      expect([drawn_by_application(octets), drawn_by_application(marque)]).toEqual([false, true]);
      // The mark leaves the file whole: header, size and encoding read as before.
      expect([picture_format(marque), picture_size(marque), plain_encoding(marque)]).toEqual([picture_format(octets), picture_size(octets), true]);
    }
    expect(drawn_by_application(mark_as_drawn(jpeg_bytes(300, 100, { sof: 0xc2, scans: 2647 })))).toBe(false);
    expect(drawn_by_application(mark_as_drawn(png_bytes(300, 100, { profondeur: 16, entrelace: 1 })))).toBe(false);
  });

  it('writes the PNG mark as a text chunk whose CRC decoders accept', () => {
    const chunk = Buffer.from(mark_as_drawn(png(300, 100)).subarray(33, 33 + 34));
    expect(chunk.subarray(4, 8).toString()).toBe('tEXt');
    expect(chunk.readUInt32BE(30)).toBe(crc32(chunk.subarray(4, 30)));
  });

  it('puts the JPEG mark after the JFIF segment, which decoders want first', () => {
    const marque = mark_as_drawn(jpeg_bytes(10, 10));
    expect([...marque.subarray(0, 4)]).toEqual([0xff, 0xd8, 0xff, 0xe0]);
    expect([...marque.subarray(20, 22)]).toEqual([0xff, 0xfe]);
  });
});

describe('picture_verdict', () => {
  it.each<[string, unknown, string]>([
    ['a PNG the application drew within bounds', drawn(url('image/png', png(1600, 400))), 'garder'],
    ['a JPEG the application drew within bounds', drawn(url('image/jpeg', jpeg_bytes(800, 1600))), 'garder'],
    ['a PNG within bounds kept as its file was', url('image/png', png(1600, 400)), 'redessiner'],
    ['a progressive JPEG within bounds, even marked', drawn(url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 15_877 }))), 'redessiner'],
    ['a 16-bit interlaced PNG within bounds, even marked', drawn(url('image/png', png_bytes(1600, 1600, { profondeur: 16, entrelace: 1 }))), 'redessiner'],
    ['a PNG of 1,601 px', drawn(url('image/png', png(1601, 10))), 'redessiner'],
    ['a JPEG of 3,000 px', drawn(url('image/jpeg', jpeg_bytes(3000, 2000))), 'redessiner'],
    ['a PNG over the byte limit', drawn(url('image/png', png(100, 100, PICTURE_MAX_BYTES))), 'redessiner'],
    ['a PNG at the byte limit', drawn(url('image/png', png(100, 100, PICTURE_MAX_BYTES - mark_as_drawn(png(1, 1)).length))), 'garder'],
    ['a WEBP', url('image/webp', webp), 'redessiner'],
    ['a PNG declared as JPEG', drawn(url('image/jpeg', png(10, 10))), 'redessiner'],
    ['a PNG whose size cannot be read', url('image/png', png(10, 10).slice(0, 20)), 'redessiner'],
    ['a PNG data URL holding HTML', 'data:image/png;base64,PGh0bWw+PC9odG1sPg==', 'ecarter'],
    ['a script address', 'javascript:alert(1)', 'ecarter'],
    ['a number', 12, 'ecarter'],
  ])('%s gets its verdict', (_n, valeur, verdict) => {
    expect(picture_verdict(valeur)).toBe(verdict);
  });

  it('lets documents print a light picture whoever drew it, never a costly or oversized one', () => {
    expect(light_picture(png(1600, 400))).toBe(true);
    expect(light_picture(jpeg_bytes(1600, 1600))).toBe(true);
    expect(light_picture(jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 20 }))).toBe(false);
    expect(light_picture(png_bytes(1600, 1600, { profondeur: 16 }))).toBe(false);
    expect(light_picture(png(1601, 400))).toBe(false);
    expect(light_picture(webp)).toBe(false);
  });
});

describe('drawing_plan', () => {
  it.each<[string, number, number, 'png' | 'jpeg' | 'webp', object | null]>([
    ['a PNG within bounds keeps its size', 800, 600, 'png', { largeur: 800, hauteur: 600, type: 'image/png' }],
    ['a JPEG within bounds stays JPEG', 1600, 20, 'jpeg', { largeur: 1600, hauteur: 20, type: 'image/jpeg' }],
    ['a WEBP becomes PNG', 300, 100, 'webp', { largeur: 300, hauteur: 100, type: 'image/png' }],
    ['a large PNG is scaled down on its longer side', 1000, 4000, 'png', { largeur: 400, hauteur: 1600, type: 'image/png' }],
    ['a large JPEG stays JPEG', 3200, 2400, 'jpeg', { largeur: 1600, hauteur: 1200, type: 'image/jpeg' }],
    ['a thin picture keeps a pixel', 16000, 2, 'png', { largeur: 1600, hauteur: 1, type: 'image/png' }],
    ['a picture without size', 0, 10, 'png', null],
  ])('%s', (_n, largeur, hauteur, format, plan) => {
    expect(drawing_plan(largeur, hauteur, format)).toEqual(plan);
  });
});

describe('bound_pictures', () => {
  const petit = drawn(url('image/png', png(40, 20)));
  const grand = url('image/png', png(4000, 20));

  it('keeps what is within bounds, draws the rest again, and leaves out what is no image or cannot be drawn', async () => {
    const redraw = vi.fn(async (_o: Uint8Array, format: string) => {
      if (format === 'webp') return petit;
      throw new Error('illisible');
    });
    const entree = { nomOrganisme: 'Foyer', logoDataUrl: url('image/webp', webp), signatureDataUrl: grand, cachetDataUrl: 'data:image/png;base64,PGh0bWw+', afficherLogo: true };
    const r = await bound_pictures(entree, redraw);
    expect(r.structure).toEqual({ nomOrganisme: 'Foyer', logoDataUrl: petit, afficherLogo: true });
    expect(r.ajustees).toEqual(['logoDataUrl']);
    expect(r.ecartees).toEqual(['signatureDataUrl', 'cachetDataUrl']);
    // The text that is not an image is never handed to the drawing.
    expect(redraw.mock.calls.map((c) => c[1])).toEqual(['webp', 'png']);
    expect(entree.logoDataUrl).not.toBe(petit);
  });

  it('leaves out a drawing that is still out of bounds, and every out-of-bounds picture without a drawing', async () => {
    expect((await bound_pictures({ logoDataUrl: grand }, async () => grand)).ecartees).toEqual(['logoDataUrl']);
    expect(await bound_pictures({ logoDataUrl: grand, signatureDataUrl: petit, cachetDataUrl: '' })).toEqual({
      structure: { signatureDataUrl: petit, cachetDataUrl: '' },
      ajustees: [],
      ecartees: ['logoDataUrl'],
    });
  });

  it('gives the members received settings without the pictures out of bounds', () => {
    const recu = received_structure({ nomOrganisme: 'Foyer', logoDataUrl: grand, signatureDataUrl: petit });
    expect(recu.nomOrganisme).toBe('Foyer');
    expect('logoDataUrl' in recu).toBe(false);
    expect(recu.signatureDataUrl).toBe(petit);
    const sage = { logoDataUrl: petit };
    expect(pictures_within_bounds(sage)).toBe(sage);
    // A file's own bytes, however small, never reach a member: only the application's drawings do.
    expect('cachetDataUrl' in received_structure({ cachetDataUrl: url('image/png', png(40, 20)) })).toBe(false);
  });
});
