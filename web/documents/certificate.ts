// Training titles issued by the publisher, not by the organisation: the module certificate and
// the final diploma, as a PDF definition and as a printable HTML page.
import { print_document, save_file } from '../bridge/files';
import { APP_CONFIG, CERTIFICATE_ISSUER, type CertificateIssuer } from '../storage/app_config';
import type { Orientation } from './document_prefs';
import { pdf_text, type PdfDefinition } from './pdf_builder';
import { render_pdf_base64 } from './pdf_engine';
import { escape_html, safe_orientation } from './print_html';

export const CERTIFICATE_PASS_MARK = 14;

export type CertificateKind = 'certificat' | 'diplome';

export interface CertificateOptions {
  typeTitre: CertificateKind;
  orientation?: Orientation;
  apprenant: string;
  moduleNom?: string;
  note?: number;
  reference: string;
  dateReussite: string;
  dateDelivrance: string;
  ouvrirExterne?: boolean;
}

export const DIPLOMA_TITLE = 'DIPLÔME OFFICIEL TALVEK DE FIN DE FORMATION';
export const CERTIFICATE_TITLE = 'CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE';

export const certificate_title = (kind: CertificateKind) => (kind === 'diplome' ? DIPLOMA_TITLE : CERTIFICATE_TITLE);

export const certificate_file_name = (o: Pick<CertificateOptions, 'typeTitre' | 'reference'>) =>
  `${o.typeTitre === 'diplome' ? 'Diplome' : 'Certificat'}-TALVEK-${o.reference}.pdf`;

export class CertificateMarkError extends Error {}

/**
 * The mark a certificate may print. A title is never issued for a missing, non-numeric or
 * failing mark: printing one as 0, or inventing one, would certify what was not obtained.
 */
export function certificate_mark(o: CertificateOptions): number | null {
  if (o.typeTitre === 'diplome') return null;
  const note = o.note;
  if (typeof note !== 'number' || !Number.isFinite(note)) {
    throw new CertificateMarkError('Certificat impossible : aucune note vérifiée pour ce module.');
  }
  if (note < CERTIFICATE_PASS_MARK || note > 20) {
    throw new CertificateMarkError(`Certificat impossible : la note vérifiée doit atteindre ${CERTIFICATE_PASS_MARK}/20.`);
  }
  return note;
}

const app_with_version = () => `${APP_CONFIG.nom} (v${APP_CONFIG.version})`;

export type AwardTextVariant = 'pdf' | 'impression' | 'apercu';

/** The award sentence; the preview and the printed page word it a little differently from the PDF. */
export function award_text(o: CertificateOptions, variant: AwardTextVariant, issuer: CertificateIssuer = CERTIFICATE_ISSUER): string {
  const app = APP_CONFIG.nom;
  if (o.typeTitre === 'diplome') {
    if (variant === 'apercu') {
      return `${issuer.nom} certifie que ${o.apprenant} a réussi l'intégralité des 5 modules de formation officielle à l'utilisation de ${app}.`;
    }
    return `${issuer.nom} certifie que ${o.apprenant} a complété et réussi avec succès l'ensemble des 5 modules de la formation officielle à l'utilisation de l'application métier ${app} (v${APP_CONFIG.version}).`;
  }
  const note = certificate_mark(o);
  const module = o.moduleNom ?? '';
  if (variant === 'apercu') {
    return `${issuer.nom} certifie que ${o.apprenant} a réussi le module « ${module} » de ${app} avec la note vérifiée de ${note}/20.`;
  }
  const seuil = variant === 'pdf' ? ` (seuil requis : ${CERTIFICATE_PASS_MARK}/20)` : '';
  return `${issuer.nom} certifie que ${o.apprenant} a réussi avec succès le module « ${module} » de la formation officielle à l'utilisation de ${app}, avec la note vérifiée de ${note}/20${seuil}.`;
}

const NAVY = '#1D3F91';
const AMBER = '#E8A808';
const INK = '#111318';

export const usable_width = (orientation: Orientation) => (orientation === 'landscape' ? 770 : 523);

type Node = PdfDefinition;

function details_table(o: CertificateOptions): Node {
  const parcours =
    o.typeTitre === 'diplome'
      ? ['Parcours validé', 'Intégralité des 5 modules métier']
      : ['Module validé', `${o.moduleNom ?? ''} — Note ${certificate_mark(o)}/20`];
  const ligne = ([libelle, valeur]: string[]) => [{ text: libelle, bold: true, fillColor: '#F8FAFC' }, { text: pdf_text(valeur) }];
  return {
    table: {
      widths: ['*', '*'],
      body: [
        ligne(['Application métier', app_with_version()]),
        ligne(parcours),
        ligne(['Date de réussite / Date de délivrance', `${o.dateReussite} / ${o.dateDelivrance}`]),
      ],
    },
    layout: {
      hLineWidth: () => 0.75,
      vLineWidth: () => 0.75,
      hLineColor: () => '#94A3B8',
      vLineColor: () => '#94A3B8',
      paddingLeft: () => 8,
      paddingRight: () => 8,
      paddingTop: () => 6,
      paddingBottom: () => 6,
    },
  };
}

function signature_block(o: CertificateOptions, issuer: CertificateIssuer): Node {
  return {
    width: 270,
    alignment: 'center',
    stack: [
      { text: `Fait à ${issuer.villeEmission}, le ${o.dateDelivrance}`, fontSize: 9, color: '#475569', margin: [0, 0, 0, 4] },
      { text: `POUR ${issuer.nom}`, fontSize: 8.5, bold: true, color: NAVY },
      { text: issuer.signataireTitre, fontSize: 12, bold: true, color: INK, margin: [0, 2, 0, 8] },
      {
        columns: [
          { width: '*', text: '' },
          { width: 118, image: issuer.signaturePng, fit: [118, 76] },
          { width: 94, image: issuer.cachetPng, fit: [94, 94] },
          { width: '*', text: '' },
        ],
        columnGap: 10,
        margin: [0, 0, 0, 8],
      },
      { canvas: [{ type: 'line', x1: 20, y1: 0, x2: 250, y2: 0, lineWidth: 1.2, lineColor: AMBER }], margin: [0, 0, 0, 6] },
      { text: issuer.signataireNom, fontSize: 11.5, bold: true, color: NAVY },
    ],
  };
}

/**
 * The PDF definition. In landscape the details table and the signature sit side by side: one
 * under the other they need more height than a landscape A4 page has.
 */
export function build_certificate_definition(o: CertificateOptions, issuer: CertificateIssuer = CERTIFICATE_ISSUER): Node {
  const orientation = safe_orientation(o.orientation);
  const paysage = orientation === 'landscape';
  const w = usable_width(orientation);
  const bleu = Math.round(w * 0.74);
  const titre = certificate_title(o.typeTitre);
  const signature = { ...signature_block(o, issuer), unbreakable: true };
  const fin: Node[] = paysage
    ? [{ columns: [{ width: '*', ...details_table(o), margin: [20, 0, 0, 0] }, signature], columnGap: 24, unbreakable: true }]
    : [{ ...details_table(o), margin: [20, 0, 20, 20] }, { columns: [{ width: '*', text: '' }, signature], unbreakable: true }];
  return {
    pageSize: 'A4',
    pageOrientation: orientation,
    pageMargins: [36, 32, 36, 40],
    info: { title: titre, author: issuer.nom },
    defaultStyle: { font: 'Roboto', fontSize: 10, color: INK },
    footer: (page: number, pages: number) => ({
      margin: [36, 8, 36, 14],
      fontSize: 7.5,
      color: '#5A6070',
      columns: [
        { text: `${issuer.nom} — ${issuer.slogan} · ${issuer.telephoneSupport}` },
        { text: `Réf. ${o.reference} · Page ${page} sur ${pages}`, alignment: 'right', width: 'auto' },
      ],
    }),
    content: [
      {
        canvas: [
          { type: 'rect', x: 0, y: 0, w: bleu, h: 8, color: NAVY },
          { type: 'rect', x: bleu, y: 0, w: w - bleu, h: 8, color: AMBER },
        ],
        margin: [0, 0, 0, 14],
      },
      {
        columns: [
          {
            width: '*',
            stack: [
              { text: issuer.nom, fontSize: 16, bold: true, color: NAVY },
              { text: issuer.slogan, fontSize: 8.5, italics: true, color: '#475569' },
              { text: `WhatsApp officiel : ${issuer.telephoneSupport}`, fontSize: 8.5, color: '#334155', margin: [0, 3, 0, 0] },
            ],
          },
          { width: 130, image: issuer.logoPng, fit: [120, 60], alignment: 'center' },
          {
            width: '*',
            alignment: 'right',
            stack: [
              { text: `Réf. : ${o.reference}`, fontSize: 9, bold: true },
              { text: `Réussite : ${o.dateReussite}`, fontSize: 8.5, color: '#334155' },
              { text: `Délivré le : ${o.dateDelivrance}`, fontSize: 8.5, color: '#334155' },
            ],
          },
        ],
        margin: [0, 0, 0, 12],
      },
      {
        canvas: [
          { type: 'line', x1: 0, y1: 0, x2: w, y2: 0, lineWidth: 1.8, lineColor: NAVY },
          { type: 'line', x1: 0, y1: 3, x2: w, y2: 3, lineWidth: 0.9, lineColor: AMBER },
        ],
        margin: [0, 0, 0, 20],
      },
      { text: titre, alignment: 'center', fontSize: 17, bold: true, color: NAVY, margin: [0, 0, 0, 10] },
      { text: 'Décerné à', alignment: 'center', fontSize: 11, color: '#5A6070', margin: [0, 0, 0, 4] },
      { text: pdf_text(o.apprenant), alignment: 'center', fontSize: 20, bold: true, color: INK, margin: [0, 0, 0, 14] },
      { text: pdf_text(award_text(o, 'pdf', issuer)), alignment: 'center', fontSize: 11.5, lineHeight: 1.5, margin: [20, 0, 20, 18] },
      ...fin,
    ],
  };
}

/** The printed page: the same title as the PDF, laid out for the web view's print dialog. */
export function build_certificate_html(o: CertificateOptions, issuer: CertificateIssuer = CERTIFICATE_ISSUER): string {
  const e = escape_html;
  const titre = certificate_title(o.typeTitre);
  const orientation = safe_orientation(o.orientation);
  return `<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>${e(titre)}</title>
<style>
@page { size: A4 ${orientation}; margin: 12mm; }
* { box-sizing: border-box; }
body { margin: 0; font-family: Inter,Arial,sans-serif; color: ${INK}; background: #fff; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.bande { height: 6px; background: linear-gradient(90deg, ${NAVY} 0 74%, ${AMBER} 74% 100%); margin-bottom: 12px; }
.entete { display: grid; grid-template-columns: 1fr auto 1fr; gap: 14px; border-bottom: 2px solid ${NAVY}; padding-bottom: 10px; margin-bottom: 18px; align-items: center; }
.emetteur { color: ${NAVY}; font-size: 16px; font-weight: 700; }
.devise { font-size: 11px; font-style: italic; color: #475569; }
.contact { font-size: 11px; }
.logo { height: 52px; }
.meta { text-align: right; font-size: 11.5px; }
.titre { text-align: center; color: ${NAVY}; font-size: 18px; font-weight: 700; margin: 12px 0 8px; }
.nom { text-align: center; font-size: 20px; font-weight: 800; }
.texte { text-align: center; font-size: 13px; line-height: 1.55; max-width: 620px; margin: 0 auto 22px; }
.signature { margin-left: auto; width: 300px; text-align: center; border: 1px solid #CBD5E1; border-radius: 8px; padding: 10px; }
.fait { font-size: 11px; color: #475569; }
.pour { font-size: 10.5px; font-weight: 800; color: ${NAVY}; }
.qualite { font-size: 13px; font-weight: 900; }
.images { display: flex; justify-content: center; align-items: center; gap: 12px; }
.images .sig { height: 68px; }
.images .cachet { width: 82px; height: 82px; }
.trait { height: 1.5px; width: 80%; margin: 6px auto; background: ${AMBER}; }
.signataire { font-size: 13px; font-weight: 900; color: ${NAVY}; }
</style></head>
<body>
<div class="bande"></div>
<div class="entete">
<div><div class="emetteur">${e(issuer.nom)}</div><div class="devise">${e(issuer.slogan)}</div><div class="contact">${e(issuer.telephoneSupport)}</div></div>
<div><img class="logo" src="${e(issuer.logoPng)}" alt=""></div>
<div class="meta"><div><strong>Réf. :</strong> ${e(o.reference)}</div><div>Réussite : ${e(o.dateReussite)}</div><div>Délivré le : ${e(o.dateDelivrance)}</div></div>
</div>
<div class="titre">${e(titre)}</div>
<div class="nom">${e(o.apprenant)}</div>
<div class="texte">${e(award_text(o, 'impression', issuer))}</div>
<div class="signature">
<div class="fait">Fait à ${e(issuer.villeEmission)}, le ${e(o.dateDelivrance)}</div>
<div class="pour">POUR ${e(issuer.nom)}</div>
<div class="qualite">${e(issuer.signataireTitre)}</div>
<div class="images"><img class="sig" src="${e(issuer.signaturePng)}" alt=""><img class="cachet" src="${e(issuer.cachetPng)}" alt=""></div>
<div class="trait"></div>
<div class="signataire">${e(issuer.signataireNom)}</div>
</div>
</body></html>`;
}

export interface SavedCertificate {
  ok: boolean;
  chemin?: string;
  message: string;
  definition: PdfDefinition;
}

/** Rejects when the title cannot be built; a failed save resolves with `ok` false. */
export async function save_certificate(o: CertificateOptions): Promise<SavedCertificate> {
  const definition = build_certificate_definition(o);
  const base64 = await render_pdf_base64(definition);
  const saved = await save_file(certificate_file_name(o), 'application/pdf', base64, o.ouvrirExterne !== false);
  return { ok: saved.ok, chemin: saved.chemin, message: saved.message, definition };
}

export async function print_certificate(o: CertificateOptions): Promise<{ ok: boolean; message: string; definition: PdfDefinition }> {
  const definition = build_certificate_definition(o);
  const base64 = await render_pdf_base64(definition);
  const printed = await print_document(base64, build_certificate_html(o), certificate_title(o.typeTitre), safe_orientation(o.orientation));
  return { ok: printed.ok, message: printed.message, definition };
}
