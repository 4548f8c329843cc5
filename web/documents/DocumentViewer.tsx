// The in-app A4 preview: the document drawn as a sheet in the page, with orientation, zoom, fit
// modes, full screen, pages and the print, save, share and open actions. The caller decides
// what each action does; the viewer only calls back.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { share_file } from '../bridge/files';
import { icon_image } from '../ui/icons';
import { useModalDialog } from '../ui/modal_dialog';
import { CERTIFICATE_ISSUER } from '../storage/app_config';
import { today_fr } from '../values/dates';
import { bounded_document } from './cell_bounds';
import { orientation_label, type Orientation } from './document_prefs';
import { DENSITY_PADDING, type CellAlignment, type Density, type HorizontalAlignment } from '../modules/table_alignment';
import type { DocumentOptions } from './document_options';
import {
  AMOUNT_SENTENCE,
  SIGNATURE_IMPORTED,
  SIGNATURE_PLACEHOLDER,
  a4_label,
  page_footer_text,
  printable_images,
  signature_city,
  signature_function,
  signature_name_line,
} from './document_style';
import { safe_density, safe_h, safe_v } from './print_html';
import { SHEET_SIZE, fitted_zoom, page_slice, paginate, zoom_in, zoom_label, zoom_out, type FitMode } from './viewer_layout';
import './document_viewer.css';

export interface CertificateMode {
  apprenant: string;
  corpsTexte: string;
  dateReussite: string;
}

/** The document's fields (table, date and signature optional), plus the viewer's own. */
export type DocumentViewerProps = Omit<DocumentOptions, 'entetes' | 'lignes' | 'signable' | 'dateDocument'> &
  Partial<Pick<DocumentOptions, 'entetes' | 'lignes' | 'signable' | 'dateDocument'>> & {
  typeDocument: 'fiche' | 'liste' | 'vierge';
  modeOfficielTalvek?: CertificateMode;
  genererPdfBase64?: () => Promise<{ ok: boolean; base64?: string }>;
  nomFichierPdf?: string;
  onChangerOrientation: (orientation: Orientation) => void;
  onImprimer: () => unknown;
  onTelechargerPdf: () => unknown;
  onOuvrirExterne?: () => unknown;
  onPartager?: () => unknown;
  onFermer: () => void;
  statutOperation?: string;
};

const FIT_BUTTONS: readonly [FitMode, string, string][] = [
  ['width', 'Largeur', 'Ajuster à la largeur'],
  ['page', 'Page', 'Ajuster à la page entière'],
];

function cell_style(a: CellAlignment | undefined, column_h: HorizontalAlignment, density: Density): CSSProperties {
  return {
    textAlign: safe_h(a?.h, column_h),
    verticalAlign: safe_v(a?.v),
    padding: DENSITY_PADDING[safe_density(a?.pad, density)].css,
  };
}

function Sheet(props: DocumentViewerProps & { page: number; pages: number; perPage: number; orientation: Orientation }) {
  const { structure: s, orientation, page, pages } = props;
  const entetes = props.entetes ?? [];
  const lignes = props.lignes ?? [];
  const alignements = props.alignements ?? [];
  const density = safe_density(props.densiteTableau);
  const last = page === pages - 1;
  const date = props.dateDocument || today_fr();
  const cert = props.modeOfficielTalvek;
  const issuer = CERTIFICATE_ISSUER;
  const images = printable_images(s);
  const signable = props.signable ?? true;
  const column_h = (c: number) => safe_h(alignements[c]);
  const rows = page_slice(lignes, { pages, perPage: props.perPage }, page);
  const size = SHEET_SIZE[orientation];

  const subtitle =
    props.sousTitre ||
    `Format ${orientation_label(orientation)} (${orientation === 'landscape' ? '297 × 210 mm' : '210 × 297 mm'})${
      entetes.length > 0 ? ` · ${entetes.length} colonnes` : ''
    }`;

  const header = cert ? (
    <div className="vur">
      <div>
        <div className="org" style={{ fontSize: 16 }}>{issuer.nom}</div>
        <div style={{ fontSize: 11, fontStyle: 'italic', color: '#475569' }}>{issuer.slogan}</div>
        <div style={{ fontSize: 11, color: '#334155' }}>{issuer.telephoneSupport}</div>
      </div>
      <div className="logo">
        <img src={issuer.logoPng} alt="Logo entreprise" style={{ maxHeight: 52, maxWidth: 112 }} />
      </div>
      <div className="meta">
        {props.reference && (
          <div>
            <strong>Réf. :</strong> {props.reference}
          </div>
        )}
        <div>{`Réussite : ${cert.dateReussite}`}</div>
        <div>{`Délivré le : ${date}`}</div>
      </div>
    </div>
  ) : (
    <div className="vur">
      <div>
        <div className="org">{s.nomOrganisme}</div>
        {(Array.isArray(s.niveaux) ? s.niveaux : []).map((n, i) => (
          <div key={i} className="niv">
            {n}
          </div>
        ))}
      </div>
      <div className="logo">{s.afficherLogo && images.logo && <img src={images.logo} alt="Logo entreprise" />}</div>
      <div className="meta">
        {[s.mentionsDroite, props.reference ? `Réf. : ${props.reference}` : '', `Date : ${date}`, `Format : ${a4_label(orientation)}`]
          .filter(Boolean)
          .join('\n')}
      </div>
    </div>
  );

  let signature: ReactNode = null;
  if (signable && last && cert) {
    signature = (
      <div className="sign">
        <div className="fait">{`Fait à ${issuer.villeEmission}, le ${date}`}</div>
        <div style={{ fontSize: 10.5, fontWeight: 800, color: '#1d3f91' }}>{`POUR ${issuer.nom}`}</div>
        <div style={{ fontSize: 13.5, fontWeight: 900 }}>{issuer.signataireTitre}</div>
        <div className="imgs" style={{ gap: 12 }}>
          <img src={issuer.signaturePng} alt="Signature" style={{ height: 70, maxWidth: 132, objectFit: 'contain' }} />
          <img src={issuer.cachetPng} alt="Cachet" style={{ width: 84, height: 84, objectFit: 'contain' }} />
        </div>
        <div style={{ height: 1.5, width: '80%', margin: '0 auto 6px', background: '#e8a808' }} />
        <div style={{ fontSize: 13.5, fontWeight: 900, color: '#1d3f91' }}>{issuer.signataireNom}</div>
      </div>
    );
  } else if (signable && last) {
    const name = signature_name_line(s);
    signature = (
      <div className="sign">
        <div className="fait">{`Fait à ${signature_city(s)}, le ${date}`}</div>
        <div className="fn">{signature_function(s)}</div>
        {images.signature || images.cachet ? (
          <>
            <div className="imgs">
              {images.signature && <img src={images.signature} alt="Signature" style={{ maxHeight: 60, maxWidth: 120 }} />}
              {images.cachet && <img src={images.cachet} alt="Cachet" style={{ maxHeight: 68, maxWidth: 68 }} />}
            </div>
            <div className="imp">{SIGNATURE_IMPORTED}</div>
          </>
        ) : (
          <div className="ph">{SIGNATURE_PLACEHOLDER}</div>
        )}
        {s.signataireNom?.trim() && <div className="nm">{name}</div>}
      </div>
    );
  }

  const fiche = props.typeDocument === 'fiche';
  return (
    <div
      className={`talvek-doc-sheet ${orientation}${cert ? ' certificat' : ''}`}
      style={{ width: size.width, minHeight: size.minHeight }}
      data-testid="feuille-a4"
    >
      <div>
        <div className="stripe" />
        {header}
        <div className="titre" style={{ fontSize: orientation === 'landscape' ? 16 : 15.5 }}>
          {props.titre}
        </div>
        <div className="sous">{subtitle}</div>
        {cert && (
          <div className="cert-award">
            <div className="cert-to">Décerné à</div>
            <div className="cert-name">{cert.apprenant}</div>
            <div className="cert-body">{cert.corpsTexte}</div>
          </div>
        )}
        {props.pairesFiche && props.pairesFiche.length > 0 && (
          <div className="paires">
            {props.pairesFiche.map((p, i) => (
              <div key={i} className={`paire${p.estMontant ? ' amt' : ''}${p.pleineLargeur ? ' full' : ''}`}>
                <div className="lbl">{p.libelle}</div>
                <div className="val">{p.valeur}</div>
              </div>
            ))}
          </div>
        )}
        {entetes.length > 0 && (
          <table className="t" style={{ fontSize: orientation === 'landscape' ? 11.5 : 12 }}>
            <thead>
              <tr>
                {entetes.map((h, c) => (
                  <th key={c} style={cell_style(props.alignementsEntetes?.[c], column_h(c), density)}>
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map(({ row, index }) => (
                <tr key={index}>
                  {entetes.map((_, c) => (
                    <td
                      key={c}
                      className={fiche && c % 2 === 0 ? 'lbl-col' : undefined}
                      style={cell_style(props.alignementsCellules?.[index]?.[c], column_h(c), density)}
                    >
                      {row[c] ?? ''}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
            {last && props.ligneTotaux && props.ligneTotaux.length > 0 && (
              <tfoot>
                <tr>
                  {entetes.map((_, c) => (
                    <td
                      key={c}
                      style={{ textAlign: alignements[c] ? safe_h(alignements[c]) : c === 0 ? 'left' : 'right', padding: DENSITY_PADDING[density].css }}
                    >
                      {props.ligneTotaux![c] ?? ''}
                    </td>
                  ))}
                </tr>
              </tfoot>
            )}
          </table>
        )}
        {last && props.mentionSommeEnLettres && (
          <div className="somme">
            <strong>{AMOUNT_SENTENCE}</strong> {`${props.mentionSommeEnLettres}.`}
          </div>
        )}
        {(props.sections ?? []).map((sec, i) => (
          <div key={i} className={`sec${sec.encadre === 'simple' || sec.encadre === 'juridique' ? ` ${sec.encadre}` : ''}`}>
            <h3>{sec.titre}</h3>
            {(sec.paragraphes ?? []).map((p, j) => (
              <p key={j}>{p}</p>
            ))}
            {sec.points && sec.points.length > 0 && (
              <ul>
                {sec.points.map((p, j) => (
                  <li key={j}>{p}</li>
                ))}
              </ul>
            )}
            {sec.tableau && sec.tableau.entetes.length > 0 && (
              <table className="t">
                <thead>
                  <tr>
                    {sec.tableau.entetes.map((h, j) => (
                      <th key={j}>{h}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {sec.tableau.lignes.map((r, j) => (
                    <tr key={j}>
                      {sec.tableau!.entetes.map((_, c) => (
                        <td key={c}>{r[c] ?? ''}</td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
        ))}
        {signature}
      </div>
      <div className="ftr">
        <span>{cert ? `${issuer.nom} — ${issuer.slogan}` : s.nomOrganisme}</span>
        <strong>{page_footer_text(orientation, page + 1, pages)}</strong>
      </div>
    </div>
  );
}

export function DocumentViewer(props: DocumentViewerProps) {
  const orientation: Orientation = props.orientation === 'landscape' ? 'landscape' : 'portrait';
  // The sheet shows each cell as the PDF prints it: a long value is cut the same way.
  const shown = useMemo(() => bounded_document(props), [props]);
  const [zoom, setZoom] = useState(1);
  const [mode, setMode] = useState<FitMode>('width');
  const [pleinEcran, setPleinEcran] = useState(false);
  const [page, setPage] = useState(0);
  const [frame, setFrame] = useState({ width: SHEET_SIZE.portrait.width, height: SHEET_SIZE.portrait.minHeight });
  const [message, setMessage] = useState('');
  const [menu, setMenu] = useState(false);
  const stageRef = useRef<HTMLDivElement>(null);
  const sheetRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDialogElement>(null);

  const single_page =
    (props.sections?.length ?? 0) > 0 || (props.pairesFiche?.length ?? 0) > 0 || props.modeOfficielTalvek !== undefined;
  const pagination = paginate(orientation, props.lignes?.length ?? 0, single_page);
  const current = Math.min(page, pagination.pages - 1);
  const orientation_word = orientation === 'landscape' ? 'Paysage' : 'Portrait';

  useEffect(() => {
    setPage(0);
    setMode('width');
  }, [orientation, props.titre]);

  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  const fit = useCallback(() => {
    const stage = stageRef.current;
    const sheet = sheetRef.current?.firstElementChild as HTMLElement | null | undefined;
    if (!stage || !sheet) return;
    const size = SHEET_SIZE[orientation];
    const height = Math.max(size.minHeight, sheet.offsetHeight);
    const next = fitted_zoom(mode, zoomRef.current, { width: stage.clientWidth, height: stage.clientHeight }, { width: size.width, height });
    const width_px = Math.ceil(size.width * next);
    const height_px = Math.ceil(height * next);
    if (next !== zoomRef.current) setZoom(next);
    setFrame((f) => (f.width === width_px && f.height === height_px ? f : { width: width_px, height: height_px }));
  }, [mode, orientation]);

  useLayoutEffect(() => {
    const id = requestAnimationFrame(fit);
    return () => cancelAnimationFrame(id);
  });

  useEffect(() => {
    window.addEventListener('resize', fit);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== 'undefined' && stageRef.current) {
      observer = new ResizeObserver(() => fit());
      observer.observe(stageRef.current);
    }
    return () => {
      window.removeEventListener('resize', fit);
      observer?.disconnect();
    };
  }, [fit]);

  // Escape and the shell's back chain close the menu first, then the viewer.
  const back = useRef<() => void>(() => undefined);
  back.current = () => {
    if (menu) setMenu(false);
    else props.onFermer();
  };
  useModalDialog(dialogRef, () => back.current());
  useEffect(() => {
    const on_back = (e: Event) => {
      e.preventDefault();
      (window as unknown as { __talvekBackHandled?: boolean }).__talvekBackHandled = true;
      back.current();
    };
    window.addEventListener('talvek-back-viewer', on_back);
    return () => {
      window.removeEventListener('talvek-back-viewer', on_back);
    };
  }, []);

  const run = async (waiting: string, action: () => unknown) => {
    setMenu(false);
    setMessage(waiting);
    try {
      await action();
      setMessage('');
    } catch {
      // The waiting message stays on the status line until the next action.
    }
  };

  const share = async () => {
    setMenu(false);
    if (props.onPartager) {
      props.onPartager();
      return;
    }
    setMessage('Préparation du partage PDF…');
    try {
      const pdf = await props.genererPdfBase64!();
      if (pdf.ok && pdf.base64) {
        const shared = await share_file(props.nomFichierPdf || `document-talvek-${orientation}.pdf`, 'application/pdf', pdf.base64, props.titre);
        setMessage(shared.message);
      } else {
        setMessage('');
        await props.onTelechargerPdf();
      }
    } catch {
      setMessage('Partage PDF impossible.');
    }
  };

  const status = message || props.statutOperation || '';
  const manual = (z: number) => {
    setMode('manual');
    setZoom(z);
  };

  return (
    <dialog ref={dialogRef} className="talvek-doc-viewer-bg" role="dialog" aria-modal="true" aria-label={`Visualiseur PDF A4 : ${props.titre}`}>
      <div className={`talvek-doc-viewer-box${pleinEcran ? ' is-fs' : ''}`}>
        <div className="talvek-doc-v-vur">
          <button type="button" className="talvek-doc-v-back" aria-label="Retour à l'écran précédent" onClick={props.onFermer}>
            {icon_image('chevron-gauche', 18)} Retour
          </button>
          <span className="talvek-doc-v-title">{props.titre}</span>
          <button type="button" className="talvek-btn talvek-btn-compact" aria-label="Fermer le visualiseur documentaire" onClick={props.onFermer}>
            Fermer
          </button>
        </div>
        <div className="talvek-doc-v-zoombar">
          <div className="talvek-doc-v-grp" role="radiogroup" aria-label="Orientation A4">
            {(['portrait', 'landscape'] as const).map((o) => (
              <button
                key={o}
                type="button"
                role="radio"
                aria-checked={orientation === o}
                className="talvek-btn talvek-btn-compact talvek-doc-v-btn"
                onClick={() => props.onChangerOrientation(o)}
              >
                {o === 'portrait' ? 'Portrait' : 'Paysage'}
              </button>
            ))}
          </div>
          <div className="talvek-doc-v-grp">
            <button type="button" className="talvek-btn talvek-btn-compact" aria-label="Zoom arrière" onClick={() => manual(zoom_out(zoom))}>
              −
            </button>
            <span className="talvek-doc-v-pct">{zoom_label(zoom)}</span>
            <button type="button" className="talvek-btn talvek-btn-compact" aria-label="Zoom avant" onClick={() => manual(zoom_in(zoom))}>
              +
            </button>
            {FIT_BUTTONS.map(([m, label, hint]) => (
              <button
                key={m}
                type="button"
                className="talvek-btn talvek-btn-compact talvek-doc-v-btn"
                title={hint}
                aria-pressed={mode === m}
                onClick={() => setMode(m)}
              >
                {label}
              </button>
            ))}
            <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => setPleinEcran((f) => !f)}>
              {pleinEcran ? 'Réduire' : 'Plein écran'}
            </button>
          </div>
          <div className="talvek-doc-v-grp">
            <button type="button" className="talvek-btn talvek-btn-compact" disabled={current <= 0} onClick={() => setPage(current - 1)}>
              Préc.
            </button>
            <span className="talvek-doc-v-page">{`Page ${current + 1} sur ${pagination.pages}`}</span>
            <button
              type="button"
              className="talvek-btn talvek-btn-compact"
              disabled={current >= pagination.pages - 1}
              onClick={() => setPage(current + 1)}
            >
              Suiv.
            </button>
          </div>
        </div>
        {/* Focusable, so that the page scrolls with the keyboard's arrows. */}
        <div className="talvek-doc-v-stage" ref={stageRef} tabIndex={0} role="region" aria-label="Aperçu de la feuille A4">
          <div className="talvek-doc-v-holder" ref={sheetRef} style={{ width: frame.width, height: frame.height }}>
            <div style={{ transform: `scale(${zoom})`, transformOrigin: 'top left', width: SHEET_SIZE[orientation].width }}>
              <Sheet {...shown} orientation={orientation} page={current} pages={pagination.pages} perPage={pagination.perPage} />
            </div>
          </div>
        </div>
        <div className="talvek-doc-v-ftr">
          {status && (
            <span className="talvek-doc-v-status" role="status" aria-live="polite">
              {status}
            </span>
          )}
          <div className="talvek-doc-v-actions">
            <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => void run(`Préparation de l'impression A4 ${orientation_word}…`, props.onImprimer)}>
              Imprimer
            </button>
            <button
              type="button"
              className="talvek-btn talvek-btn-compact primaire"
              onClick={() => void run(`Enregistrement du PDF A4 ${orientation_word}…`, props.onTelechargerPdf)}
            >
              Enregistrer PDF
            </button>
            {(props.onPartager || props.genererPdfBase64) && (
              <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => void share()}>
                Partager
              </button>
            )}
            {props.onOuvrirExterne && (
              <span className="talvek-doc-v-more">
                <button
                  type="button"
                  className="talvek-btn talvek-btn-compact"
                  aria-label="Autres options PDF"
                  aria-expanded={menu}
                  onClick={() => setMenu((m) => !m)}
                >
                  ⋯
                </button>
                {menu && (
                  <div className="talvek-doc-v-menu" role="menu">
                    <button
                      type="button"
                      role="menuitem"
                      className="talvek-menu-item"
                      onClick={() => {
                        setMenu(false);
                        void props.onOuvrirExterne?.();
                      }}
                    >
                      Ouvrir dans lecteur externe
                    </button>
                  </div>
                )}
              </span>
            )}
          </div>
        </div>
      </div>
    </dialog>
  );
}
