// The application's PNG encoder, read back by Python's own zlib and struct (every CRC checked,
// every row unfiltered), not by the code that wrote it.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { encode_opaque_png } from './opaque_png';

const READER = String.raw`
import json, struct, sys, zlib
data = sys.stdin.buffer.read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, chunks = 8, []
while pos < len(data):
    (n,) = struct.unpack('>I', data[pos:pos + 4])
    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
    (crc,) = struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])
    assert zlib.crc32(kind + body) == crc, 'CRC of ' + kind.decode()
    chunks.append((kind.decode(), body))
    pos += 12 + n
assert pos == len(data) and chunks[0][0] == 'IHDR' and chunks[-1] == ('IEND', b''), 'chunk order'
w, h, depth, colour, comp, filt, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
raw = zlib.decompress(b''.join(b for k, b in chunks if k == 'IDAT'))
bpp, stride = 3, w * 3
assert len(raw) == h * (stride + 1), 'rows'
rows, filters, prev = [], set(), bytearray(stride)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    filters.add(f)
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        else: assert f == 0, 'filter type'
    rows.append(bytes(line))
    prev = line
print(json.dumps({'ihdr': [w, h, depth, colour, comp, filt, interlace], 'filters': sorted(filters), 'chunks': [k for k, _ in chunks], 'rgb': b''.join(rows).hex()}))
`;

function read_with_python(png: Uint8Array) {
  const out = JSON.parse(execFileSync('python3', ['-c', READER], { input: png, encoding: 'utf8' }));
  return { ...out, rgb: Uint8Array.from(Buffer.from(out.rgb, 'hex')) };
}

/** RGBA pixels, four bytes each, from a rule per pixel. */
function pixels(largeur: number, hauteur: number, rule: (x: number, y: number) => number[]): Uint8Array {
  const rgba = new Uint8Array(largeur * hauteur * 4);
  for (let y = 0; y < hauteur; y += 1) for (let x = 0; x < largeur; x += 1) rgba.set(rule(x, y), (y * largeur + x) * 4);
  return rgba;
}

// Hidden colours under transparency, opaque gradients and noise, and half-transparent bands:
// enough variety that rows choose different filters.
const LOGO = (x: number, y: number) => {
  if (x < 5) return [(x * 53) & 255, (y * 97) & 255, 17, 0];
  if (y % 4 === 0) return [232, 168, 8, 128];
  if (x > 60) return [(x * y * 7919) & 255, (x * 31 + y * 17) & 255, (y * 13) & 255, 255];
  return [x * 3, y * 5, (x + y) & 255, 255];
};

describe('encode_opaque_png', () => {
  it.each([
    ['one pixel', 1, 1],
    ['a row', 300, 1],
    ['a column', 1, 40],
    ['an odd size', 67, 41],
  ])('writes %s that an independent reader decodes to the pixels laid over white', async (_name, largeur, hauteur) => {
    const rgba = pixels(largeur, hauteur, LOGO);
    const lu = read_with_python(await encode_opaque_png(rgba, largeur, hauteur));
    expect(lu.ihdr).toEqual([largeur, hauteur, 8, 2, 0, 0, 0]);
    expect(lu.chunks).toEqual(['IHDR', 'IDAT', 'IEND']);
    for (let p = 0; p < largeur * hauteur; p += 1) {
      const [r, g, b, a] = rgba.subarray(p * 4, p * 4 + 4);
      const got = [...lu.rgb.subarray(p * 3, p * 3 + 3)];
      if (a === 0) expect(got, `pixel ${p}`).toEqual([255, 255, 255]);
      else if (a === 255) expect(got, `pixel ${p}`).toEqual([r, g, b]);
      else {
        // Half-transparent amber over white: each channel halfway between its value and white.
        [r, g, b].forEach((c, k) => expect(Math.abs(got[k] - (c * a + 255 * (255 - a)) / 255), `pixel ${p}`).toBeLessThanOrEqual(1));
      }
    }
  });

  it('chooses a filter per row, and the reader undoes every one it chose', async () => {
    const lu = read_with_python(await encode_opaque_png(pixels(67, 41, LOGO), 67, 41));
    expect(lu.filters.length).toBeGreaterThan(1);
  });

  it.each([
    ['too few pixels for the size', new Uint8Array(4 * 10 - 1), 5, 2],
    ['no width', new Uint8Array(0), 0, 3],
    ['a fractional height', new Uint8Array(40), 5, 1.5],
  ])('refuses %s', async (_name, rgba, largeur, hauteur) => {
    await expect(encode_opaque_png(rgba, largeur, hauteur)).rejects.toThrow(RangeError);
  });
});
