// The document controls of a module view: the list's tools drawer, the selection's print
// buttons, the record sheet's actions and the phone row menu's items. The module screen hands
// them to the view, which draws them with its own state.
import { useRef, useState, type ReactNode } from 'react';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import type {
  ListToolsProps,
  ModuleDocumentControls,
  ModuleDocumentHooks,
  ModuleDocumentKind,
  ModulePreviewRequest,
  RowMenuDocumentItemsProps,
  SelectionDocumentActionsProps,
  SheetDocumentActionsProps,
} from '../modules/module_view_hooks';
import { icon_image } from '../ui/icons';
import { OrientationSelector } from './OrientationSelector';
import './module_tools.css';
import { alignment_state, set_alignment_mode, useAlignmentState } from '../modules/alignment_store';
import { alignment_button_text, useAlignmentClicks, useAlignmentCount } from './AlignmentToolbar';

/** The list's title, or the selection's. */
export const list_title = (module: ModuleDefinition) => `État — ${module.nom}`;
export const selection_title = (module: ModuleDefinition, n: number) => `${module.nom} — Sélection (${n})`;

function preview_of(documents: ModuleDocumentHooks, titre: string, cibles: FieldValues[], kind: ModuleDocumentKind): ModulePreviewRequest {
  return { titre, cibles, typeDocument: kind, orientation: documents.orientation_for(kind) };
}

/** Re-renders its user after an orientation choice, which lives in local storage. */
function useOrientation(documents: ModuleDocumentHooks | undefined, kind: ModuleDocumentKind) {
  const [, setTick] = useState(0);
  const value = documents?.orientation_for(kind) ?? 'portrait';
  const choose = (o: typeof value) => {
    documents?.set_document_orientation(kind, o);
    setTick((t) => t + 1);
  };
  return [value, choose] as const;
}

export function ListTools(props: ListToolsProps) {
  const { module, documents, csv, alignement, visibles } = props;
  const { ouvert, onOuvert: setOuvert } = props;
  const [orientation, setOrientation] = useOrientation(documents, 'liste');
  const picker = useRef<HTMLInputElement>(null);
  const count = useAlignmentCount(module.id);
  const mode = useAlignmentState(module.id).mode;
  useAlignmentClicks(module.id, alignement !== undefined);
  const empty = visibles.length === 0;

  const act = (action: () => void) => () => {
    setOuvert(false);
    action();
  };
  const open_list = () => documents && props.onPreview(preview_of(documents, list_title(module), visibles, 'liste'));
  const toggle_alignment = () => {
    const first = visibles[0];
    const key = module.colonnes[0];
    const first_target =
      first && key
        ? {
            ligneId: String(first.id),
            colCle: key,
            estEntete: false,
            libelleCol: module.champs.find((c) => c.cle === key)?.libelle ?? key,
            indexLigne: 1,
          }
        : null;
    set_alignment_mode(module.id, !alignment_state(module.id).mode, first_target);
  };

  const drawer: ReactNode[] = [];
  if (csv && props.peutEcrire) {
    drawer.push(
      <span key="import">
        <button type="button" className="talvek-btn talvek-btn-compact" onClick={act(() => picker.current?.click())}>
          {icon_image('importer', 18)} Importer CSV
        </button>
        <input
          ref={picker}
          type="file"
          accept=".csv,text/csv"
          hidden
          aria-label="Fichier CSV à importer"
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Cleared at once, so the same file can be chosen again.
            e.target.value = '';
            if (!file) return;
            void csv.import_csv(file).then((message) => {
              props.onMessage(message);
              props.onImported();
            });
          }}
        />
      </span>,
    );
  }
  if (csv) {
    drawer.push(
      <button
        key="csv"
        type="button"
        className="talvek-btn talvek-btn-compact"
        disabled={empty}
        onClick={act(() => void csv.export_csv(visibles).then((m) => m && props.onMessage(m)))}
      >
        {icon_image('exporter', 18)} CSV
      </button>,
    );
  }
  if (documents) {
    drawer.push(<OrientationSelector key="ori" compact valeur={orientation} typeDocument="liste" onChange={setOrientation} testIdPrefix="orientation-liste" />);
  }
  if (alignement) {
    drawer.push(
      <button key="align" type="button" className={`talvek-btn talvek-btn-compact${mode ? ' primaire' : ''}`} aria-pressed={mode} onClick={act(toggle_alignment)}>
        {alignment_button_text(count)}
      </button>,
    );
  }
  if (documents) {
    drawer.push(
      <button key="pdf" type="button" className="talvek-btn talvek-btn-compact primaire" disabled={empty} onClick={act(open_list)}>
        {icon_image('apercu', 18)} PDF / Imprimer la liste
      </button>,
      <button
        key="vierge"
        type="button"
        className="talvek-btn talvek-btn-compact"
        onClick={act(() => props.onPreview(preview_of(documents, `Fiche de saisie vierge — ${module.nom}`, [], 'vierge')))}
      >
        {icon_image('document', 18)} Fiche vierge papier
      </button>,
    );
  }
  if (drawer.length === 0) return null;
  return (
    <div className="talvek-mod-tools-wrap">
      {props.telephone && documents && (
        <button type="button" className="talvek-btn talvek-btn-compact" title="PDF / Imprimer la liste" disabled={empty} onClick={act(open_list)}>
          {icon_image('imprimer', 18)} PDF
        </button>
      )}
      <button
        type="button"
        className={`talvek-btn talvek-btn-compact talvek-mod-tools-toggle${ouvert ? ' primaire' : ''}`}
        aria-pressed={ouvert}
        aria-expanded={ouvert}
        onClick={() => setOuvert(!ouvert)}
      >
        {`Outils ${ouvert ? '▴' : '▾'}`}
      </button>
      <div className={`talvek-mod-tools-drawer${ouvert ? ' ouvert' : ''}`}>{drawer}</div>
    </div>
  );
}

export function SelectionDocumentActions(props: SelectionDocumentActionsProps) {
  const { documents, module } = props;
  if (!documents) return null;
  const titre = selection_title(module, props.n);
  return (
    <>
      <button type="button" className="talvek-btn primaire" onClick={() => props.onPreview(preview_of(documents, titre, props.cibles, 'liste'))}>
        {icon_image('apercu', 18)} {`PDF / Imprimer la sélection (${props.n})`}
      </button>
      <button
        type="button"
        className="talvek-btn"
        onClick={() => void documents.print_module_document(props.cibles, titre, documents.orientation_for('liste'), 'liste').then(props.onMessage)}
      >
        {icon_image('imprimer', 18)} Imprimer
      </button>
    </>
  );
}

export function SheetDocumentActions(props: SheetDocumentActionsProps) {
  const { documents, module, record } = props;
  const [orientation, setOrientation] = useOrientation(documents, 'fiche');
  if (!documents) return null;
  return (
    <>
      <OrientationSelector compact valeur={orientation} typeDocument="fiche" onChange={setOrientation} testIdPrefix="orientation-fiche" />
      <button type="button" className="talvek-btn" onClick={() => void documents.send_record_whatsapp(record, props.structure).then(props.onMessage)}>
        {icon_image('partage', 18)} WhatsApp
      </button>
      <button
        type="button"
        className="talvek-btn"
        onClick={() => void documents.print_module_document([record], module.objetCentral, orientation, 'fiche').then(props.onMessage)}
      >
        {icon_image('imprimer', 18)} Imprimer
      </button>
      <button type="button" className="talvek-btn primaire" onClick={() => props.onPreview(preview_of(documents, module.objetCentral, [record], 'fiche'))}>
        {icon_image('apercu', 18)} Aperçu &amp; PDF A4
      </button>
    </>
  );
}

export function RowMenuDocumentItems(props: RowMenuDocumentItemsProps) {
  const { documents, module, record } = props;
  if (!documents) return null;
  return (
    <>
      <button
        type="button"
        className="talvek-menu-item"
        onClick={() => {
          props.onCloseMenu();
          props.onPreview(preview_of(documents, module.objetCentral, [record], 'fiche'));
        }}
      >
        {icon_image('exporter', 18)} Aperçu &amp; PDF A4
      </button>
      <button
        type="button"
        className="talvek-menu-item"
        onClick={() => {
          props.onCloseMenu();
          void documents.print_module_document([record], module.objetCentral, documents.orientation_for('fiche'), 'fiche').then(props.onMessage);
        }}
      >
        {icon_image('imprimer', 18)} Imprimer A4
      </button>
    </>
  );
}

export const MODULE_DOCUMENT_CONTROLS: ModuleDocumentControls = {
  ListTools,
  SelectionDocumentActions,
  SheetDocumentActions,
  RowMenuDocumentItems,
};
