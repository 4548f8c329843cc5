// Training titles issued by the publisher, not by the organisation: the module certificate and
// the final diploma, as a PDF definition and as a printable HTML page.
import { APP_CONFIG, CERTIFICATE_ISSUER, type CertificateIssuer } from '../storage/app_config';
import type { Orientation } from './document_prefs';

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

type Node = Record<string, unknown>;

function details_table(o: CertificateOptions): Node {
  const parcours =
    o.typeTitre === 'diplome'
      ? ['Parcours validé', 'Intégralité des 5 modules métier']
      : ['Module validé', `${o.moduleNom ?? ''} — Note ${certificate_mark(o)}/20`];
  const ligne = ([libelle, valeur]: string[]) => [{ text: libelle, bold: true, fillColor: '#F8FAFC' }, { text: valeur }];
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
  const orientation: Orientation = o.orientation === 'landscape' ? 'landscape' : 'portrait';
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
      { text: o.apprenant, alignment: 'center', fontSize: 20, bold: true, color: INK, margin: [0, 0, 0, 14] },
      { text: award_text(o, 'pdf', issuer), alignment: 'center', fontSize: 11.5, lineHeight: 1.5, margin: [20, 0, 20, 18] },
      ...fin,
    ],
  };
}
