// How much of a value a document prints in one table cell or box, the same in the PDF, its print
// twin and the A4 viewer. pdfmake drops a table row taller than a page (rows may not break), and
// one word wider than its column widens every column past the page; so a cell is cut by its
// lines and by its characters, with "…", and a word too wide for its cell may break anywhere.
import { value_text } from '../storage/value_text';
import { page_metrics, type Orientation } from './document_prefs';
import { DENSITY_PADDING, type Density } from '../modules/table_alignment';
import { cut_at } from '../modules/long_value';
import type { StructureSettings } from '../storage/settings';
import type { DocumentOptions, RecordSheetPair } from './document_options';

export const PAGE_HEIGHT_PT: Readonly<Record<Orientation, number>> = { portrait: 841.89, landscape: 595.28 };
export const PAGE_MARGINS = [28, 28, 28, 42];

export function table_font_size(orientation: Orientation, columns: number): number {
  if (orientation === 'landscape') return columns >= 8 ? 8 : 8.5;
  return columns >= 6 ? 8.2 : 9;
}

export function table_padding(orientation: Orientation, density: Density | undefined): { h: number; v: number } {
  const d = DENSITY_PADDING[density === 'compact' || density === 'confort' ? density : 'normal'];
  const h = orientation === 'portrait' ? Math.max(3.5, d.pdfH - 0.5) : d.pdfH;
  return { h, v: d.pdfV };
}

export interface CellBounds {
  /** Characters of one printed line, counted on the wide side so the estimate errs short. */
  perLine: number;
  maxLines: number;
  maxChars: number;
  /** The cell's inner width in ems of its font: a wider word breaks anywhere. */
  widthEm: number;
}

/** The bounds of a cell `width_pt` wide whose text may fill `page_share` of the page's height. */
export function cell_bounds(orientation: Orientation, width_pt: number, font_size: number, page_share: number): CellBounds {
  const width = Math.max(10, width_pt);
  const perLine = Math.max(1, Math.floor(width / (font_size * 0.75)));
  const usable_height = PAGE_HEIGHT_PT[orientation] - PAGE_MARGINS[1] - PAGE_MARGINS[3];
  const maxLines = Math.max(1, Math.floor((usable_height * page_share) / (font_size * 1.3)));
  return { perLine, maxLines, maxChars: perLine * maxLines, widthEm: width / font_size };
}

const BODY_SHARE = 0.5;
const HEADER_SHARE = 0.15;
// A total is a short text of the application's, but may be the exact sum of huge old amounts.
const TOTALS_SHARE = 0.7;
const BOX_SHARE = 1.5;
/** The header's logo column and its two gaps. */
const HEADER_CENTRE_PT = 108 + 2 * 10;

const at_most_lines = (b: CellBounds, lines: number): CellBounds => ({ ...b, maxLines: lines, maxChars: b.perLine * lines });

function table_cell_bounds(orientation: Orientation, columns: number, font_size: number, pad_h: number, share: number): CellBounds {
  const width = page_metrics(orientation).largeurUtilePt / Math.max(1, columns) - 2 * pad_h;
  return cell_bounds(orientation, width, font_size, share);
}

const is_line_end = (text: string, i: number) => {
  const c = text.charCodeAt(i);
  return c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10);
};

/**
 * The text cut with "…" once it would take more lines or characters than the bounds allow. Only
 * the kept part is read, so a value of megabytes costs no more than a short one.
 */
export function bound_text(text: string, b: CellBounds): string {
  let lines = 1;
  let column = 0;
  const end = Math.min(text.length, b.maxChars + 1);
  for (let i = 0; i < end; i += 1) {
    if (is_line_end(text, i)) {
      // The "…" ends the last kept line, in place of one of its characters when it is full.
      if (lines === b.maxLines) return cut_at(text, column < b.perLine ? i : i - 1);
      lines += 1;
      column = 0;
    } else if (text.charCodeAt(i) !== 13) {
      column += 1;
      if (column > b.perLine) {
        if (lines === b.maxLines) return cut_at(text, i - 1);
        lines += 1;
        column = 1;
      }
    }
  }
  return text.length > b.maxChars ? cut_at(text, b.maxChars - 1) : text;
}

// Advance widths of the printable ASCII characters in hundredths of an em: the widest of the four
// embedded Roboto faces, rounded up (a test checks them against the fonts).
const ASCII_WIDTHS = [
  25, 27, 33, 62, 57, 74, 65, 18, 35, 35, 45, 57, 23, 34, 28, 42, 57, 57, 57, 57, 57, 57, 57, 57, 57, 57, 27, 24, 51, 57, 53, 49,
  90, 67, 64, 66, 66, 57, 56, 69, 72, 29, 56, 64, 55, 88, 72, 69, 64, 69, 63, 61, 61, 66, 65, 89, 64, 62, 61, 28, 42, 28, 43, 46,
  33, 55, 57, 53, 57, 54, 36, 57, 56, 26, 26, 53, 26, 88, 56, 58, 57, 57, 36, 52, 34, 56, 50, 76, 51, 49, 51, 34, 25, 34, 69,
];
const ACCENT_EXTRA_EM = 0.08;
/** Wider than any glyph of the embedded fonts. */
export const WIDEST_GLYPH_EM = 1.2;

function char_width_em(ch: string): number {
  const code = ch.charCodeAt(0);
  if (code >= 0x20 && code < 0x7f) return ASCII_WIDTHS[code - 0x20] / 100;
  if (code >= 0xc0 && code < 0x250) {
    // An accented Latin letter is its base letter and a little more (ď, í); Æ and the like get the widest.
    const base = ch.normalize('NFD').charCodeAt(0);
    if (base >= 0x20 && base < 0x7f) return ASCII_WIDTHS[base - 0x20] / 100 + ACCENT_EXTRA_EM;
  }
  return WIDEST_GLYPH_EM;
}

/** The printed width of a text on one line, in ems, on the wide side. */
export function text_width_em(text: string): number {
  let width = 0;
  for (const ch of text) width += char_width_em(ch);
  return width;
}

export interface DocumentBounds {
  header: CellBounds;
  body: CellBounds;
  totals: CellBounds;
  reference: CellBounds;
  /** Each side column of the page header: the organisation, and the mentions with the references. */
  headerColumn: CellBounds;
  pair: (pair: Pick<RecordSheetPair, 'pleineLargeur' | 'estMontant'>) => CellBounds;
  sectionCell: (columns: number) => CellBounds;
}

type BoundedFields = Pick<DocumentOptions, 'orientation' | 'densiteTableau'> & { entetes?: readonly string[] };

/** The bounds of every kind of cell of a document, from its PDF's page metrics and table style. */
export function document_bounds(o: BoundedFields): DocumentBounds {
  const orientation: Orientation = o.orientation === 'landscape' ? 'landscape' : 'portrait';
  const W = page_metrics(orientation).largeurUtilePt;
  const columns = o.entetes?.length ?? 0;
  const font_size = table_font_size(orientation, columns);
  const pad = table_padding(orientation, o.densiteTableau).h;
  const per_row = orientation === 'landscape' ? 3 : 2;
  const box_width = (W - 8 * (per_row - 1)) / per_row - 12;
  return {
    header: table_cell_bounds(orientation, columns, font_size, pad, HEADER_SHARE),
    body: table_cell_bounds(orientation, columns, font_size, pad, BODY_SHARE),
    totals: table_cell_bounds(orientation, columns, font_size, pad, TOTALS_SHARE),
    reference: at_most_lines(cell_bounds(orientation, (W - HEADER_CENTRE_PT) / 2, 8.5, 1), 3),
    headerColumn: cell_bounds(orientation, (W - HEADER_CENTRE_PT) / 2, 9.5, 0.3),
    pair: (p) => (p.pleineLargeur ? cell_bounds(orientation, W - 14, 9.2, BOX_SHARE) : cell_bounds(orientation, box_width, 9.5, BOX_SHARE)),
    sectionCell: (n) => table_cell_bounds(orientation, n, 8.2, 5, BODY_SHARE),
  };
}

/** The header's texts within the bounds of their side column, as the PDF prints them. */
function bounded_header(s: StructureSettings, column: CellBounds): StructureSettings {
  const niveaux = Array.isArray(s.niveaux) ? s.niveaux : [];
  return {
    ...s,
    nomOrganisme: bound_text(value_text(s.nomOrganisme), column),
    mentionsDroite: bound_text(value_text(s.mentionsDroite), column),
    niveaux: niveaux.slice(0, column.maxLines).map((n) => bound_text(value_text(n), column)),
  };
}

/**
 * The document with every table cell, box value, reference and header text within its bounds:
 * what the print twin and the viewer draw. The PDF builder bounds the same cells as it lays them out.
 */
export function bounded_document<T extends Partial<DocumentOptions> & BoundedFields>(o: T): T {
  const b = document_bounds(o);
  const cells = (row: readonly string[], bounds: CellBounds) => row.map((t) => bound_text(value_text(t), bounds));
  const table = (t: { entetes: string[]; lignes: string[][] }) => {
    const bounds = b.sectionCell(t.entetes.length);
    return { entetes: cells(t.entetes, bounds), lignes: t.lignes.map((row) => cells(row, bounds)) };
  };
  return {
    ...o,
    ...(o.structure ? { structure: bounded_header(o.structure, b.headerColumn) } : {}),
    ...(o.reference !== undefined ? { reference: bound_text(value_text(o.reference), b.reference) } : {}),
    ...(o.entetes ? { entetes: cells(o.entetes, b.header) } : {}),
    ...(o.lignes ? { lignes: o.lignes.map((row) => cells(row, b.body)) } : {}),
    ...(o.ligneTotaux ? { ligneTotaux: cells(o.ligneTotaux, b.totals) } : {}),
    ...(o.pairesFiche ? { pairesFiche: o.pairesFiche.map((p) => ({ ...p, valeur: bound_text(value_text(p.valeur), b.pair(p)) })) } : {}),
    ...(o.sections ? { sections: o.sections.map((s) => (s.tableau ? { ...s, tableau: table(s.tableau) } : s)) } : {}),
  };
}
