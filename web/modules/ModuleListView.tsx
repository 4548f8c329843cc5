// The list sub-view: the module's title and count, its tools, its indicators, the message line,
// the search and filter bar, the selection's actions, then the table; and the phone row's menu.
import type { ReactNode } from 'react';
import type { RoleRights } from '../storage/accounts';
import { status_field, type ModuleDefinition } from '../catalogue/catalogue_model';
import { icon_image } from '../ui/icons';
import { DesktopTable, PhoneTable, RowActionSheet } from './ModuleList';
import { ALL_STATUSES, count_line, deletion_label, indicator_text } from './module_list';
import { list_body } from './module_view';
import type {
  DocumentControlsProps,
  ModuleAlignmentHooks,
  ModuleCsvHooks,
  ModuleDocumentControls,
  ModuleDocumentHooks,
} from './module_view_hooks';
import type { ModuleRecord } from '../storage/db';
import type { ModuleListState } from './use_module_list';

export interface ModuleListViewProps {
  config: ModuleDefinition;
  devise: string;
  droits: RoleRights;
  list: ModuleListState;
  /** The message line, shown above the search bar. */
  message: ReactNode;
  documentProps: DocumentControlsProps;
  controles?: ModuleDocumentControls;
  documents?: ModuleDocumentHooks;
  csv?: ModuleCsvHooks;
  alignement?: ModuleAlignmentHooks;
  onNew: () => void;
  onEdit: (record: ModuleRecord) => void;
  onDelete: (ids: string[], libelle: string) => void;
  onImported: () => void;
}

export function ModuleListView(props: ModuleListViewProps) {
  const { config, devise, droits, list, documentProps, controles: Controles } = props;
  const { lignes, visibles, liste, selection } = list;
  const statut = status_field(config);
  const tableProps = {
    module: config,
    lignes: visibles,
    devise,
    selection,
    toutCoche: list.toutCoche,
    triColonne: liste.triColonne,
    triSens: liste.triSens,
    peutEcrire: droits.peutEcrire,
    onToggleAll: list.toggle_all,
    onToggle: list.toggle,
    onSort: list.sort,
    onOpen: list.open_record_sheet,
    onEdit: props.onEdit,
  };
  let corps: ReactNode;
  switch (list_body({ chargement: list.chargement, lignes: lignes.length, visibles: visibles.length, telephone: list.telephone, modeAlignement: list.modeAlignement })) {
    case 'chargement':
      corps = <div className="talvek-card">Chargement des données locales...</div>;
      break;
    case 'vide':
      corps = (
        <div className="talvek-card">
          <p>{`Aucun élément enregistré dans ${config.nom}.`}</p>
          {droits.peutEcrire && (
            <button type="button" className="talvek-btn primaire" onClick={props.onNew}>
              {icon_image('ajouter', 18)} Créer le premier élément
            </button>
          )}
        </div>
      );
      break;
    case 'sans_resultat':
      corps = (
        <div className="talvek-card">
          <p>Aucun résultat ne correspond à votre recherche ou à vos filtres.</p>
          <button type="button" className="talvek-btn" onClick={() => list.set_liste({ recherche: '', filtreStatut: ALL_STATUSES })}>
            Effacer les filtres
          </button>
        </div>
      );
      break;
    case 'telephone':
      corps = <PhoneTable {...tableProps} menuLigne={list.menuLigne} onRowMenu={list.setMenuLigne} />;
      break;
    default:
      corps = <DesktopTable {...tableProps} />;
  }

  return (
    <>
      <div className="talvek-mod-vur">
        <div>
          <h2 className="talvek-screen-title" style={{ marginBottom: 2 }}>
            {config.nom}
          </h2>
          <div style={{ color: 'var(--talvek-text-muted)', fontSize: 13.5 }}>{count_line(visibles, droits.peutEcrire)}</div>
        </div>
        {Controles && (
          <Controles.ListTools
            {...documentProps}
            csv={props.csv}
            alignement={props.alignement}
            visibles={visibles}
            peutEcrire={droits.peutEcrire}
            telephone={list.telephone}
            ouvert={list.outils}
            onOuvert={list.setOutils}
            onImported={props.onImported}
          />
        )}
      </div>
      {list.indicateurs.length > 0 && (
        <div className="talvek-kpi-grid">
          {list.indicateurs.map(({ kpi, valeur }) => (
            <div key={kpi.libelle} className="talvek-card">
              <div className="talvek-kpi-label">{kpi.libelle}</div>
              <div className="talvek-kpi-value">{indicator_text(kpi, valeur, devise)}</div>
            </div>
          ))}
        </div>
      )}
      {props.message}
      <div className="talvek-list-bar">
        <input
          type="search"
          className="talvek-input"
          style={{ flex: '1 1 220px', width: 'auto', minWidth: 0 }}
          aria-label={`Rechercher dans ${config.nom}`}
          placeholder="Rechercher…"
          value={liste.recherche}
          onChange={(e) => list.set_liste({ recherche: e.target.value })}
        />
        {statut && (statut.options?.length ?? 0) > 0 && (
          <select
            className="talvek-select"
            style={{ flex: '0 1 260px', width: 'auto', minWidth: 0 }}
            aria-label="Filtrer par statut"
            value={liste.filtreStatut}
            onChange={(e) => list.set_liste({ filtreStatut: e.target.value })}
          >
            <option value={ALL_STATUSES}>Tous</option>
            {statut.options!.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
          </select>
        )}
        {droits.peutEcrire && (
          <button type="button" className="talvek-btn-add" aria-label={`Ajouter ${config.objetCentral}`} onClick={props.onNew}>
            +
          </button>
        )}
      </div>
      {selection.length > 0 && (droits.peutSupprimer || props.documents) && (
        <div className="talvek-card" style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
          {droits.peutSupprimer && (
            <button type="button" className="talvek-btn destructif" onClick={() => props.onDelete([...selection], deletion_label(selection.length))}>
              {icon_image('corbeille', 18)} {`Supprimer (${selection.length})`}
            </button>
          )}
          {Controles && <Controles.SelectionDocumentActions {...documentProps} n={selection.length} cibles={visibles.filter((r) => selection.includes(r.id))} />}
        </div>
      )}
      {list.modeAlignement && visibles.length > 0 && props.alignement?.render_alignment_toolbar(config.id)}
      {corps}
    </>
  );
}

/** The phone row's action sheet, while one is open. */
export function ListRowMenu({ config, droits, list, documentProps, controles: Controles, onEdit, onDelete }: ModuleListViewProps) {
  const record = list.ligneMenu;
  if (!record) return null;
  const fermer = () => list.setMenuLigne(null);
  return (
    <RowActionSheet
      module={config}
      record={record}
      peutEcrire={droits.peutEcrire}
      peutSupprimer={droits.peutSupprimer}
      onClose={fermer}
      onOpen={list.open_record_sheet}
      onEdit={onEdit}
      onDelete={onDelete}
      documentItems={Controles && <Controles.RowMenuDocumentItems {...documentProps} record={record} onCloseMenu={fermer} />}
    />
  );
}
