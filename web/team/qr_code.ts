// QR Code Model 2 encoder for the invitation link: byte mode, error-correction level L, versions 1
// to 8 and mask 0 only. Kept small on purpose: a local join link never needs more, and the page
// must draw it offline without a third-party library.

interface QrVersion {
  dataCodewords: number;
  ecPerBlock: number;
  blocks: number;
  alignment: number[];
}

// Level L capacities and alignment centres of versions 1 to 8 (index 0 is version 1).
const VERSIONS: readonly QrVersion[] = [
  { dataCodewords: 19, ecPerBlock: 7, blocks: 1, alignment: [] },
  { dataCodewords: 34, ecPerBlock: 10, blocks: 1, alignment: [6, 18] },
  { dataCodewords: 55, ecPerBlock: 15, blocks: 1, alignment: [6, 22] },
  { dataCodewords: 80, ecPerBlock: 20, blocks: 1, alignment: [6, 26] },
  { dataCodewords: 108, ecPerBlock: 26, blocks: 1, alignment: [6, 30] },
  { dataCodewords: 136, ecPerBlock: 18, blocks: 2, alignment: [6, 34] },
  { dataCodewords: 156, ecPerBlock: 20, blocks: 2, alignment: [6, 22, 38] },
  { dataCodewords: 194, ecPerBlock: 24, blocks: 2, alignment: [6, 24, 42] },
];

// 15-bit format information for level L with mask 0, already masked.
const FORMAT_L_MASK0 = 30660;
// 18-bit version information blocks of versions 7 and 8.
const VERSION_INFO: Readonly<Record<number, number>> = { 7: 0x07c94, 8: 0x085bc };

export const QR_MAX_VERSION = VERSIONS.length;
/** Bytes that the largest version holds; longer texts are cut to this many bytes. */
export const QR_MAX_BYTES = VERSIONS[QR_MAX_VERSION - 1].dataCodewords - 2;

export interface QrMatrix {
  version: number;
  size: number;
  /** modules[row][column], true for dark. */
  modules: boolean[][];
}

/** The smallest version whose level-L data capacity holds the bytes plus the mode and count header. */
export function qr_version_for(byteCount: number): number {
  for (let v = 1; v <= QR_MAX_VERSION; v++) {
    if (VERSIONS[v - 1].dataCodewords >= byteCount + 2) return v;
  }
  return QR_MAX_VERSION;
}

function data_codewords(bytes: Uint8Array, version: QrVersion): number[] {
  const capacity = version.dataCodewords;
  const kept = bytes.subarray(0, capacity - 2);
  const bits: number[] = [];
  const push = (value: number, length: number) => {
    for (let i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1);
  };
  push(4, 4);
  push(kept.length, 8);
  for (const b of kept) push(b, 8);
  const capacityBits = capacity * 8;
  const terminator = Math.min(4, capacityBits - bits.length);
  for (let i = 0; i < terminator; i++) bits.push(0);
  while (bits.length % 8 !== 0) bits.push(0);
  const codewords: number[] = [];
  for (let i = 0; i < bits.length; i += 8) {
    let byte = 0;
    for (let j = 0; j < 8; j++) byte = (byte << 1) | bits[i + j];
    codewords.push(byte);
  }
  for (let pad = 0; codewords.length < capacity; pad++) codewords.push(pad % 2 === 0 ? 236 : 17);
  return codewords;
}

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1.
const GF_EXP = new Uint8Array(512);
const GF_LOG = new Uint8Array(256);
(() => {
  let x = 1;
  for (let i = 0; i < 255; i++) {
    GF_EXP[i] = x;
    GF_LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 285;
  }
  for (let i = 255; i < 512; i++) GF_EXP[i] = GF_EXP[i - 255];
})();

function gf_mul(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : GF_EXP[GF_LOG[a] + GF_LOG[b]];
}

/** Generator polynomial with roots α^0 .. α^(n−1), highest degree first, leading 1 dropped. */
function rs_generator(degree: number): number[] {
  let poly = [1];
  for (let i = 0; i < degree; i++) {
    const next = new Array<number>(poly.length + 1).fill(0);
    for (let j = 0; j < poly.length; j++) {
      next[j] ^= poly[j];
      next[j + 1] ^= gf_mul(poly[j], GF_EXP[i]);
    }
    poly = next;
  }
  return poly.slice(1);
}

export function rs_remainder(data: readonly number[], degree: number): number[] {
  const generator = rs_generator(degree);
  const remainder = new Array<number>(degree).fill(0);
  for (const byte of data) {
    const factor = byte ^ remainder[0];
    remainder.shift();
    remainder.push(0);
    for (let i = 0; i < degree; i++) remainder[i] ^= gf_mul(generator[i], factor);
  }
  return remainder;
}

function interleave(blocks: number[][]): number[] {
  const out: number[] = [];
  const longest = Math.max(...blocks.map((b) => b.length));
  for (let i = 0; i < longest; i++) {
    for (const block of blocks) if (i < block.length) out.push(block[i]);
  }
  return out;
}

function final_codewords(data: number[], version: QrVersion): number[] {
  const blockSize = data.length / version.blocks;
  const dataBlocks: number[][] = [];
  for (let b = 0; b < version.blocks; b++) dataBlocks.push(data.slice(b * blockSize, (b + 1) * blockSize));
  const ecBlocks = dataBlocks.map((block) => rs_remainder(block, version.ecPerBlock));
  return [...interleave(dataBlocks), ...interleave(ecBlocks)];
}

class Grid {
  readonly dark: boolean[][];
  readonly reserved: boolean[][];
  constructor(readonly size: number) {
    this.dark = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
    this.reserved = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  }
  set(row: number, col: number, dark: boolean) {
    if (row < 0 || col < 0 || row >= this.size || col >= this.size) return;
    this.dark[row][col] = dark;
    this.reserved[row][col] = true;
  }
}

function draw_finder(grid: Grid, top: number, left: number) {
  // The 7x7 pattern plus its one-module light separator.
  for (let r = -1; r <= 7; r++) {
    for (let c = -1; c <= 7; c++) {
      const inside = r >= 0 && r <= 6 && c >= 0 && c <= 6;
      const ring = r === 0 || r === 6 || c === 0 || c === 6;
      const core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
      grid.set(top + r, left + c, inside && (ring || core));
    }
  }
}

function draw_alignment(grid: Grid, centreRow: number, centreCol: number) {
  for (let r = -2; r <= 2; r++) {
    for (let c = -2; c <= 2; c++) {
      grid.set(centreRow + r, centreCol + c, Math.max(Math.abs(r), Math.abs(c)) !== 1);
    }
  }
}

function draw_function_patterns(grid: Grid, versionNumber: number, version: QrVersion) {
  const size = grid.size;
  draw_finder(grid, 0, 0);
  draw_finder(grid, 0, size - 7);
  draw_finder(grid, size - 7, 0);
  for (let i = 8; i < size - 8; i++) {
    grid.set(6, i, i % 2 === 0);
    grid.set(i, 6, i % 2 === 0);
  }
  const positions = version.alignment;
  const last = positions.length - 1;
  for (let i = 0; i <= last; i++) {
    for (let j = 0; j <= last; j++) {
      const overlapsFinder = (i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0);
      if (!overlapsFinder) draw_alignment(grid, positions[i], positions[j]);
    }
  }
  draw_format(grid);
  grid.set(size - 8, 8, true);
  const info = VERSION_INFO[versionNumber];
  if (info !== undefined) {
    for (let i = 0; i < 18; i++) {
      const bit = ((info >>> i) & 1) === 1;
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      grid.set(b, a, bit);
      grid.set(a, b, bit);
    }
  }
}

function draw_format(grid: Grid) {
  const size = grid.size;
  const bit = (i: number) => ((FORMAT_L_MASK0 >>> i) & 1) === 1;
  // First copy, around the top-left finder.
  for (let i = 0; i <= 5; i++) grid.set(i, 8, bit(i));
  grid.set(7, 8, bit(6));
  grid.set(8, 8, bit(7));
  grid.set(8, 7, bit(8));
  for (let i = 9; i < 15; i++) grid.set(8, 14 - i, bit(i));
  // Second copy, split between the top-right and bottom-left finders.
  for (let i = 0; i < 8; i++) grid.set(8, size - 1 - i, bit(i));
  for (let i = 8; i < 15; i++) grid.set(size - 15 + i, 8, bit(i));
}

function place_data(grid: Grid, codewords: number[]) {
  const size = grid.size;
  const totalBits = codewords.length * 8;
  let bitIndex = 0;
  let upward = true;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let step = 0; step < size; step++) {
      const row = upward ? size - 1 - step : step;
      for (let k = 0; k < 2; k++) {
        const col = right - k;
        if (grid.reserved[row][col]) continue;
        let dark = false;
        if (bitIndex < totalBits) {
          dark = ((codewords[bitIndex >>> 3] >>> (7 - (bitIndex & 7))) & 1) === 1;
          bitIndex++;
        }
        // Mask 0: invert where row + column is even.
        if ((row + col) % 2 === 0) dark = !dark;
        grid.dark[row][col] = dark;
      }
    }
    upward = !upward;
  }
}

export function encode_qr(text: string): QrMatrix {
  const bytes = new TextEncoder().encode(text);
  const versionNumber = qr_version_for(bytes.length);
  const version = VERSIONS[versionNumber - 1];
  const size = 17 + 4 * versionNumber;
  const grid = new Grid(size);
  draw_function_patterns(grid, versionNumber, version);
  place_data(grid, final_codewords(data_codewords(bytes, version), version));
  return { version: versionNumber, size, modules: grid.dark };
}

export function qr_svg_data_url(text: string, sizePx = 220): string {
  const { size, modules } = encode_qr(text);
  const quiet = 4;
  let path = '';
  for (let r = 0; r < size; r++) {
    for (let c = 0; c < size; c++) {
      if (modules[r][c]) path += `M${c + quiet} ${r + quiet}h1v1h-1z`;
    }
  }
  const box = size + 2 * quiet;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${sizePx}" height="${sizePx}" viewBox="0 0 ${box} ${box}" shape-rendering="crispEdges">` +
    `<rect width="${box}" height="${box}" fill="#FFFFFF"/>` +
    `<path d="${path}" fill="#111318"/></svg>`;
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}
