// Draws a picture into the data URL the documents embed: PNG or JPEG, within the side and bytes of
// web/storage/pictures. A picked file and a picture that came in a backup take the same road.
import { bytes_to_base64 } from '../../bridge/base64';
import { PICTURE_MAX_BYTES, picture_format, type PictureFormat } from '../../storage/pictures';
import { SETTINGS_MESSAGES, image_kind, image_plan } from './settings';

/** Attempts at a smaller size when a drawing is still over the bytes (a photo, or noise, saved as PNG). */
const SHRINK_ATTEMPTS = 5;

function decode_image(adresse: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(SETTINGS_MESSAGES.imageIllisible));
    image.src = adresse;
  });
}

const data_url_size = (url: string) => Math.floor(((url.length - url.indexOf(',') - 1) * 3) / 4);

function draw(image: HTMLImageElement, largeur: number, hauteur: number, type: string): string {
  const toile = document.createElement('canvas');
  toile.width = largeur;
  toile.height = hauteur;
  const contexte = toile.getContext('2d');
  if (!contexte) throw new Error(SETTINGS_MESSAGES.imageIllisible);
  contexte.drawImage(image, 0, 0, largeur, hauteur);
  const resultat = toile.toDataURL(type, 0.92);
  if (!resultat.startsWith(`data:${type};base64,`)) throw new Error(SETTINGS_MESSAGES.imageIllisible);
  return resultat;
}

/**
 * PNG and JPEG within bounds keep their own bytes; anything else is drawn again at most 1,600 px on
 * its longer side, as JPEG when it was JPEG and PNG otherwise, smaller still while over the bytes.
 */
export async function redraw_picture(octets: Uint8Array, format: PictureFormat = picture_format(octets), typeDeclare = ''): Promise<string> {
  const type = format === 'autre' ? typeDeclare || 'application/octet-stream' : `image/${format}`;
  // Decoded under the type its bytes show, so a misnamed file is judged by its content.
  const source = `data:${type};base64,${bytes_to_base64(octets)}`;
  const image = await decode_image(source);
  const kind = image_kind(octets);
  const plan = image_plan(kind, image.naturalWidth, image.naturalHeight);
  if (plan.reencoder === null && octets.length <= PICTURE_MAX_BYTES) return source;
  const reencoder = plan.reencoder ?? (kind === 'jpeg' ? 'image/jpeg' : 'image/png');
  let { largeur, hauteur } = plan;
  for (let essai = 0; essai < SHRINK_ATTEMPTS; essai += 1) {
    const resultat = draw(image, largeur, hauteur, reencoder);
    const taille = data_url_size(resultat);
    if (taille <= PICTURE_MAX_BYTES) return resultat;
    // The bytes grow with the area: aim a little under the limit.
    const echelle = Math.sqrt(PICTURE_MAX_BYTES / taille) * 0.9;
    largeur = Math.max(1, Math.round(largeur * echelle));
    hauteur = Math.max(1, Math.round(hauteur * echelle));
  }
  throw new Error(SETTINGS_MESSAGES.imageIllisible);
}

export async function prepare_settings_image(fichier: Blob): Promise<string> {
  return redraw_picture(new Uint8Array(await fichier.arrayBuffer()), undefined, fichier.type);
}
