// Turns a picked image file into the data URL the documents can embed (PNG or JPEG, bounded size).
import { bytes_to_base64 } from '../../bridge/base64';
import { SETTINGS_MESSAGES, image_kind, image_plan } from './settings';

function decode_image(adresse: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(SETTINGS_MESSAGES.imageIllisible));
    image.src = adresse;
  });
}

export async function prepare_settings_image(fichier: Blob): Promise<string> {
  const octets = new Uint8Array(await fichier.arrayBuffer());
  const kind = image_kind(octets);
  const type = kind === 'png' ? 'image/png' : kind === 'jpeg' ? 'image/jpeg' : fichier.type || 'application/octet-stream';
  // Decoded under the type its bytes show, so a misnamed file is judged by its content.
  const source = `data:${type};base64,${bytes_to_base64(octets)}`;
  const image = await decode_image(source);
  const plan = image_plan(kind, image.naturalWidth, image.naturalHeight);
  if (plan.reencoder === null) return source;
  const toile = document.createElement('canvas');
  toile.width = plan.largeur;
  toile.height = plan.hauteur;
  const contexte = toile.getContext('2d');
  if (!contexte) throw new Error(SETTINGS_MESSAGES.imageIllisible);
  contexte.drawImage(image, 0, 0, plan.largeur, plan.hauteur);
  const resultat = toile.toDataURL(plan.reencoder, 0.92);
  if (!resultat.startsWith(`data:${plan.reencoder};base64,`)) throw new Error(SETTINGS_MESSAGES.imageIllisible);
  return resultat;
}
