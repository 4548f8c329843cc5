// The bounds of the organisation's pictures (logo, signature, stamp). They travel inside every
// backup, every member's snapshot and every document: each is a PNG or JPEG data URL of at most
// PICTURE_MAX_SIDE pixels on its longer side and PICTURE_MAX_BYTES bytes, drawn by the application
// itself (never a file's own encoding, whose decoding may cost a minute). The checks here read the
// bytes only (format, size, dimensions and encoding from the file's header); drawing a picture
// again needs a page and is given by the caller.
import { drawn_by_application, plain_encoding } from './picture_encoding';
import { STRUCTURE_IMAGE_KEYS, structure_with_defaults, type StructureSettings } from './settings';

export const PICTURE_MAX_SIDE = 1600;
/** Decoded bytes of one picture; its data URL is about a third longer. */
export const PICTURE_MAX_BYTES = 512 * 1024;

export type PictureKey = (typeof STRUCTURE_IMAGE_KEYS)[number];
export type PictureFormat = 'png' | 'jpeg' | 'webp' | 'gif' | 'bmp' | 'autre';

const starts_with = (octets: Uint8Array, attendus: readonly number[], depuis = 0) =>
  octets.length >= depuis + attendus.length && attendus.every((b, i) => octets[depuis + i] === b);

const ascii = (texte: string) => [...texte].map((c) => c.charCodeAt(0));

/** The format a file's bytes hold, whatever its name or declared type says. */
export function picture_format(octets: Uint8Array): PictureFormat {
  if (starts_with(octets, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'png';
  if (starts_with(octets, [0xff, 0xd8, 0xff])) return 'jpeg';
  if (starts_with(octets, ascii('RIFF')) && starts_with(octets, ascii('WEBP'), 8)) return 'webp';
  if (starts_with(octets, ascii('GIF87a')) || starts_with(octets, ascii('GIF89a'))) return 'gif';
  if (starts_with(octets, ascii('BM'))) return 'bmp';
  return 'autre';
}

export interface PictureSize {
  largeur: number;
  hauteur: number;
}

const u16 = (o: Uint8Array, i: number) => (o[i] << 8) | o[i + 1];
const u32 = (o: Uint8Array, i: number) => ((o[i] << 24) >>> 0) + (o[i + 1] << 16) + (o[i + 2] << 8) + o[i + 3];

/** Width and height from a PNG's IHDR or a JPEG's frame header; null when the header cannot be read. */
export function picture_size(octets: Uint8Array): PictureSize | null {
  const format = picture_format(octets);
  if (format === 'png') {
    if (octets.length < 24 || !starts_with(octets, ascii('IHDR'), 12)) return null;
    return { largeur: u32(octets, 16), hauteur: u32(octets, 20) };
  }
  if (format !== 'jpeg') return null;
  let i = 2;
  while (i + 4 <= octets.length) {
    if (octets[i] !== 0xff) return null;
    const marqueur = octets[i + 1];
    // Fill bytes, and markers that carry no length.
    if (marqueur === 0xff) {
      i += 1;
      continue;
    }
    if (marqueur === 0x01 || (marqueur >= 0xd0 && marqueur <= 0xd7)) {
      i += 2;
      continue;
    }
    // A second start of image, or a stuffed zero, is no segment a decoder would read on from.
    if (marqueur === 0xd8 || marqueur === 0) return null;
    const longueur = u16(octets, i + 2);
    if (longueur < 2) return null;
    // Every start-of-frame marker but DHT (C4), JPG (C8) and DAC (CC).
    if (marqueur >= 0xc0 && marqueur <= 0xcf && marqueur !== 0xc4 && marqueur !== 0xc8 && marqueur !== 0xcc) {
      if (i + 9 > octets.length) return null;
      return { largeur: u16(octets, i + 7), hauteur: u16(octets, i + 5) };
    }
    if (marqueur === 0xda || marqueur === 0xd9) return null;
    i += 2 + longueur;
  }
  return null;
}

const DATA_URL = /^data:([^;,]*)(;[^,]*)?,/;

/** The bytes a base64 data URL holds; null for anything else. */
export function data_url_bytes(url: unknown): Uint8Array | null {
  if (typeof url !== 'string') return null;
  const m = DATA_URL.exec(url);
  if (!m || !(m[2] ?? '').toLowerCase().split(';').includes('base64')) return null;
  try {
    const binaire = atob(url.slice(m[0].length).replace(/\s/g, ''));
    const octets = new Uint8Array(binaire.length);
    for (let i = 0; i < binaire.length; i += 1) octets[i] = binaire.charCodeAt(i);
    return octets;
  } catch {
    return null;
  }
}

/** A PNG or JPEG within the bytes and the side, encoded as cheaply as the application's drawings: what a page may decode at once. */
export function light_picture(octets: Uint8Array): boolean {
  const format = picture_format(octets);
  if ((format !== 'png' && format !== 'jpeg') || octets.length > PICTURE_MAX_BYTES) return false;
  const taille = picture_size(octets);
  return taille !== null && taille.largeur > 0 && taille.hauteur > 0 && Math.max(taille.largeur, taille.hauteur) <= PICTURE_MAX_SIDE && plain_encoding(octets);
}

/** What becomes of a picture that arrives from outside the picker. */
export type PictureVerdict = 'garder' | 'redessiner' | 'ecarter';

/**
 * Kept: a picture the application drew, within the bounds, whose declared type matches its bytes.
 * Drawn again: any other image a page can decode (one stored or saved by an earlier version as
 * its file was, WEBP, GIF, BMP, a PNG/JPEG too large). Left out: anything that is not an image.
 */
export function picture_verdict(url: unknown): PictureVerdict {
  const octets = data_url_bytes(url);
  if (!octets) return 'ecarter';
  const format = picture_format(octets);
  if (format === 'autre') return 'ecarter';
  const declare = DATA_URL.exec(url as string)![1].toLowerCase();
  const conforme = declare === `image/${format}` && light_picture(octets) && drawn_by_application(octets);
  return conforme ? 'garder' : 'redessiner';
}

export interface DrawingPlan {
  largeur: number;
  hauteur: number;
  /** JPEG stays JPEG; every other picture is drawn as PNG. */
  type: 'image/png' | 'image/jpeg';
}

/** The size a picture is drawn at: its own, or smaller to fit the side. */
export function drawing_plan(largeur: number, hauteur: number, format: PictureFormat, max = PICTURE_MAX_SIDE): DrawingPlan | null {
  if (!(largeur > 0 && hauteur > 0)) return null;
  const echelle = Math.min(1, max / Math.max(largeur, hauteur));
  return {
    largeur: Math.max(1, Math.round(largeur * echelle)),
    hauteur: Math.max(1, Math.round(hauteur * echelle)),
    type: format === 'jpeg' ? 'image/jpeg' : 'image/png',
  };
}

/** Draws an image's bytes again within the bounds, as a PNG or JPEG data URL; rejects when it cannot. */
export type PictureRedraw = (octets: Uint8Array, format: PictureFormat) => Promise<string>;

export interface BoundedPictures<T> {
  structure: T;
  /** Pictures drawn again by the application: from a file's own encoding, smaller, or PNG in place of another format. */
  ajustees: PictureKey[];
  /** Pictures left out: not an image, or one that could not be brought within the bounds. */
  ecartees: PictureKey[];
}

/**
 * The settings with each picture kept, drawn again, or left out. An empty text means no picture
 * and stays as it is. Without `redraw` (where no page can draw), a picture out of bounds is left out.
 */
export async function bound_pictures<T extends object>(structure: T, redraw?: PictureRedraw): Promise<BoundedPictures<T>> {
  const entree = structure as Record<string, unknown>;
  const sortie: Record<string, unknown> = { ...entree };
  const ajustees: PictureKey[] = [];
  const ecartees: PictureKey[] = [];
  // The pictures are drawn side by side, off the page's thread: three costly ones wait one bound, not three.
  const dessins = await Promise.all(
    STRUCTURE_IMAGE_KEYS.map(async (cle): Promise<string | null | undefined> => {
      const valeur = entree[cle];
      if (valeur === undefined || valeur === '') return undefined;
      const verdict = picture_verdict(valeur);
      if (verdict === 'garder') return undefined;
      const octets = data_url_bytes(valeur);
      if (verdict !== 'redessiner' || !redraw || !octets) return null;
      try {
        const redessinee = await redraw(octets, picture_format(octets));
        return picture_verdict(redessinee) === 'garder' ? redessinee : null;
      } catch {
        return null;
      }
    }),
  );
  STRUCTURE_IMAGE_KEYS.forEach((cle, i) => {
    const dessin = dessins[i];
    if (dessin === undefined) return;
    if (dessin === null) {
      delete sortie[cle];
      ecartees.push(cle);
    } else {
      sortie[cle] = dessin;
      ajustees.push(cle);
    }
  });
  return { structure: sortie as T, ajustees, ecartees };
}

/** The same without drawing: pictures out of bounds are left out. For what a page receives or serves. */
export function pictures_within_bounds<T extends object>(structure: T): T {
  const entree = structure as Record<string, unknown>;
  let sortie: Record<string, unknown> | null = null;
  for (const cle of STRUCTURE_IMAGE_KEYS) {
    const valeur = entree[cle];
    if (valeur === undefined || valeur === '' || picture_verdict(valeur) === 'garder') continue;
    sortie ??= { ...entree };
    delete sortie[cle];
  }
  return (sortie ?? structure) as T;
}

/** Settings that came from the owner's server, laid over the defaults, their pictures within bounds. */
export const received_structure = (valeur: unknown): StructureSettings => pictures_within_bounds(structure_with_defaults(valeur));
