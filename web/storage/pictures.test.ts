import { describe, expect, it, vi } from 'vitest';
import {
  PICTURE_MAX_BYTES,
  bound_pictures,
  data_url_bytes,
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

/** The start of a PNG of this size: signature and header chunk, then `extra` bytes. */
const png = (largeur: number, hauteur: number, extra = 0) =>
  Uint8Array.from([...bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), 'IHDR', be32(largeur), be32(hauteur), [8, 6, 0, 0, 0]), ...new Uint8Array(extra)]);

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

describe('picture_verdict', () => {
  it.each<[string, unknown, string]>([
    ['a PNG within bounds', url('image/png', png(1600, 400)), 'garder'],
    ['a JPEG within bounds', url('image/jpeg', jpeg(800, 1600)), 'garder'],
    ['a PNG of 1,601 px', url('image/png', png(1601, 10)), 'redessiner'],
    ['a JPEG of 3,000 px', url('image/jpeg', jpeg(3000, 2000)), 'redessiner'],
    ['a PNG over the byte limit', url('image/png', png(100, 100, PICTURE_MAX_BYTES)), 'redessiner'],
    ['a PNG at the byte limit', url('image/png', png(100, 100, PICTURE_MAX_BYTES - png(1, 1).length)), 'garder'],
    ['a WEBP', url('image/webp', webp), 'redessiner'],
    ['a PNG declared as JPEG', url('image/jpeg', png(10, 10)), 'redessiner'],
    ['a PNG whose size cannot be read', url('image/png', png(10, 10).slice(0, 20)), 'redessiner'],
    ['a PNG data URL holding HTML', 'data:image/png;base64,PGh0bWw+PC9odG1sPg==', 'ecarter'],
    ['a script address', 'javascript:alert(1)', 'ecarter'],
    ['a number', 12, 'ecarter'],
  ])('%s gets its verdict', (_n, valeur, verdict) => {
    expect(picture_verdict(valeur)).toBe(verdict);
  });
});

describe('bound_pictures', () => {
  const petit = url('image/png', png(40, 20));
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
  });
});
