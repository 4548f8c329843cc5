import { describe, expect, it } from 'vitest';
import QRCode from 'qrcode';
import jsQR from 'jsqr';
import { encode_qr, qr_svg_data_url, qr_version_for, QR_MAX_BYTES, type QrMatrix } from './qr_code';

const JOIN_LINK = 'http://192.168.43.1:47820/rejoindre-equipe?invite=042917&express=1';

// Deterministic, printable text of an exact byte length.
function text_of(length: number): string {
  let s = '';
  for (let i = 0; i < length; i++) s += String.fromCharCode(97 + ((i * 7) % 26));
  return s;
}

function reference_modules(bytes: Uint8Array, version: number): boolean[][] {
  const ref = QRCode.create([{ data: bytes, mode: 'byte' }], { version, errorCorrectionLevel: 'L', maskPattern: 0 });
  const size = ref.modules.size;
  return Array.from({ length: size }, (_, r) => Array.from({ length: size }, (_, c) => ref.modules.get(r, c) === 1));
}

function rasterise(matrix: QrMatrix, scale = 4, quiet = 4): { data: Uint8ClampedArray; width: number } {
  const width = (matrix.size + 2 * quiet) * scale;
  const data = new Uint8ClampedArray(width * width * 4).fill(255);
  for (let r = 0; r < matrix.size; r++) {
    for (let c = 0; c < matrix.size; c++) {
      if (!matrix.modules[r][c]) continue;
      for (let y = 0; y < scale; y++) {
        for (let x = 0; x < scale; x++) {
          const p = (((r + quiet) * scale + y) * width + (c + quiet) * scale + x) * 4;
          data[p] = data[p + 1] = data[p + 2] = 0x11;
        }
      }
    }
  }
  return { data, width };
}

function decode(matrix: QrMatrix): Uint8Array | null {
  const { data, width } = rasterise(matrix);
  const found = jsQR(data, width, width, { inversionAttempts: 'dontInvert' });
  return found ? Uint8Array.from(found.binaryData) : null;
}

// Format information read back from the first copy, unmasked, as [level bits, mask].
function format_of(matrix: QrMatrix): [number, number] {
  const m = matrix.modules;
  const bits = [0, 1, 2, 3, 4, 5].map((i) => m[i][8]).concat([m[7][8], m[8][8], m[8][7]], [5, 4, 3, 2, 1, 0].map((c) => m[8][c]));
  let value = 0;
  bits.forEach((b, i) => (value |= (b ? 1 : 0) << i));
  const data = (value ^ 0x5412) >> 10;
  return [data >> 3, data & 7];
}

describe('QR encoder', () => {
  it.each([
    { bytes: 0, version: 1 },
    { bytes: 17, version: 1 },
    { bytes: 18, version: 2 },
    { bytes: 60, version: 4 },
    { bytes: 120, version: 6 },
    { bytes: 150, version: 7 },
    { bytes: 192, version: 8 },
    { bytes: 300, version: 8 },
  ])('matches a reference encoder module for module for $bytes bytes (version $version)', ({ bytes, version }) => {
    const text = text_of(bytes);
    const ours = encode_qr(text);
    expect(ours.version).toBe(version);
    expect(ours.size).toBe(17 + 4 * version);
    const kept = new TextEncoder().encode(text).subarray(0, QR_MAX_BYTES);
    expect(ours.modules).toEqual(reference_modules(kept, version));
    expect(decode(ours)).toEqual(kept);
  });

  it('encodes a join link in version 4 and reads back the exact link', () => {
    const matrix = encode_qr(JOIN_LINK);
    expect(matrix.version).toBe(4);
    expect(new TextDecoder().decode(decode(matrix)!)).toBe(JOIN_LINK);
  });

  it('encodes UTF-8 bytes, not characters', () => {
    const text = 'Équipe été àa'; // 13 characters, 17 bytes
    expect(encode_qr(text).version).toBe(1);
    expect(encode_qr(text + 'é').version).toBe(2);
    expect(new TextDecoder().decode(decode(encode_qr(text))!)).toBe(text);
  });

  it('chooses the smallest version whose capacity holds the bytes plus two', () => {
    expect([0, 17, 18, 32, 33, 53, 54, 78, 79, 106, 107, 134, 135, 154, 155, 192, 193, 5000].map(qr_version_for)).toEqual([
      1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 8,
    ]);
  });

  it('cuts a text longer than the largest version to its first 192 bytes', () => {
    const long = text_of(300);
    expect(QR_MAX_BYTES).toBe(192);
    expect(new TextDecoder().decode(decode(encode_qr(long))!)).toBe(long.slice(0, 192));
    expect(encode_qr(long).modules).toEqual(encode_qr(long.slice(0, 192)).modules);
  });

  it('writes level L and mask 0 into the format information of every version', () => {
    for (const bytes of [0, 18, 60, 100, 120, 150, 192]) {
      expect(format_of(encode_qr(text_of(bytes)))).toEqual([1, 0]);
    }
  });

  it('draws an SVG of the requested size with a four-module light border', () => {
    const url = qr_svg_data_url(JOIN_LINK, 200);
    const prefix = 'data:image/svg+xml;charset=utf-8,';
    expect(url.startsWith(prefix)).toBe(true);
    const svg = decodeURIComponent(url.slice(prefix.length));
    expect(svg).toContain('width="200" height="200" viewBox="0 0 41 41"');
    expect(svg).toContain('<rect width="41" height="41" fill="#FFFFFF"/>');
    expect(svg).toContain('fill="#111318"');
    const squares = svg.match(/M(\d+) (\d+)h1v1h-1z/g)!;
    const dark = encode_qr(JOIN_LINK).modules.flat().filter(Boolean).length;
    expect(squares).toHaveLength(dark);
    // The top-left finder starts at the border, four modules in.
    expect(squares[0]).toBe('M4 4h1v1h-1z');
    expect(decodeURIComponent(qr_svg_data_url('x').slice(prefix.length))).toContain('width="220" height="220"');
  });
});
