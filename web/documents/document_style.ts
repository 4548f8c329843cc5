// The house style shared by the PDF, its print twin and the on-screen sheet: colours, the
// signature block's fallbacks, and which stored images may be printed.
import { data_url_bytes, light_picture } from '../storage/pictures';
import type { StructureSettings } from '../storage/settings';
import type { Orientation } from './document_prefs';

export const COLOURS = Object.freeze({
  navy: '#1D3F91',
  amber: '#E8A808',
  text: '#111318',
  label: '#475569',
  headerRight: '#334155',
  footer: '#5A6070',
  outerLine: '#64748B',
  innerLine: '#94A3B8',
  frame: '#CBD5E1',
  boxFill: '#F8FAFC',
  amountFill: '#EEF2FF',
  totalsFill: '#E4E7EC',
  legalFill: '#FFFBEB',
  white: '#FFFFFF',
});

export const AMOUNT_SENTENCE = 'Arrêté le présent document à la somme de :';
export const SIGNATURE_PLACEHOLDER = 'Signature et cachet';
export const SIGNATURE_IMPORTED = 'Signature importée';

export function a4_label(orientation: Orientation | undefined): string {
  return orientation === 'landscape' ? 'A4 Paysage' : 'A4 Portrait';
}

export function page_footer_text(orientation: Orientation | undefined, page: number, pages: number): string {
  return `${a4_label(orientation)} · Page ${page} sur ${pages}`;
}

export function signature_city(s: StructureSettings): string {
  return s.villeSignature?.trim() ? s.villeSignature : '________';
}

export function signature_function(s: StructureSettings): string {
  return s.signataireFonction?.trim() ? s.signataireFonction : 'Le Responsable';
}

export function signature_name_line(s: StructureSettings): string {
  return [s.signataireTitre, s.signataireNom].filter((t) => typeof t === 'string' && t.trim() !== '').join(' ');
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG_SIGNATURE = [0xff, 0xd8, 0xff];
const DATA_URL = /^data:image\/(png|jpeg|jpg);base64,([A-Za-z0-9+/]+={0,2})$/i;

/**
 * True for a PNG or JPEG data URL whose bytes really begin as that format says, within the
 * pictures' bounds and encoded as the application's own drawings are, so a page decodes it at
 * once. Settings come back from backups and peers, so a stored "image" can be any text, a few
 * kilobytes that decode into gigabytes, or a file's own encoding that takes a minute to decode: a
 * document leaves such a picture out rather than wait on it.
 */
export function is_printable_image(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  const m = DATA_URL.exec(url.trim());
  if (!m) return false;
  let head: string;
  try {
    head = atob(m[2].slice(0, 16));
  } catch {
    return false;
  }
  const expected = m[1].toLowerCase() === 'png' ? PNG_SIGNATURE : JPEG_SIGNATURE;
  if (!expected.every((b, i) => head.charCodeAt(i) === b)) return false;
  const octets = data_url_bytes(url.trim());
  return !!octets && light_picture(octets);
}

export interface DocumentImages {
  logo?: string;
  signature?: string;
  cachet?: string;
}

/** The images whose flag is set and whose data is present, as stored (not yet checked). */
export function wanted_images(s: StructureSettings): DocumentImages {
  const present = (flag: boolean, url: string | undefined) => (flag && typeof url === 'string' && url !== '' ? url : undefined);
  return {
    logo: present(s.afficherLogo, s.logoDataUrl),
    signature: present(s.apposerSignature, s.signatureDataUrl),
    cachet: present(s.apposerCachet, s.cachetDataUrl),
  };
}

/** The wanted images that can really be printed; the print twin and the sheet drop the others. */
export function printable_images(s: StructureSettings): DocumentImages {
  const wanted = wanted_images(s);
  return {
    logo: is_printable_image(wanted.logo) ? wanted.logo : undefined,
    signature: is_printable_image(wanted.signature) ? wanted.signature : undefined,
    cachet: is_printable_image(wanted.cachet) ? wanted.cachet : undefined,
  };
}
