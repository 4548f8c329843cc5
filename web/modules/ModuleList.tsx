// The list sub-view's body: the desktop table, the compact phone table and its row action sheet.
import { memo, useMemo, useRef, type ReactNode } from 'react';
import { SPACER_CLASS, useRowWindow } from './use_row_window';
import { format_amount } from '../values/amounts';
import { value_text } from '../storage/value_text';
import type { ModuleRecord } from '../storage/db';
import {
  DENSITY_PADDING,
  effective_alignment,
  HEADER_ROW_ID,
  type CellAlignment,
  type TableAlignmentPrefs,
} from './table_alignment';
import { useTableAlignment } from './alignment_store';
import type { FieldDefinition, ModuleDefinition, SortDirection } from '../catalogue/catalogue_model';
import { phone_columns, phone_list_totals, record_label, short_status_label, status_colour } from './compact_list';
import { format_field_value, is_amount_field } from './field_presentation';
import { CELL_CHARS, cut_text } from './long_value';
import { icon_image } from '../ui/icons';
import { useModalDialog } from '../ui/modal_dialog';
import { ScrollRegion } from '../ui/ScrollRegion';
import { waiting_badge, waiting_badge_short, waiting_of } from './waiting_word';

/** On a member's phone: what of hers on this record waits on the owner's decision. */
function WaitingBadge({ ligne, court = false }: { ligne: ModuleRecord; court?: boolean }) {
  const attente = waiting_of(ligne);
  if (!attente) return null;
  return (
    <span className="talvek-badge orange talvek-attente-patron" data-testid="attente-patron" data-attente={attente} title={court ? waiting_badge(attente) : undefined}>
      {court ? (
        // A phone's column has room for the short word; a screen reader reads the whole.
        <>
          <span aria-hidden="true">{waiting_badge_short(attente)}</span>
          <span className="talvek-visually-hidden">{waiting_badge(attente)}</span>
        </>
      ) : (
        waiting_badge(attente)
      )}
    </span>
  );
}

export interface ListTableProps {
  module: ModuleDefinition;
  lignes: ModuleRecord[];
  devise: string;
  selection: string[];
  toutCoche: boolean;
  triColonne: string | null;
  triSens: SortDirection;
  peutEcrire: boolean;
  onToggleAll: () => void;
  onToggle: (id: string) => void;
  onSort: (cle: string) => void;
  onOpen: (record: ModuleRecord) => void;
  onEdit: (record: ModuleRecord) => void;
}

// A cell, a badge's title or a label draws a cut of a value that may hold megabytes.
const text_of = (valeur: unknown) => cut_text(value_text(valeur), CELL_CHARS);
const V_ALIGN: Record<string, 'top' | 'middle' | 'bottom'> = { top: 'top', middle: 'middle', bottom: 'bottom' };

function cell_style(a: Required<CellAlignment>) {
  return { textAlign: a.h, verticalAlign: V_ALIGN[a.v], padding: DENSITY_PADDING[a.pad].css } as const;
}

function StatusBadge({ valeur, mobile = false }: { valeur: unknown; mobile?: boolean }) {
  const couleur = status_colour(valeur);
  const classes = `talvek-badge${mobile ? ' talvek-badge-mob' : ''}${couleur ? ` ${couleur}` : ''}`;
  return mobile ? (
    <span className={classes} title={text_of(valeur)}>
      {short_status_label(valeur)}
    </span>
  ) : (
    <span className={classes} style={{ whiteSpace: 'normal' }}>
      {text_of(valeur)}
    </span>
  );
}

export { StatusBadge };

function SelectAllCell({ coche, onToggle }: { coche: boolean; onToggle: () => void }) {
  return (
    <th className="talvek-col-chk">
      <input type="checkbox" className="talvek-checkbox" aria-label="Tout sélectionner" checked={coche} onChange={onToggle} />
    </th>
  );
}

interface RowActions {
  onToggle: (id: string) => void;
  onOpen: (record: ModuleRecord) => void;
  onEdit: (record: ModuleRecord) => void;
}

interface DesktopRowProps {
  ligne: ModuleRecord;
  colonnes: readonly string[];
  champs: ReadonlyMap<string, FieldDefinition>;
  prefs: TableAlignmentPrefs;
  devise: string;
  coche: boolean;
  peutEcrire: boolean;
  actions: { current: RowActions };
}

function cell_text(champ: FieldDefinition | undefined, cle: string, v: unknown, devise: string) {
  if (champ && is_amount_field(cle, champ.type)) return format_amount(v ?? 0, devise);
  const t = cut_text(format_field_value(champ ?? { cle, type: 'texte' }, v, devise), CELL_CHARS);
  return t === '—' ? '' : t;
}

// Rows only re-render when their record or tick changes: a new sort or search just moves them.
const DesktopRow = memo(function DesktopRow({ ligne, colonnes, champs, prefs, devise, coche, peutEcrire, actions }: DesktopRowProps) {
  const premier = text_of(ligne[colonnes[0]]) || ligne.id;
  return (
    <tr data-record-id={ligne.id}>
      <td className="talvek-col-chk">
        <input
          type="checkbox"
          className="talvek-checkbox"
          aria-label={`Sélectionner ${premier}`}
          checked={coche}
          onChange={() => actions.current.onToggle(ligne.id)}
        />
      </td>
      {colonnes.map((cle, i) => {
        const champ = champs.get(cle);
        const a = effective_alignment(prefs, ligne.id, cle, champ?.type ?? 'texte');
        return (
          <td
            key={cle}
            data-cell-key={`${ligne.id}::${cle}`}
            data-align-h={a.h}
            data-align-v={a.v}
            data-align-pad={a.pad}
            style={cell_style(a)}
          >
            {i === 0 && ligne.est_exemple === true && <span className="talvek-badge gris">EXEMPLE</span>}
            {i === 0 && ligne.est_exemple === true && ' '}
            {champ?.type === 'statut' ? <StatusBadge valeur={ligne[cle]} /> : cell_text(champ, cle, ligne[cle], devise)}
            {i === 0 && <WaitingBadge ligne={ligne} />}
          </td>
        );
      })}
      <td className="talvek-col-act">
        <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => actions.current.onOpen(ligne)}>
          Ouvrir
        </button>
        {peutEcrire && (
          <button
            type="button"
            className="talvek-btn talvek-btn-compact"
            aria-label="Modifier"
            title="Modifier"
            onClick={() => actions.current.onEdit(ligne)}
          >
            {icon_image('crayon', 18)}
          </button>
        )}
      </td>
    </tr>
  );
});

/** The blank row standing for rows that are not drawn. */
function SpacerRow({ hauteur, colonnes }: { hauteur: number; colonnes: number }) {
  if (hauteur <= 0) return null;
  return (
    <tr className={SPACER_CLASS} aria-hidden="true" style={{ height: hauteur }}>
      <td colSpan={colonnes} style={{ padding: 0, border: 0 }} />
    </tr>
  );
}

export function DesktopTable(props: ListTableProps) {
  const { module, lignes, devise, selection, triColonne, triSens, peutEcrire } = props;
  const colonnes = useMemo(() => module.colonnes.slice(0, 6), [module]);
  const champs = useMemo(() => new Map(module.champs.map((c) => [c.cle, c])), [module]);
  const prefs = useTableAlignment(module.id);
  const choisis = useMemo(() => new Set(selection), [selection]);
  const actions = useRef<RowActions>(props);
  actions.current = props;
  const corps = useRef<HTMLTableSectionElement>(null);
  const fenetre = useRowWindow(lignes.length, corps, 'bureau');

  return (
    <ScrollRegion className="talvek-table-wrap" nom={`Tableau — ${module.nom}`}>
      <table className="talvek-table" style={{ ['--talvek-cell-pad' as string]: DENSITY_PADDING[prefs.densiteGlobale].css }}>
        <thead>
          <tr>
            <SelectAllCell coche={props.toutCoche} onToggle={props.onToggleAll} />
            {colonnes.map((cle) => {
              const a = effective_alignment(prefs, HEADER_ROW_ID, cle, champs.get(cle)?.type ?? 'texte');
              const tri = triColonne === cle ? (triSens === 'asc' ? ' [A-Z]' : ' [Z-A]') : '';
              return (
                <th
                  key={cle}
                  scope="col"
                  data-col-key={cle}
                  title="Cliquer pour trier (double-clic pour aligner)"
                  style={{ ...cell_style(a), cursor: 'pointer' }}
                  onClick={() => props.onSort(cle)}
                >
                  {(champs.get(cle)?.libelle ?? cle) + tri}
                </th>
              );
            })}
            <th className="talvek-col-act">Actions</th>
          </tr>
        </thead>
        <tbody ref={corps}>
          <SpacerRow hauteur={fenetre.before} colonnes={colonnes.length + 2} />
          {lignes.slice(fenetre.start, fenetre.end).map((ligne) => (
            <DesktopRow
              key={ligne.id}
              ligne={ligne}
              colonnes={colonnes}
              champs={champs}
              prefs={prefs}
              devise={devise}
              coche={choisis.has(ligne.id)}
              peutEcrire={peutEcrire}
              actions={actions}
            />
          ))}
          <SpacerRow hauteur={fenetre.after} colonnes={colonnes.length + 2} />
        </tbody>
      </table>
    </ScrollRegion>
  );
}

export interface PhoneTableProps extends ListTableProps {
  menuLigne: string | null;
  onRowMenu: (id: string | null) => void;
}

export function PhoneTable(props: PhoneTableProps) {
  const { module, lignes, devise, selection, triColonne, triSens } = props;
  const colonnes = useMemo(() => phone_columns(module), [module]);
  const champs = useMemo(() => new Map(module.champs.map((c) => [c.cle, c])), [module]);
  const totaux = useMemo(() => phone_list_totals(lignes, colonnes), [lignes, colonnes]);
  const choisis = useMemo(() => new Set(selection), [selection]);
  const corps = useRef<HTMLTableSectionElement>(null);
  const fenetre = useRowWindow(lignes.length, corps, 'telephone');

  return (
    <ScrollRegion className="talvek-table-wrap-mobile" nom={`Tableau — ${module.nom}`}>
      <table className="talvek-table-mobile">
        <thead>
          <tr>
            <SelectAllCell coche={props.toutCoche} onToggle={props.onToggleAll} />
            {colonnes.map((c) => (
              <th
                key={c.cle}
                scope="col"
                style={{ textAlign: c.align, cursor: 'pointer' }}
                onClick={() => props.onSort(c.cle)}
              >
                {c.libelleCourt + (triColonne === c.cle ? (triSens === 'asc' ? ' ▲' : ' ▼') : '')}
              </th>
            ))}
            <th className="talvek-col-act" aria-label="Actions">
              ⋮
            </th>
          </tr>
        </thead>
        <tbody ref={corps}>
          <SpacerRow hauteur={fenetre.before} colonnes={colonnes.length + 2} />
          {lignes.slice(fenetre.start, fenetre.end).map((ligne) => {
            const premier = text_of(ligne[colonnes[0]?.cle]) || ligne.id;
            const libelle = record_label(module, ligne);
            return (
              <tr key={ligne.id} data-record-id={ligne.id}>
                <td className="talvek-col-chk">
                  <input
                    type="checkbox"
                    className="talvek-checkbox"
                    aria-label={`Sélectionner ${premier}`}
                    checked={choisis.has(ligne.id)}
                    onChange={() => props.onToggle(ligne.id)}
                  />
                </td>
                {colonnes.map((c, i) => {
                  let contenu;
                  if (c.type === 'statut') contenu = <StatusBadge valeur={ligne[c.cle]} mobile />;
                  else if (c.estMontant) contenu = format_amount(ligne[c.cle] ?? 0, devise);
                  else {
                    const t = cut_text(format_field_value(champs.get(c.cle) ?? { cle: c.cle, type: 'texte' }, ligne[c.cle], devise), CELL_CHARS);
                    contenu = (
                      <span className="talvek-cell-mob-txt" title={t}>
                        {t}
                      </span>
                    );
                  }
                  return (
                    <td
                      key={c.cle}
                      className={i === 0 ? 'talvek-td-ref-mob' : undefined}
                      style={{ textAlign: c.align }}
                      onClick={() => props.onOpen(ligne)}
                    >
                      {contenu}
                      {i === 0 && ligne.est_exemple === true && (
                        <span className="talvek-ex-tag" title="Exemple pré-rempli">
                          EX
                        </span>
                      )}
                      {i === 0 && <WaitingBadge ligne={ligne} court />}
                    </td>
                  );
                })}
                <td className="talvek-col-act">
                  <button
                    type="button"
                    className="talvek-row-menu-btn"
                    aria-label={`Actions pour ${libelle}`}
                    aria-expanded={props.menuLigne === ligne.id}
                    onClick={() => props.onRowMenu(props.menuLigne === ligne.id ? null : ligne.id)}
                  >
                    ⋮
                  </button>
                </td>
              </tr>
            );
          })}
          <SpacerRow hauteur={fenetre.after} colonnes={colonnes.length + 2} />
        </tbody>
        {totaux && (
          <tfoot>
            <tr>
              <td />
              {colonnes.map((c, i) => (
                <td key={c.cle} style={{ textAlign: c.align }}>
                  {i === 0 ? `Total (${lignes.length})` : c.estMontant ? format_amount(totaux[c.cle], devise) : ''}
                </td>
              ))}
              <td />
            </tr>
          </tfoot>
        )}
      </table>
    </ScrollRegion>
  );
}

export interface RowActionSheetProps {
  module: ModuleDefinition;
  record: ModuleRecord;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  onClose: () => void;
  onOpen: (record: ModuleRecord) => void;
  onEdit: (record: ModuleRecord) => void;
  onDelete: (ids: string[], libelle: string) => void;
  /** The document items, between edit and delete. */
  documentItems?: ReactNode;
}

/** The phone row's action sheet: each item closes it first. */
export function RowActionSheet({ module, record, peutEcrire, peutSupprimer, onClose, onOpen, onEdit, onDelete, documentItems }: RowActionSheetProps) {
  const libelle = record_label(module, record);
  const feuille = useRef<HTMLDialogElement>(null);
  useModalDialog(feuille, onClose);
  return (
    <dialog ref={feuille} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label={`Actions — ${libelle}`} onClick={onClose}>
      <div className="talvek-action-sheet" onClick={(e) => e.stopPropagation()}>
        <div className="talvek-drawer-bar">
          <button type="button" className="talvek-drawer-bar-btn" onClick={onClose}>
            {icon_image('chevron-gauche', 18)} Retour
          </button>
          <span className="talvek-drawer-bar-title">{libelle}</span>
          <button type="button" className="talvek-drawer-bar-btn" onClick={onClose}>
            {icon_image('fermer', 18)} Fermer
          </button>
        </div>
        <div className="talvek-action-sheet-list">
          <button type="button" className="talvek-menu-item" onClick={() => onOpen(record)}>
            {icon_image('apercu', 18)} Ouvrir la fiche détaillée
          </button>
          {peutEcrire && (
            <button
              type="button"
              className="talvek-menu-item"
              onClick={() => {
                onClose();
                onEdit(record);
              }}
            >
              {icon_image('crayon', 18)} Modifier l'enregistrement
            </button>
          )}
          {documentItems}
          {peutSupprimer && (
            <button
              type="button"
              className="talvek-menu-item destructif"
              onClick={() => {
                onClose();
                onDelete([record.id], libelle);
              }}
            >
              {icon_image('corbeille', 18)} Supprimer
            </button>
          )}
        </div>
      </div>
    </dialog>
  );
}
