// Writes pixels as an opaque 8-bit RGB PNG, laid over white: the kind of PNG the PDF engine
// embeds as it is. Given a PNG with transparency, the engine unpacks every pixel in JavaScript on
// the page's thread to split off its soft mask; documents are printed on white paper, so white
// stands for the transparency. Runs in the drawing worker; needs CompressionStream for zlib.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** Red, green and blue: the bytes one pixel takes, and the distance the row filters look back. */
const BPP = 3;

const CRC_TABLE = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(octets: Uint8Array, from: number, to: number): number {
  let c = 0xffffffff;
  for (let i = from; i < to; i += 1) c = CRC_TABLE[(c ^ octets[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** Each pixel over white, its alpha dropped. */
export function over_white(rgba: ArrayLike<number>, pixels: number): Uint8Array {
  const rgb = new Uint8Array(pixels * BPP);
  for (let p = 0, i = 0, o = 0; p < pixels; p += 1, i += 4, o += 3) {
    const a = rgba[i + 3];
    const blanc = 255 * (255 - a) + 127;
    rgb[o] = ((rgba[i] * a + blanc) / 255) | 0;
    rgb[o + 1] = ((rgba[i + 1] * a + blanc) / 255) | 0;
    rgb[o + 2] = ((rgba[i + 2] * a + blanc) / 255) | 0;
  }
  return rgb;
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** A filtered byte's weight: its distance from zero, read as a signed byte. */
const poids = (d: number) => {
  const o = d & 0xff;
  return o < 128 ? o : 256 - o;
};

/**
 * The rows, each after its filter byte (0 none, 1 sub, 2 up, 3 average, 4 Paeth): the filter
 * whose output, read as signed bytes, sums smallest (libpng's choice), which lets zlib find more
 * repeats than raw pixels would.
 */
export function filtered_rows(rgb: Uint8Array, largeur: number, hauteur: number): Uint8Array {
  const pas = largeur * BPP;
  const sortie = new Uint8Array(hauteur * (pas + 1));
  let avant: Uint8Array = new Uint8Array(pas);
  for (let y = 0; y < hauteur; y += 1) {
    const ligne = rgb.subarray(y * pas, (y + 1) * pas);
    const sommes = [0, 0, 0, 0, 0];
    for (let i = 0; i < pas; i += 1) {
      const x = ligne[i];
      const a = i >= BPP ? ligne[i - BPP] : 0;
      const b = avant[i];
      const c = i >= BPP ? avant[i - BPP] : 0;
      sommes[0] += poids(x);
      sommes[1] += poids(x - a);
      sommes[2] += poids(x - b);
      sommes[3] += poids(x - ((a + b) >> 1));
      sommes[4] += poids(x - paeth(a, b, c));
    }
    const filtre = sommes.indexOf(Math.min(...sommes));
    const debut = y * (pas + 1);
    sortie[debut] = filtre;
    for (let i = 0; i < pas; i += 1) {
      const a = i >= BPP ? ligne[i - BPP] : 0;
      const b = avant[i];
      const prevu = filtre === 1 ? a : filtre === 2 ? b : filtre === 3 ? (a + b) >> 1 : filtre === 4 ? paeth(a, b, i >= BPP ? avant[i - BPP] : 0) : 0;
      sortie[debut + 1 + i] = ligne[i] - prevu;
    }
    avant = ligne;
  }
  return sortie;
}

async function zlib(octets: Uint8Array): Promise<Uint8Array> {
  const flux = new Blob([octets as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(flux).arrayBuffer());
}

/** The PNG of `largeur` × `hauteur` RGBA pixels (as a canvas gives them), laid over white. */
export async function encode_opaque_png(rgba: ArrayLike<number>, largeur: number, hauteur: number): Promise<Uint8Array<ArrayBuffer>> {
  if (!(Number.isInteger(largeur) && Number.isInteger(hauteur) && largeur > 0 && hauteur > 0) || rgba.length < largeur * hauteur * 4) {
    throw new RangeError('pixels and size disagree');
  }
  const donnees = await zlib(filtered_rows(over_white(rgba, largeur * hauteur), largeur, hauteur));
  const entete = new Uint8Array(13);
  const vue = new DataView(entete.buffer);
  vue.setUint32(0, largeur);
  vue.setUint32(4, hauteur);
  // 8 bits a sample, colour type 2 (RGB); deflate, adaptive filters, no interlacing.
  entete.set([8, 2, 0, 0, 0], 8);
  const morceaux: [string, Uint8Array][] = [
    ['IHDR', entete],
    ['IDAT', donnees],
    ['IEND', new Uint8Array(0)],
  ];
  const png = new Uint8Array(PNG_SIGNATURE.length + morceaux.reduce((n, [, d]) => n + 12 + d.length, 0));
  const ecrit = new DataView(png.buffer);
  png.set(PNG_SIGNATURE);
  let at = PNG_SIGNATURE.length;
  for (const [type, donnee] of morceaux) {
    ecrit.setUint32(at, donnee.length);
    for (let k = 0; k < 4; k += 1) png[at + 4 + k] = type.charCodeAt(k);
    png.set(donnee, at + 8);
    ecrit.setUint32(at + 8 + donnee.length, crc32(png, at + 4, at + 8 + donnee.length));
    at += 12 + donnee.length;
  }
  return png;
}
