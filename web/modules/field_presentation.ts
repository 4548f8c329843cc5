// How a field's value is typed and shown everywhere: amounts, grouped numbers, display text.
import { format_amount } from '../values/amounts';
import { value_text } from '../storage/value_text';
import type { FieldDefinition, FieldType } from '../catalogue/catalogue_model';
import { contains_any, is_amount_field } from './amount_field';
import { trim_label_tail } from './label_tail';

export { is_amount_field } from './amount_field';
export { fit_text_to_width, type FitOptions, type FittableElement } from './fit_text';

export type PresentedField = Pick<FieldDefinition, 'cle' | 'type'> & { libelle?: string };

const NBSP = '\u00A0';
/** Typed or stored text made readable as a number: spaces of every kind dropped, a decimal comma accepted. */
function numeric_text(valeur: unknown): string {
  return value_text(valeur).replace(/[\s\u00A0\u202F]/gu, '').replace(',', '.');
}

function to_number(valeur: unknown): number {
  const n = Number(numeric_text(valeur));
  return Number.isFinite(n) ? n : NaN;
}

/**
 * The French number format with the same grouping space on every engine: Node and Chromium give
 * U+202F, older engines U+00A0; the display text always holds U+00A0.
 */
// Building a formatter costs far more than using one: lists format thousands of cells.
const number_formats = new Map<number, Intl.NumberFormat>();

export function format_number_fr(n: number, maxDecimales: number): string {
  let format = number_formats.get(maxDecimales);
  if (format === undefined) {
    format = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: maxDecimales });
    number_formats.set(maxDecimales, format);
  }
  return format.format(n).replace(/[\u202F\u00A0]/gu, NBSP);
}

function group_plain(entier: number): string {
  return String(entier).replace(/\B(?=(\d{3})+(?!\d))/gu, ' ');
}

export function is_km_field(champ: PresentedField): boolean {
  const texte = `${champ.cle} ${champ.libelle ?? ''}`;
  return /kilometr|\bkm\b/iu.test(texte) && !contains_any(champ.cle, ['tarif', 'prix', 'cout', 'montant']);
}

export function is_percent_field(champ: PresentedField): boolean {
  const texte = `${champ.cle} ${champ.libelle ?? ''}`.toLowerCase();
  const marque =
    texte.includes('_pct') || /\bpct\b/u.test(texte) || texte.includes('pourcent') ||
    texte.startsWith('%') || texte.endsWith('(%)') || texte.endsWith('()');
  return marque && !champ.cle.toLowerCase().includes('montant');
}

export function format_field_value(champ: PresentedField, valeur: unknown, devise = 'FCFA'): string {
  if (is_amount_field(champ.cle, champ.type)) return format_amount(valeur, devise);
  const texte = value_text(valeur).trim();
  if (texte === '') return '—';
  if (is_km_field(champ)) {
    const n = to_number(valeur);
    if (Number.isFinite(n)) {
      const arrondi = Math.round(n);
      return `${arrondi < 0 ? '-' : ''}${group_plain(Math.abs(arrondi))} km`;
    }
  }
  if ((champ.type === 'entier' || champ.type === 'decimal') && is_percent_field(champ)) {
    const n = to_number(valeur);
    if (Number.isFinite(n)) return `${format_number_fr(n, 2)} %`;
  }
  if (champ.type === 'entier' || champ.type === 'decimal') {
    const n = to_number(valeur);
    if (Number.isFinite(n)) return format_number_fr(n, champ.type === 'entier' ? 0 : 2);
  }
  return texte;
}

export function recap_field_label(champ: PresentedField): string {
  if (is_km_field(champ)) return 'Kilométrage';
  const base = champ.libelle || champ.cle;
  const sans_parentheses = base.replace(/\s*\([^)]*\)/gu, '').replace(/\s+/gu, ' ').trim();
  return trim_label_tail(sans_parentheses) || (champ.libelle ?? '');
}

export const AMOUNT_CENTS_MESSAGE = "Les montants s'écrivent sans centimes.";

/**
 * A typed amount has a decimal part unless every "," or "." in it separates groups of three digits
 * ("1.000" and "1,000" are a thousand; "150 000,50", "12,5" and "12," are not whole amounts).
 */
export function has_decimal_part(texte: string): boolean {
  const t = value_text(texte).replace(/[\s\u00A0\u202F]/gu, '');
  if (!/[.,]/u.test(t)) return false;
  return !/^-?\d{1,3}(?:[.,]\d{3})+$/u.test(t);
}

/** Amounts are whole: a typed text with a decimal part is kept as typed, to be refused, never read as a bigger number. */
const refuses_decimals = (cle: string, type: FieldType | string) => type !== 'decimal' && is_amount_field(cle, type);

/** The value a numeric input stores for the typed text: a number, empty text, or the refused text itself. */
export function numeric_input_value(cle: string, type: FieldType | string, texte: string): number | string {
  if (refuses_decimals(cle, type) && has_decimal_part(texte)) return texte;
  return amount_input_parse(texte, type === 'decimal');
}

/** The message under a numeric input whose value is a refused amount, else null. */
export function numeric_input_error(cle: string, type: FieldType | string, valeur: unknown): string | null {
  return typeof valeur === 'string' && refuses_decimals(cle, type) && has_decimal_part(valeur) ? AMOUNT_CENTS_MESSAGE : null;
}

/** The text of a numeric input: plain digits while it is being typed in, grouped by plain spaces otherwise. */
export function amount_input_display(valeur: unknown, type: FieldType | string, focused: boolean): string {
  if (valeur === null || valeur === undefined || valeur === '') return '';
  if (focused) return value_text(valeur);
  // A refused amount stays as typed, so the reader sees what is wrong with it.
  if (typeof valeur === 'string' && type !== 'decimal' && has_decimal_part(valeur)) return valeur;
  const n = to_number(valeur);
  if (!Number.isFinite(n)) return value_text(valeur);
  if (type === 'decimal') return format_number_fr(n, 4).replace(/\u00A0/gu, ' ');
  return `${n < 0 ? '-' : ''}${group_plain(Math.trunc(Math.abs(n)))}`;
}

export function amount_input_parse(texte: string, decimales: boolean): number | '' {
  const brut = numeric_text(texte ?? '');
  const garde = brut.replace(decimales ? /[^0-9.-]/gu : /[^0-9-]/gu, '');
  if (garde === '' || garde === '-' || garde === '.' || garde === '-.') return '';
  const n = Number(garde);
  return Number.isFinite(n) ? n : '';
}
