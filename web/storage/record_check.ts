// What a module record may hold wherever it enters the owner's database (form, CSV, a member's
// change, sync package, restore): each door calls this one check and words the refusal its own way.
import { amount_number } from '../values/amounts';

/** A record's JSON above this many bytes would swell the snapshot every member downloads. */
export const RECORD_MAX_BYTES = 1024 * 1024;
/** Beyond it, sums of amounts lose units and totals stop adding up. */
export const AMOUNT_LIMIT = 999_999_999_999_999;
export const VERSION_MAX = Number.MAX_SAFE_INTEGER;

export const RECORD_TOO_LARGE_MESSAGE = 'Fiche trop volumineuse : réduisez les textes saisis.';
/** The limit as the user reads it, with no-break spaces so it never wraps. */
export const AMOUNT_LIMIT_TEXT = '999\u00A0999\u00A0999\u00A0999\u00A0999';

export type RecordProblem =
  /** Not a plain object. */
  | { motif: 'forme' }
  /** `cle`: the field holding the longest value, where the user can shorten it. */
  | { motif: 'taille'; cle?: string }
  /** An object, a list or a number that is not finite. */
  | { motif: 'valeur'; cle: string }
  | { motif: 'montant'; cle: string }
  | { motif: 'version' };

export interface RecordRules {
  /** The keys read as amounts: their value must stay within ±AMOUNT_LIMIT. */
  montants: Iterable<string>;
  /** A package row must carry its version; elsewhere an absent one is filled by the store. */
  versionRequise?: boolean;
}

export const is_plain_object = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Text, finite number, boolean or null; an absent value is no value. */
function is_scalar(v: unknown): boolean {
  if (v === undefined || v === null) return true;
  if (typeof v === 'number') return Number.isFinite(v);
  return typeof v === 'string' || typeof v === 'boolean';
}

/** True when the value, read as an amount, lies beyond the limit (an infinite reading included). */
export function amount_beyond_limit(valeur: unknown): boolean {
  if (typeof valeur === 'string') {
    // Spaces and a decimal comma, as typed or imported, must not hide a huge number.
    const n = Number(valeur.replace(/[\s\u00A0\u202F]/gu, '').replace(',', '.'));
    if (Number.isNaN(n)) return false;
    return Math.abs(n) > AMOUNT_LIMIT;
  }
  return Math.abs(amount_number(valeur)) > AMOUNT_LIMIT;
}

export const is_valid_version = (v: unknown): boolean => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= VERSION_MAX;

/** The length of a text in UTF-8 bytes, without encoding it. */
export function utf8_length(texte: string): number {
  let n = 0;
  for (let i = 0; i < texte.length; i += 1) {
    const c = texte.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < texte.length) {
      n += 4;
      i += 1;
    } else n += 3;
  }
  return n;
}

let size_room: Uint8Array | null = null;

/** Whether the record's JSON text fits in RECORD_MAX_BYTES of UTF-8. */
function fits_in_size(record: Record<string, unknown>): boolean {
  const texte = JSON.stringify(record);
  // Each UTF-16 unit gives at most three bytes: most records are settled without counting.
  if (texte.length * 3 <= RECORD_MAX_BYTES) return true;
  if (texte.length > RECORD_MAX_BYTES) return false;
  // The encoder counts a megabyte in native code, where a loop over it holds the page: the text
  // fits when it is encoded whole into RECORD_MAX_BYTES (JSON text has no lone surrogate).
  size_room ??= new Uint8Array(RECORD_MAX_BYTES);
  return new TextEncoder().encodeInto(texte, size_room).read === texte.length;
}

function longest_field(record: Record<string, unknown>): string | undefined {
  let cle: string | undefined;
  let longueur = -1;
  for (const [k, v] of Object.entries(record)) {
    const l = typeof v === 'string' ? v.length : 0;
    if (l > longueur) {
      cle = k;
      longueur = l;
    }
  }
  return cle;
}

/** The first thing that keeps the record out, or null when it may be stored. */
export function record_problem(record: unknown, regles: RecordRules): RecordProblem | null {
  if (!is_plain_object(record)) return { motif: 'forme' };
  for (const [cle, v] of Object.entries(record)) if (!is_scalar(v)) return { motif: 'valeur', cle };
  if (!fits_in_size(record)) return { motif: 'taille', cle: longest_field(record) };
  for (const cle of regles.montants) if (amount_beyond_limit(record[cle])) return { motif: 'montant', cle };
  const version = record.version_enregistrement;
  if ((version !== undefined || regles.versionRequise === true) && !is_valid_version(version)) return { motif: 'version' };
  return null;
}
