// The print twin: the same document as one self-contained A4 HTML page, which the web view's own
// print dialog prints. Every value is escaped and every attribute double-quoted; orientation,
// alignment and spacing only ever take one of their fixed values, since settings restored from a
// backup may carry any text.
import { value_text } from '../storage/value_text';
import { bounded_document } from './cell_bounds';
import { page_metrics, type Orientation } from './document_prefs';
import { DENSITY_PADDING, type CellAlignment, type Density, type HorizontalAlignment, type VerticalAlignment } from '../modules/table_alignment';
import type { DocumentOptions, DocumentSection, RecordSheetPair } from './document_options';
import {
  AMOUNT_SENTENCE,
  COLOURS as C,
  SIGNATURE_IMPORTED,
  SIGNATURE_PLACEHOLDER,
  a4_label,
  printable_images,
  signature_city,
  signature_function,
  signature_name_line,
} from './document_style';

export function escape_html(value: unknown): string {
  return value_text(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const one_of = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

export const safe_orientation = (v: unknown): Orientation => one_of(v, ['portrait', 'landscape'] as const, 'portrait');
export const safe_h = (v: unknown, fallback: HorizontalAlignment = 'left'): HorizontalAlignment =>
  one_of(v, ['left', 'center', 'right'] as const, fallback);
export const safe_v = (v: unknown): VerticalAlignment => one_of(v, ['top', 'middle', 'bottom'] as const, 'middle');
export const safe_density = (v: unknown, fallback: Density = 'normal'): Density =>
  one_of(v, ['compact', 'normal', 'confort'] as const, fallback);

/** Escaped text whose line breaks become <br>. */
const lines_html = (text: unknown) => escape_html(text).replace(/\r?\n/g, '<br>');

function style_sheet(orientation: Orientation): string {
  const m = page_metrics(orientation);
  const cols = orientation === 'landscape' ? 3 : 2;
  return `@page{size:A4 ${orientation};margin:${m.margeCssMm}mm}
*{box-sizing:border-box}
body{font-family:Inter,Arial,sans-serif;color:${C.text};background:#fff;margin:0;print-color-adjust:exact;-webkit-print-color-adjust:exact}
.band{height:5px;background:linear-gradient(90deg,${C.navy} 0%,${C.navy} 74%,${C.amber} 74%,${C.amber} 100%);margin-bottom:10px}
.vur{display:grid;grid-template-columns:1fr auto 1fr;gap:14px;align-items:center;border-bottom:2px solid ${C.navy};padding-bottom:12px;margin-bottom:16px}
.org{font-weight:800;color:${C.navy};font-size:15px}
.logo{max-height:54px;max-width:110px;object-fit:contain}
.org,.meta{overflow-wrap:anywhere}
.meta{text-align:right;font-size:11.5px;color:${C.headerRight};white-space:pre-line}
h1{text-align:center;font-size:16px;text-transform:uppercase;color:${C.navy};margin:0 0 12px}
.fgrid-doc{display:grid;grid-template-columns:repeat(${cols},1fr);gap:8px 10px;margin-bottom:12px}
.fbox{border:0.75pt solid ${C.frame};border-radius:5px;padding:6px 9px;background:${C.boxFill};break-inside:avoid;page-break-inside:avoid}
.fbox.full{grid-column:1/-1}
.fbox.amt{background:${C.amountFill}}
.flbl{font-size:9.5px;font-weight:700;color:${C.label};text-transform:uppercase}
.fval{font-size:12px;font-weight:600;color:${C.text};margin-top:2px;white-space:pre-line;overflow-wrap:anywhere}
.fbox.amt .fval{font-weight:800;color:${C.navy};text-align:right}
table.doc{width:100%;border-collapse:collapse;border:1pt solid ${C.outerLine};font-size:${orientation === 'landscape' ? 11 : 12}px;table-layout:auto}
table.doc thead{display:table-header-group}
table.doc tr{break-inside:avoid;page-break-inside:avoid}
table.doc th{background:${C.navy};color:${C.white};border:0.75pt solid #93A8D8}
table.doc td{border:0.75pt solid ${C.innerLine};overflow-wrap:anywhere;white-space:pre-line}
table.doc tbody tr:nth-child(even):not(.tot) td{background:${C.boxFill}}
table.doc tr.tot td{background:${C.totalsFill};font-weight:700}
.sec-box{margin-bottom:10px;break-inside:avoid;page-break-inside:avoid}
.sec-box.simple,.sec-box.juridique{border:0.75pt solid ${C.frame};border-radius:6px;padding:8px 10px;background:${C.boxFill}}
.sec-box.juridique{border-color:${C.amber};background:${C.legalFill}}
.sec-box h3{font-size:12.5px;color:${C.navy};margin:0 0 4px}
.sec-box p,.sec-box li{font-size:11.5px;line-height:1.45}
.sec-box table.doc td,.sec-box table.doc th{padding:6px 7px}
.somme-box{margin:10px 0;padding:8px 10px;border:0.75pt solid ${C.navy};border-radius:5px;background:${C.amountFill};font-size:11.5px}
.sign{margin-top:20px;margin-left:auto;width:270px;text-align:center;font-size:12px;break-inside:avoid;page-break-inside:avoid}
.sign .fn{font-weight:700;margin-top:4px}
.sign .imgs{display:flex;justify-content:center;gap:12px;margin:8px 0}
.sign .sig{max-height:66px;max-width:130px;object-fit:contain}
.sign .stamp{max-height:76px;max-width:76px;object-fit:contain}
.sign .imp{font-size:10px;color:${C.outerLine};font-style:italic}
.sign .ph{font-size:11px;color:${C.outerLine};margin:26px 0 34px}
.sign .nm{font-weight:800;color:${C.navy};margin-top:6px}
.ftr{margin-top:18px;border-top:1px solid ${C.frame};padding-top:8px;font-size:10.5px;color:${C.footer};text-align:right}`;
}

function boxes_html(pairs: readonly RecordSheetPair[]): string {
  const boxes = pairs.map((p) => {
    const cls = ['fbox', p.pleineLargeur ? 'full' : '', p.estMontant && !p.pleineLargeur ? 'amt' : ''].filter(Boolean).join(' ');
    return `<div class="${cls}"><div class="flbl">${escape_html(p.libelle)}</div><div class="fval">${escape_html(p.valeur)}</div></div>`;
  });
  return `<div class="fgrid-doc">${boxes.join('')}</div>`;
}

function cell_style(a: CellAlignment | undefined, column_h: HorizontalAlignment, density: Density): string {
  const h = safe_h(a?.h, column_h);
  const v = safe_v(a?.v);
  const pad = DENSITY_PADDING[safe_density(a?.pad, density)].css;
  return `text-align:${h};vertical-align:${v};padding:${pad}`;
}

function table_html(o: DocumentOptions): string {
  const density = safe_density(o.densiteTableau);
  const column_h = (c: number) => safe_h(o.alignements?.[c]);
  const head = o.entetes
    .map((h, c) => `<th style="${cell_style(o.alignementsEntetes?.[c], column_h(c), density)}">${escape_html(h)}</th>`)
    .join('');
  const body = o.lignes
    .map(
      (row, r) =>
        `<tr>${o.entetes
          .map((_, c) => `<td style="${cell_style(o.alignementsCellules?.[r]?.[c], column_h(c), density)}">${escape_html(row[c])}</td>`)
          .join('')}</tr>`,
    )
    .join('');
  const totals =
    o.ligneTotaux && o.ligneTotaux.length > 0
      ? `<tr class="tot">${o.entetes
          .map((_, c) => `<td style="${cell_style({ h: column_h(c) }, column_h(c), density)}"><strong>${escape_html(o.ligneTotaux![c])}</strong></td>`)
          .join('')}</tr>`
      : '';
  return `<table class="doc"><thead><tr>${head}</tr></thead><tbody>${body}${totals}</tbody></table>`;
}

function section_html(s: DocumentSection): string {
  const frame = s.encadre === 'simple' || s.encadre === 'juridique' ? ` ${s.encadre}` : '';
  const parts = [`<h3>${escape_html(s.titre)}</h3>`];
  for (const p of s.paragraphes ?? []) parts.push(`<p>${escape_html(p)}</p>`);
  if (s.points && s.points.length > 0) parts.push(`<ul>${s.points.map((p) => `<li>${escape_html(p)}</li>`).join('')}</ul>`);
  if (s.tableau && s.tableau.entetes.length > 0) {
    const t = s.tableau;
    parts.push(
      `<table class="doc"><thead><tr>${t.entetes.map((h) => `<th>${escape_html(h)}</th>`).join('')}</tr></thead><tbody>${t.lignes
        .map((row) => `<tr>${t.entetes.map((_, c) => `<td>${escape_html(row[c])}</td>`).join('')}</tr>`)
        .join('')}</tbody></table>`,
    );
  }
  return `<div class="sec-box${frame}">${parts.join('')}</div>`;
}

function signature_html(o: DocumentOptions): string {
  const s = o.structure;
  const images = printable_images(s);
  const parts = [
    `<div>Fait à ${escape_html(signature_city(s))}, le ${escape_html(o.dateDocument)}</div>`,
    `<div class="fn">${escape_html(signature_function(s))}</div>`,
  ];
  if (images.signature || images.cachet) {
    const imgs = [
      images.signature ? `<img class="sig" src="${escape_html(images.signature)}" alt="Signature">` : '',
      images.cachet ? `<img class="stamp" src="${escape_html(images.cachet)}" alt="Cachet">` : '',
    ].join('');
    parts.push(`<div class="imgs">${imgs}</div>`, `<div class="imp">${SIGNATURE_IMPORTED}</div>`);
  } else {
    parts.push(`<div class="ph">${SIGNATURE_PLACEHOLDER}</div>`);
  }
  const name = signature_name_line(s);
  if (name) parts.push(`<div class="nm">${escape_html(name)}</div>`);
  return `<div class="sign">${parts.join('')}</div>`;
}

export function build_print_html(options: DocumentOptions): string {
  const o = bounded_document(options);
  const orientation = safe_orientation(o.orientation ?? 'portrait');
  const s = o.structure;
  const images = printable_images(s);
  const meta = [s.mentionsDroite ? lines_html(s.mentionsDroite) : '', o.reference ? `Réf. : ${escape_html(o.reference)}` : '', `Date : ${escape_html(o.dateDocument)}`]
    .filter(Boolean)
    .join('<br>');
  const body = [
    '<div class="band"></div>',
    `<div class="vur"><div class="org">${escape_html(s.nomOrganisme)}</div><div>${
      images.logo ? `<img class="logo" src="${escape_html(images.logo)}" alt="Logo">` : ''
    }</div><div class="meta">${meta}</div></div>`,
    `<h1>${escape_html(o.titre)}</h1>`,
    o.pairesFiche && o.pairesFiche.length > 0 ? boxes_html(o.pairesFiche) : '',
    o.entetes.length > 0 ? table_html(o) : '',
    ...(o.sections ?? []).map(section_html),
    o.mentionSommeEnLettres
      ? `<div class="somme-box"><strong>${AMOUNT_SENTENCE}</strong> ${escape_html(o.mentionSommeEnLettres)}.</div>`
      : '',
    o.signable ? signature_html(o) : '',
    `<div class="ftr">${a4_label(orientation)} · Page 1 sur 1</div>`,
  ].join('\n');
  return `<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>${escape_html(o.titre)}</title>
<style>${style_sheet(orientation)}</style>
</head>
<body>
${body}
</body>
</html>`;
}
