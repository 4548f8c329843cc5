import { describe, expect, it } from 'vitest';
import { prepare_settings_image } from './settings_image';

const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, (n >> 8) & 0xff];

const TOO_LARGE = (cote: string) => `Image trop grande : ${cote} × ${cote} pixels (25 millions de pixels au plus). Réduisez-la, puis importez-la de nouveau.`;

// No page here can decode a picture: each answer below is given from the file's header alone.
describe('a picked file refused before it is decoded', () => {
  it.each([
    ['a PNG declaring 16,000 × 16,000', bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), 'IHDR', be32(16000), be32(16000), [1, 0, 0, 0, 0]), TOO_LARGE('16\u202F000')],
    ['a GIF whose first frame is 23,000 × 23,000', bytes('GIF89a', le16(1), le16(1), [0, 0, 0], [0x2c], le16(0), le16(0), le16(23000), le16(23000), [0, 2, 0], [0x3b]), TOO_LARGE('23\u202F000')],
    ['a PNG cut inside its header', bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), 'IH'), 'Impossible de charger ce fichier image.'],
    ['an SVG', bytes('<svg xmlns="http://www.w3.org/2000/svg" width="16000" height="16000"/>'), 'Impossible de charger ce fichier image.'],
  ])('%s', async (_n, octets, message) => {
    expect(await prepare_settings_image(new Blob([octets]))).toEqual({ ok: false, message });
  });
});
