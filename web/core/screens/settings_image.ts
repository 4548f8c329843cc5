// Draws a picture into the data URL the documents embed: PNG or JPEG, within the side and bytes of
// web/storage/pictures. A picked file, a picture that came in a backup and one stored by an earlier
// version take the same road. Decoding runs on the page's only thread, so a picture's size is read
// from its header first and one too large to decode quickly is refused before any pixel is.
import { bytes_to_base64 } from '../../bridge/base64';
import { PICTURE_MAX_PIXELS, decodable_size, picture_dimensions } from '../../storage/picture_header';
import { PICTURE_MAX_BYTES, picture_format, type PictureFormat, type PictureSize } from '../../storage/pictures';
import { SETTINGS_MESSAGES, image_kind, image_plan } from './settings';

/** Attempts at a smaller size when a drawing is still over the bytes (a photo, or noise, saved as PNG). */
const SHRINK_ATTEMPTS = 5;

/** A picture refused before or while it is drawn; its message is the one the picker shows. */
class PictureRefused extends Error {}

const unreadable = () => new PictureRefused(SETTINGS_MESSAGES.imageIllisible);

const pixels = (n: number) => n.toLocaleString('fr-FR');

const too_large_message = ({ largeur, hauteur }: PictureSize) =>
  `Image trop grande : ${pixels(largeur)} × ${pixels(hauteur)} pixels (${pixels(PICTURE_MAX_PIXELS / 1e6)} millions de pixels au plus). Réduisez-la, puis importez-la de nouveau.`;

function refuse_if_too_large(taille: PictureSize): void {
  if (!decodable_size(taille)) throw new PictureRefused(too_large_message(taille));
}

/** Lets the page answer between two long steps of one drawing or one file. */
export const next_task = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Loads the image's header through a blob address: a data URL of many megabytes is slow to parse. */
function load_image(octets: Uint8Array, type: string): Promise<HTMLImageElement> {
  const adresse = URL.createObjectURL(new Blob([octets as Uint8Array<ArrayBuffer>], { type }));
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(unreadable());
    image.src = adresse;
  }).finally(() => URL.revokeObjectURL(adresse));
}

const data_url_size = (url: string) => Math.floor(((url.length - url.indexOf(',') - 1) * 3) / 4);

function draw(image: HTMLImageElement, largeur: number, hauteur: number): HTMLCanvasElement {
  const toile = document.createElement('canvas');
  toile.width = largeur;
  toile.height = hauteur;
  const contexte = toile.getContext('2d');
  if (!contexte) throw unreadable();
  contexte.drawImage(image, 0, 0, largeur, hauteur);
  return toile;
}

function encode(toile: HTMLCanvasElement, type: string): string {
  const resultat = toile.toDataURL(type, 0.92);
  if (!resultat.startsWith(`data:${type};base64,`)) throw unreadable();
  return resultat;
}

/**
 * PNG and JPEG within bounds keep their own bytes; anything else is drawn again at most 1,600 px on
 * its longer side, as JPEG when it was JPEG and PNG otherwise, smaller still while over the bytes.
 * Rejects with a PictureRefused when the picture cannot be read or has too many pixels to decode.
 */
export async function redraw_picture(octets: Uint8Array, format: PictureFormat = picture_format(octets)): Promise<string> {
  const entete = picture_dimensions(octets);
  if (!entete || format === 'autre') throw unreadable();
  refuse_if_too_large(entete);
  const type = `image/${format}`;
  const image = await load_image(octets, type);
  // The page's own reading of the header, should it differ from ours, bounds the decoding too.
  const taille = { largeur: image.naturalWidth, hauteur: image.naturalHeight };
  refuse_if_too_large(taille);
  const kind = image_kind(octets);
  const plan = image_plan(kind, taille.largeur, taille.hauteur);
  if (plan.reencoder === null && octets.length <= PICTURE_MAX_BYTES) return `data:${type};base64,${bytes_to_base64(octets)}`;
  const reencoder = plan.reencoder ?? (kind === 'jpeg' ? 'image/jpeg' : 'image/png');
  let { largeur, hauteur } = plan;
  for (let essai = 0; essai < SHRINK_ATTEMPTS; essai += 1) {
    const toile = draw(image, largeur, hauteur);
    await next_task();
    const resultat = encode(toile, reencoder);
    const poids = data_url_size(resultat);
    if (poids <= PICTURE_MAX_BYTES) return resultat;
    // The bytes grow with the area: aim a little under the limit.
    const echelle = Math.sqrt(PICTURE_MAX_BYTES / poids) * 0.9;
    largeur = Math.max(1, Math.round(largeur * echelle));
    hauteur = Math.max(1, Math.round(hauteur * echelle));
    await next_task();
  }
  throw unreadable();
}

/** The picked file drawn within bounds, or the message that says why it is refused. */
export async function prepare_settings_image(fichier: Blob): Promise<{ ok: true; image: string } | { ok: false; message: string }> {
  try {
    return { ok: true, image: await redraw_picture(new Uint8Array(await fichier.arrayBuffer())) };
  } catch (e) {
    return { ok: false, message: e instanceof PictureRefused ? e.message : SETTINGS_MESSAGES.imageIllisible };
  }
}
