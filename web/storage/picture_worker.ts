// Draws one picture off the page's thread: decodes the file's bytes, then draws them within the
// bounds and encodes the drawing, smaller while it is over the bytes; or, for a document, draws it
// over white as an RGB PNG the PDF engine embeds as it is. Decoding a file of costly encoding (a
// 16-bit interlaced PNG, a progressive JPEG of many scans) may take seconds; here the page goes on
// answering, and the page ends this worker when it takes longer than it allows (picture_drawing).
// A JPEG of more scans than any encoder writes never comes here: the page refuses it first.
import { encode_opaque_png } from './opaque_png';
import { decodable_size } from './picture_header';
import { DRAWN_MARK_BYTES } from './picture_mark';
import { PICTURE_MAX_BYTES, drawing_plan } from './pictures';
import type { DrawingAnswer, DrawingRequest } from './picture_drawing';

/** Attempts at a smaller size when a drawing is still over the bytes (a photo, or noise, saved as PNG). */
const SHRINK_ATTEMPTS = 5;

const answer = (message: DrawingAnswer, transfer: Transferable[] = []) => self.postMessage(message, { transfer });

/** For a document: the picture at its own size (within the side), over white, as an RGB PNG. */
async function draw_opaque(image: ImageBitmap, largeur: number, hauteur: number): Promise<void> {
  const contexte = new OffscreenCanvas(largeur, hauteur).getContext('2d');
  if (!contexte) {
    answer({ etat: 'illisible' });
    return;
  }
  contexte.drawImage(image, 0, 0, largeur, hauteur);
  const png = await encode_opaque_png(contexte.getImageData(0, 0, largeur, hauteur).data, largeur, hauteur);
  answer({ etat: 'dessinee', octets: png.buffer }, [png.buffer]);
}

async function draw({ octets, type, format, opaque }: DrawingRequest): Promise<void> {
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(new Blob([octets], { type }));
  } catch {
    answer({ etat: 'illisible' });
    return;
  }
  answer({ etat: 'lue' });
  // The decoder's own reading of the size, should it differ from the header's, bounds the drawing too.
  const taille = { largeur: image.width, hauteur: image.height };
  if (!decodable_size(taille)) {
    answer({ etat: 'trop_grande', ...taille });
    return;
  }
  const plan = drawing_plan(taille.largeur, taille.hauteur, format);
  if (!plan) {
    answer({ etat: 'illisible' });
    return;
  }
  if (opaque) return draw_opaque(image, plan.largeur, plan.hauteur);
  let { largeur, hauteur } = plan;
  for (let essai = 0; essai < SHRINK_ATTEMPTS; essai += 1) {
    const toile = new OffscreenCanvas(largeur, hauteur);
    const contexte = toile.getContext('2d');
    if (!contexte) break;
    contexte.drawImage(image, 0, 0, largeur, hauteur);
    const dessin = await toile.convertToBlob({ type: plan.type, quality: 0.92 });
    if (dessin.type !== plan.type) break;
    const poids = dessin.size + DRAWN_MARK_BYTES;
    if (poids <= PICTURE_MAX_BYTES) {
      const resultat = await dessin.arrayBuffer();
      answer({ etat: 'dessinee', octets: resultat }, [resultat]);
      return;
    }
    // The bytes grow with the area: aim a little under the limit.
    const echelle = Math.sqrt(PICTURE_MAX_BYTES / poids) * 0.9;
    largeur = Math.max(1, Math.round(largeur * echelle));
    hauteur = Math.max(1, Math.round(hauteur * echelle));
  }
  answer({ etat: 'illisible' });
}

self.onmessage = (event: MessageEvent<DrawingRequest>) => {
  draw(event.data).catch(() => answer({ etat: 'illisible' }));
};
