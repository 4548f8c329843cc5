// Draws a picture into the data URL the documents embed: PNG, or JPEG when it was JPEG, within the
// side and bytes of web/storage/pictures, and always drawn by the application itself, so that no
// file's own encoding (progressive scans, 16-bit samples, interlacing) reaches documents or members.
// A picked file, a picture that came in a backup and one stored by an earlier version take the
// same road: its size and, for a JPEG, its number of scans are read from its bytes first, and one
// too large or too slow to decode is refused before any pixel is, with no worker; then it is
// decoded and drawn off the page's thread, within a time bound.
import { bytes_to_base64 } from '../../bridge/base64';
import { mark_as_drawn } from '../../storage/picture_mark';
import { PICTURE_MAX_PIXELS, decodable_scans, decodable_size, picture_dimensions } from '../../storage/picture_header';
import { picture_format, type PictureFormat, type PictureSize } from '../../storage/pictures';
import { PICTURE_READ_LIMIT_MS, draw_off_thread, type DrawingOptions } from '../../storage/picture_drawing';
import { SETTINGS_MESSAGES } from './settings';

/** A picture refused before or while it is drawn; its message is the one the picker shows. */
class PictureRefused extends Error {}

/** Refused because its decoding overstayed its time: worth remembering, since it would again. */
export class PictureTooSlow extends PictureRefused {}

/** Drawn no further: the picture is no longer wanted. */
export class PictureAbandoned extends Error {}

const unreadable = () => new PictureRefused(SETTINGS_MESSAGES.imageIllisible);

const pixels = (n: number) => n.toLocaleString('fr-FR');

const too_large_message = ({ largeur, hauteur }: PictureSize) =>
  `Image trop grande : ${pixels(largeur)} × ${pixels(hauteur)} pixels (${pixels(PICTURE_MAX_PIXELS / 1e6)} millions de pixels au plus). Réduisez-la, puis importez-la de nouveau.`;

export const TOO_SLOW_MESSAGE = `Image trop lente à lire : son décodage dépasse ${PICTURE_READ_LIMIT_MS / 1000} secondes (JPEG progressif, PNG entrelacé ou en 16 bits…). Enregistrez-la en JPEG ou en PNG ordinaire, puis importez-la de nouveau.`;

function refuse_if_too_large(taille: PictureSize): void {
  if (!decodable_size(taille)) throw new PictureRefused(too_large_message(taille));
}

/** Lets the page answer between two long steps of one file. */
export const next_task = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The picture drawn again at most 1,600 px on its longer side, as JPEG when it was JPEG and PNG
 * otherwise, smaller still while over the bytes, with the application's mark. Rejects with a
 * PictureRefused when it cannot be read, has too many pixels, or takes too long to decode: a JPEG
 * of more scans than any encoder writes is refused as too slow at once, since the engine would go
 * on decoding it for a minute after its worker is ended.
 */
export async function redraw_picture(octets: Uint8Array, format: PictureFormat = picture_format(octets), options?: DrawingOptions): Promise<string> {
  const entete = picture_dimensions(octets);
  if (!entete || format === 'autre') throw unreadable();
  refuse_if_too_large(entete);
  if (!decodable_scans(octets)) throw new PictureTooSlow(TOO_SLOW_MESSAGE);
  const issue = await draw_off_thread(octets, format, options);
  if (issue.etat === 'trop_grande') throw new PictureRefused(too_large_message(issue));
  if (issue.etat === 'trop_lente') throw new PictureTooSlow(TOO_SLOW_MESSAGE);
  if (issue.etat === 'abandonnee') throw new PictureAbandoned();
  const dessin = issue.etat === 'dessinee' ? picture_format(issue.octets) : 'autre';
  if (issue.etat !== 'dessinee' || (dessin !== 'png' && dessin !== 'jpeg')) throw unreadable();
  return `data:image/${dessin};base64,${bytes_to_base64(mark_as_drawn(issue.octets))}`;
}

export type PreparedImage = { ok: true; image: string } | { ok: false; message: string } | { ok: false; abandonnee: true };

/** The picked file drawn within bounds, the message that says why it is refused, or that it was abandoned (`options.signal`). */
export async function prepare_settings_image(fichier: Blob, options?: DrawingOptions): Promise<PreparedImage> {
  try {
    const octets = new Uint8Array(await fichier.arrayBuffer());
    if (options?.signal?.aborted) throw new PictureAbandoned();
    return { ok: true, image: await redraw_picture(octets, undefined, options) };
  } catch (e) {
    if (e instanceof PictureAbandoned) return { ok: false, abandonnee: true };
    return { ok: false, message: e instanceof PictureRefused ? e.message : SETTINGS_MESSAGES.imageIllisible };
  }
}
