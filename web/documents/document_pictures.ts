// A document's pictures made ready for the PDF engine before it runs. The engine works on the
// page's thread and fully decodes, in JavaScript, a PNG with transparency (to split off its soft
// mask): seconds for a 1,600 px logo, and every picture the application draws is such a PNG. An
// opaque 8-bit PNG without interlacing, or a JPEG, it embeds as it is. So each PNG it would decode
// is drawn over white as an RGB PNG by the drawing worker, and kept for the next documents while
// the stored picture stays the same. The stored pictures keep their transparency for the screens.
import { bytes_to_base64 } from '../bridge/base64';
import { draw_off_thread, type DrawingOptions } from '../storage/picture_drawing';
import { is_jpeg, is_png } from '../storage/picture_encoding';
import { data_url_bytes } from '../storage/pictures';
import type { PdfDefinition, PdfNode } from './pdf_builder';

/** Where one image of a definition is held: a node's `image`, or the entry of `images` it names. */
export interface ImagePlace {
  holder: Record<string, unknown>;
  key: string;
}

/** Every image of a definition, wherever it sits in the content, the header or the background. */
export function image_places(definition: PdfDefinition): ImagePlace[] {
  const named: Record<string, unknown> = definition.images ?? {};
  const places: ImagePlace[] = [];
  const walk = (node: PdfNode, depth: number): void => {
    if (node === null || typeof node !== 'object' || depth > 64) return;
    if (Array.isArray(node)) {
      for (const child of node) walk(child, depth + 1);
      return;
    }
    if ('image' in node) {
      const image = node.image;
      places.push(typeof image === 'string' && Object.hasOwn(named, image) ? { holder: named, key: image } : { holder: node, key: 'image' });
    }
    for (const [key, child] of Object.entries(node)) {
      if (key !== 'image' && child !== null && typeof child === 'object') walk(child, depth + 1);
    }
  };
  walk([definition.content, definition.header, definition.background], 0);
  return places;
}

const u32 = (o: Uint8Array, i: number) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];
const chunk_is = (o: Uint8Array, i: number, type: string) => [...type].every((c, k) => o[i + 4 + k] === c.charCodeAt(0));

/**
 * A JPEG, or a PNG the engine copies without decoding a pixel: grey, RGB or palette colours with
 * no alpha channel and no palette transparency, not interlaced.
 */
export function embedded_as_is(octets: Uint8Array): boolean {
  if (is_jpeg(octets)) return true;
  if (!is_png(octets)) return false;
  const couleur = octets[25];
  if (![0, 2, 3].includes(couleur) || octets[28] !== 0) return false;
  if (couleur !== 3) return true;
  // A palette's transparency (tRNS) comes before the image data.
  for (let i = 8; i + 8 <= octets.length; i += 12 + u32(octets, i)) {
    if (chunk_is(octets, i, 'tRNS')) return false;
    if (chunk_is(octets, i, 'IDAT')) return true;
  }
  return false;
}

/** The pictures made ready, newest last: a document holds three at most (logo, signature, stamp). */
const KEPT = 3;
const ready = new Map<string, Promise<string | null>>();

async function draw_opaque(url: string, options: DrawingOptions): Promise<string | null> {
  const octets = data_url_bytes(url);
  if (!octets) return null;
  const issue = await draw_off_thread(octets, 'png', { ...options, opaque: true });
  if (issue.etat !== 'dessinee' || !is_png(issue.octets) || !embedded_as_is(issue.octets)) return null;
  return `data:image/png;base64,${bytes_to_base64(issue.octets)}`;
}

/** The picture as the engine embeds it as it is, or null when it could not be drawn so. */
function opaque_picture(url: string, options: DrawingOptions): Promise<string | null> {
  let pret = ready.get(url);
  if (pret) ready.delete(url);
  else {
    pret = draw_opaque(url, options);
    // A failure is not kept: the next document tries again.
    void pret.then((dessin) => {
      if (dessin === null && ready.get(url) === pret) ready.delete(url);
    });
  }
  ready.set(url, pret);
  for (const ancien of ready.keys()) {
    if (ready.size <= KEPT) break;
    ready.delete(ancien);
  }
  return pret;
}

/**
 * Puts in the definition, in place of each picture the engine would decode, the same picture over
 * white as an RGB PNG. The images must already be checked as printable. False when one could not
 * be drawn in time: the definition must then not be handed to the engine.
 */
export async function prepare_document_pictures(definition: PdfDefinition, options: DrawingOptions = {}): Promise<boolean> {
  const places = image_places(definition).filter(({ holder, key }) => {
    const octets = data_url_bytes(holder[key]);
    return octets !== null && !embedded_as_is(octets);
  });
  const dessins = await Promise.all(places.map(({ holder, key }) => opaque_picture(holder[key] as string, options)));
  places.forEach(({ holder, key }, i) => {
    if (dessins[i] !== null) holder[key] = dessins[i];
  });
  return dessins.every((d) => d !== null);
}
