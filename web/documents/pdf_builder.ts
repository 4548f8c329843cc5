// Turns a document description into a pdfmake definition in the house style: band, header,
// double rule, title, label/value boxes, table with totals, sections, amount box, signature.
import { value_text } from '../storage/value_text';
import { PAGE_MARGINS, bound_text, document_bounds, table_font_size, table_padding, text_width_em, type CellBounds, type DocumentBounds } from './cell_bounds';
import { page_metrics, type Orientation } from './document_prefs';
import type { CellAlignment } from '../modules/table_alignment';
import type { DocumentOptions, DocumentSection, RecordSheetPair } from './document_options';
import { drawable_text } from './font_coverage';
import {
  AMOUNT_SENTENCE,
  COLOURS as C,
  SIGNATURE_IMPORTED,
  SIGNATURE_PLACEHOLDER,
  page_footer_text,
  signature_city,
  signature_function,
  signature_name_line,
  wanted_images,
} from './document_style';

/** A pdfmake node or definition; the library's own types are not part of this build. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- pdfmake's node types are not part of this build
export type PdfNode = any;
export type PdfDefinition = Record<string, PdfNode>;

/**
 * A value as the embedded fonts can print it: the narrow no-break space of French number
 * formatting, which Roboto lacks, becomes a no-break space; any other character it lacks, the
 * replacement mark.
 */
export function pdf_text(value: unknown): string {
  return drawable_text(value_text(value).replace(/\u202F/g, '\u00A0'));
}

/**
 * A cell's text within its bounds, as pdfmake text: a word wider than the cell is a run that may
 * break anywhere, every other word wraps whole.
 */
export function pdf_cell_text(value: unknown, bounds: CellBounds): string | PdfNode[] {
  const text = pdf_text(bound_text(value_text(value), bounds));
  const parts = text.split(/(\s+)/u);
  if (!parts.some((p) => text_width_em(p) > bounds.widthEm)) return text;
  const runs: PdfNode[] = [];
  for (const part of parts) {
    if (part === '') continue;
    if (/\S/u.test(part) && text_width_em(part) > bounds.widthEm) runs.push({ text: part, wordBreak: 'break-all' });
    else if (typeof runs[runs.length - 1] === 'string') runs[runs.length - 1] += part;
    else runs.push(part);
  }
  return runs;
}

const orientation_of = (o: DocumentOptions): Orientation => (o.orientation === 'landscape' ? 'landscape' : 'portrait');

export function cell_vertical_margin(v: CellAlignment['v'], pad: CellAlignment['pad']): number[] | undefined {
  const m = pad === 'confort' ? 4 : pad === 'compact' ? 1.5 : 2.5;
  if (v === 'top') return [0, 0, 0, 2 * m];
  if (v === 'bottom') return [0, 2 * m, 0, 0];
  if (pad === 'confort') return [0, m, 0, m];
  return undefined;
}

function box_layout(line_width: number, colour: string, pad_h: number, pad_v: number) {
  return {
    hLineWidth: () => line_width,
    vLineWidth: () => line_width,
    hLineColor: () => colour,
    vLineColor: () => colour,
    paddingLeft: () => pad_h,
    paddingRight: () => pad_h,
    paddingTop: () => pad_v,
    paddingBottom: () => pad_v,
  };
}

function one_cell_box(cell: PdfNode, fill: string, line_width: number, colour: string, pad_h: number, pad_v: number, margin?: number[]) {
  return {
    table: { widths: ['*'], body: [[{ ...cell, fillColor: fill }]] },
    layout: box_layout(line_width, colour, pad_h, pad_v),
    ...(margin ? { margin } : {}),
  };
}

function pair_label(pair: RecordSheetPair): PdfNode {
  return { text: pdf_text(pair.libelle).toLocaleUpperCase('fr-FR'), fontSize: 7.5, bold: true, color: C.label, margin: [0, 0, 0, 2] };
}

export function record_boxes(pairs: readonly RecordSheetPair[] | undefined, orientation: Orientation | undefined): PdfNode[] {
  if (!pairs || pairs.length === 0) return [];
  const bounds = document_bounds({ orientation });
  const per_row = orientation === 'landscape' ? 3 : 2;
  const blocks: PdfNode[] = [];
  let pending: PdfNode[] = [];
  const flush = () => {
    if (pending.length === 0) return;
    const columns = [...pending];
    while (columns.length < per_row) columns.push({ width: '*', text: '' });
    blocks.push({ columns, columnGap: 8, margin: [0, 0, 0, 6] });
    pending = [];
  };
  for (const pair of pairs) {
    if (pair.pleineLargeur) {
      flush();
      blocks.push(
        one_cell_box(
          { stack: [pair_label(pair), { text: pdf_cell_text(pair.valeur, bounds.pair(pair)), fontSize: 9.2, color: C.text }] },
          C.boxFill,
          0.65,
          C.frame,
          7,
          5,
          [0, 0, 0, 6],
        ),
      );
      continue;
    }
    const text = pdf_cell_text(pair.valeur, bounds.pair(pair));
    const value = pair.estMontant
      ? { text, fontSize: 9.5, bold: true, color: C.navy, alignment: 'right' }
      : { text, fontSize: 9.5, color: C.text, alignment: 'left' };
    pending.push({
      width: '*',
      ...one_cell_box({ stack: [pair_label(pair), value] }, pair.estMontant ? C.amountFill : C.boxFill, 0.65, C.frame, 6, 5),
    });
    if (pending.length === per_row) flush();
  }
  flush();
  return blocks;
}

function main_table(o: DocumentOptions, orientation: Orientation, bounds: DocumentBounds): PdfNode {
  const columns = o.entetes.length;
  const font_size = table_font_size(orientation, columns);
  const pad = table_padding(orientation, o.densiteTableau);
  const column_h = (c: number) => o.alignements?.[c] ?? 'left';
  const header = o.entetes.map((text, c) => {
    const a = o.alignementsEntetes?.[c];
    const margin = cell_vertical_margin(a?.v, a?.pad);
    return {
      text: pdf_cell_text(text, bounds.header),
      bold: true,
      fontSize: font_size,
      color: C.white,
      fillColor: C.navy,
      alignment: a?.h ?? column_h(c),
      ...(margin ? { margin } : {}),
    };
  });
  const body = o.lignes.map((row, r) =>
    o.entetes.map((_, c) => {
      const a = o.alignementsCellules?.[r]?.[c];
      const margin = cell_vertical_margin(a?.v, a?.pad);
      return {
        text: pdf_cell_text(row[c], bounds.body),
        fontSize: font_size,
        alignment: a?.h ?? column_h(c),
        ...(margin ? { margin } : {}),
      };
    }),
  );
  const rows: PdfNode[][] = [header, ...body];
  if (o.ligneTotaux && o.ligneTotaux.length > 0) {
    rows.push(
      o.entetes.map((_, c) => ({
        text: pdf_cell_text(o.ligneTotaux![c], bounds.totals),
        bold: true,
        fontSize: font_size,
        fillColor: C.totalsFill,
        alignment: column_h(c),
      })),
    );
  }
  return {
    table: { headerRows: 1, dontBreakRows: true, widths: o.entetes.map(() => '*'), body: rows },
    layout: {
      hLineWidth: (i: number, node: PdfNode) => (i === 0 || i === 1 || i === node.table.body.length ? 0.9 : 0.65),
      vLineWidth: (i: number, node: PdfNode) => (i === 0 || i === node.table.widths.length ? 0.9 : 0.65),
      hLineColor: (i: number, node: PdfNode) => (i === 0 || i === node.table.body.length ? C.outerLine : C.innerLine),
      vLineColor: (i: number, node: PdfNode) => (i === 0 || i === node.table.widths.length ? C.outerLine : C.innerLine),
      fillColor: (row: number) => (row > 0 && (row - 1) % 2 === 1 ? C.boxFill : null),
      paddingLeft: () => pad.h,
      paddingRight: () => pad.h,
      paddingTop: () => pad.v,
      paddingBottom: () => pad.v,
    },
    margin: [0, 0, 0, 8],
  };
}

function section_block(s: DocumentSection, bounds: DocumentBounds): PdfNode {
  const stack: PdfNode[] = [{ text: pdf_text(s.titre), fontSize: 10.5, bold: true, color: C.navy, margin: [0, 0, 0, 4] }];
  for (const p of s.paragraphes ?? []) stack.push({ text: pdf_text(p), fontSize: 9, lineHeight: 1.35, margin: [0, 0, 0, 4] });
  if (s.points && s.points.length > 0) {
    stack.push({ ul: s.points.map((p) => pdf_text(p)), fontSize: 8.8, lineHeight: 1.3, margin: [8, 2, 0, 4] });
  }
  if (s.tableau && s.tableau.entetes.length > 0) {
    const t = s.tableau;
    const cell = bounds.sectionCell(t.entetes.length);
    stack.push({
      table: {
        headerRows: 1,
        dontBreakRows: true,
        widths: t.entetes.map(() => '*'),
        body: [
          t.entetes.map((h) => ({ text: pdf_cell_text(h, cell), bold: true, color: C.white, fillColor: C.navy, fontSize: 8.2 })),
          ...t.lignes.map((row) => t.entetes.map((_, c) => ({ text: pdf_cell_text(row[c], cell), fontSize: 8.2 }))),
        ],
      },
      layout: {
        ...box_layout(0.7, C.innerLine, 5, 4),
        fillColor: (row: number) => (row > 0 && (row - 1) % 2 === 1 ? C.boxFill : null),
      },
      margin: [0, 4, 0, 4],
    });
  }
  if (s.encadre === 'simple' || s.encadre === 'juridique') {
    const legal = s.encadre === 'juridique';
    return one_cell_box({ stack }, legal ? C.legalFill : C.boxFill, 0.75, legal ? C.amber : C.frame, 8, 6, [0, 3, 0, 7]);
  }
  return { stack, margin: [0, 3, 0, 7] };
}

function signature_block(o: DocumentOptions): PdfNode {
  const s = o.structure;
  const images = wanted_images(s);
  const stack: PdfNode[] = [
    { text: pdf_text(`Fait à ${signature_city(s)}, le ${o.dateDocument}`), fontSize: 8.5, color: C.label, margin: [0, 0, 0, 5] },
    { text: pdf_text(signature_function(s)), fontSize: 10, bold: true, margin: [0, 0, 0, 8] },
  ];
  if (images.signature || images.cachet) {
    const row: PdfNode[] = [];
    if (images.signature) row.push({ image: images.signature, fit: [105, 64], alignment: 'center', width: 'auto' });
    if (images.cachet) row.push({ image: images.cachet, fit: [72, 72], alignment: 'center', width: 'auto' });
    stack.push({
      columns: [{ width: '*', text: '' }, ...row, { width: '*', text: '' }],
      columnGap: 8,
      margin: [0, 2, 0, 6],
    });
    stack.push({ text: SIGNATURE_IMPORTED, fontSize: 7, italics: true, color: C.outerLine, margin: [0, 0, 0, 4] });
  } else {
    stack.push({ text: SIGNATURE_PLACEHOLDER, fontSize: 8, color: C.footer, margin: [0, 18, 0, 32] });
  }
  const name = signature_name_line(s);
  if (name) stack.push({ text: pdf_text(name), fontSize: 10, bold: true, color: C.navy });
  return {
    unbreakable: true,
    stack: [{ columns: [{ width: '*', text: '' }, { width: 240, stack, alignment: 'center', margin: [0, 18, 0, 0] }] }],
  };
}

export function build_pdf_definition(o: DocumentOptions): PdfDefinition {
  const orientation = orientation_of(o);
  const metrics = page_metrics(orientation);
  const W = metrics.largeurUtilePt;
  const s = o.structure;
  const images = wanted_images(s);
  const navy_width = Math.round(W * 0.74);
  const bounds = document_bounds(o);

  const left = [s.nomOrganisme, ...(Array.isArray(s.niveaux) ? s.niveaux : [])].filter((l) => typeof l === 'string' && l !== '');
  const reference = o.reference ? bound_text(value_text(o.reference), bounds.reference) : '';
  const right = [s.mentionsDroite, reference ? `Réf. : ${reference}` : '', `Date : ${o.dateDocument}`].filter(
    (l) => typeof l === 'string' && l !== '',
  );
  const has_subtitle = typeof o.sousTitre === 'string' && o.sousTitre !== '';

  const content: PdfNode[] = [
    {
      canvas: [
        { type: 'rect', x: 0, y: 0, w: navy_width, h: 5, color: C.navy },
        { type: 'rect', x: navy_width, y: 0, w: W - navy_width, h: 5, color: C.amber },
      ],
      margin: [0, 0, 0, 10],
    },
    {
      columns: [
        { width: '*', text: pdf_cell_text(left.join('\n'), bounds.headerColumn), alignment: 'left', fontSize: 9.5, bold: true, color: C.navy },
        images.logo
          ? { width: 108, image: images.logo, fit: [96, 54], alignment: 'center' }
          : { width: 108, text: '' },
        { width: '*', text: pdf_cell_text(right.join('\n'), bounds.headerColumn), alignment: 'right', fontSize: 8.5, color: C.headerRight },
      ],
      columnGap: 10,
      margin: [0, 0, 0, 10],
    },
    {
      canvas: [
        { type: 'line', x1: 0, y1: 0, x2: W, y2: 0, lineWidth: 1.5, lineColor: C.navy },
        { type: 'line', x1: 0, y1: 3, x2: W, y2: 3, lineWidth: 0.8, lineColor: C.amber },
      ],
      margin: [0, 0, 0, 14],
    },
    { text: pdf_text(o.titre).toLocaleUpperCase('fr-FR'), style: 'titre', alignment: 'center', margin: [0, 0, 0, has_subtitle ? 4 : 12] },
  ];
  if (has_subtitle) content.push({ text: pdf_text(o.sousTitre), alignment: 'center', fontSize: 8.5, color: C.label, margin: [0, 0, 0, 12] });
  content.push(...record_boxes(o.pairesFiche, orientation));
  if (o.entetes.length > 0) content.push(main_table(o, orientation, bounds));
  for (const section of o.sections ?? []) content.push(section_block(section, bounds));
  if (o.mentionSommeEnLettres) {
    content.push(
      one_cell_box(
        {
          text: [
            { text: `${AMOUNT_SENTENCE} `, color: C.navy },
            { text: `${pdf_text(o.mentionSommeEnLettres)}.`, color: C.text },
          ],
          fontSize: 9.2,
          bold: true,
        },
        C.amountFill,
        0.8,
        C.navy,
        8,
        6,
        [0, 6, 0, 6],
      ),
    );
  }
  if (o.signable) content.push(signature_block(o));

  return {
    pageSize: 'A4',
    pageOrientation: orientation,
    pageMargins: PAGE_MARGINS,
    info: { title: pdf_text(o.titre) },
    defaultStyle: { font: 'Roboto', fontSize: metrics.taillePolicePt, color: C.text },
    styles: { titre: { fontSize: 13.5, bold: true, color: C.text } },
    content,
    footer: (page: number, pages: number) => ({
      columns: [
        { width: '*', text: '' },
        { width: 'auto', text: page_footer_text(orientation, page, pages), alignment: 'right', fontSize: 7.5, color: C.footer },
      ],
      margin: [28, 8, 28, 16],
    }),
  };
}
