// What the module view calls in other parts of the application: documents, CSV files and the
// team's collaborator channel. Each is handed in by the root; a missing one hides its controls.
import type { ComponentType } from 'react';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import type { StructureSettings } from '../storage/settings';

export type ModuleSubView = 'liste' | 'formulaire' | 'fiche';

/**
 * Sent on the window by the root once a synchronisation conflict is settled; its detail
 * {table, id, message} says what the choice did, for the message line of the record's module.
 */
export const CONFLICT_RESOLVED_EVENT = 'talvek-conflit-resolu';

/**
 * Sent on the window by a member's phone when one of her queued changes is kept aside (refused by
 * the owner, or too large for the link) with no form waiting on it; its detail {table, id,
 * message} is what the record's module then says in place of "it will be sent".
 */
export const CHANGE_KEPT_ASIDE_EVENT = 'talvek-modification-mise-de-cote';

export interface ConflictResolvedDetail {
  table: string;
  id: string;
  message: string;
}
export type DocumentOrientation = 'portrait' | 'landscape';
export type ModuleDocumentKind = 'liste' | 'fiche' | 'vierge';

export interface ModulePreviewRequest {
  titre: string;
  cibles: FieldValues[];
  typeDocument: ModuleDocumentKind;
  orientation: DocumentOrientation;
}

/**
 * Whether every record of a document is still stored, asked before a document is printed, sent or
 * saved and again just before it leaves: nothing is made of a record deleted meanwhile.
 */
export type StoredCheck = (records: readonly FieldValues[]) => Promise<boolean>;

/** The A4 documents of a module: preview, print, orientation and the WhatsApp recap. */
export interface ModuleDocumentHooks {
  orientation_for(kind: ModuleDocumentKind): DocumentOrientation;
  set_document_orientation(kind: ModuleDocumentKind, orientation: DocumentOrientation): void;
  /** Resolves to the message for the view's info line or the preview's status line. */
  print_module_document(
    cibles: FieldValues[],
    titre: string,
    orientation: DocumentOrientation,
    kind: ModuleDocumentKind,
    enregistres?: StoredCheck,
  ): Promise<string>;
  send_record_whatsapp(record: FieldValues, structure: StructureSettings, enregistres?: StoredCheck): Promise<string>;
  /** `on_message` puts a message on the module screen's own line, as the WhatsApp recap does. */
  render_preview(request: ModulePreviewRequest, on_close: () => void, on_message: (message: string) => void, enregistres?: StoredCheck): unknown;
}

/** CSV export of the visible rows and import of a chosen file into the module's table. */
export interface ModuleCsvHooks {
  export_csv(rows: FieldValues[]): Promise<string>;
  import_csv(file: File): Promise<string>;
}

/** The printed list's cell alignment editor. */
export interface ModuleAlignmentHooks {
  render_alignment_toolbar(module_id: string): unknown;
}

export interface DocumentControlsProps {
  module: ModuleDefinition;
  documents?: ModuleDocumentHooks;
  onPreview: (request: ModulePreviewRequest) => void;
  onMessage: (message: string) => void;
}

export interface ListToolsProps extends DocumentControlsProps {
  csv?: ModuleCsvHooks;
  alignement?: ModuleAlignmentHooks;
  visibles: FieldValues[];
  peutEcrire: boolean;
  telephone: boolean;
  onImported: () => void;
  /** The phone layout's drawer, held by the view so that the back chain can close it. */
  ouvert: boolean;
  onOuvert: (ouvert: boolean) => void;
}

export type SelectionDocumentActionsProps = DocumentControlsProps & { cibles: FieldValues[]; n: number };
export type SheetDocumentActionsProps = DocumentControlsProps & { record: FieldValues; structure: StructureSettings };
export type RowMenuDocumentItemsProps = DocumentControlsProps & { record: FieldValues; onCloseMenu: () => void };

/**
 * The document controls the view draws with its own state: the list's tools drawer, the
 * selection's print buttons, the record sheet's actions and the phone row menu's items.
 */
export interface ModuleDocumentControls {
  ListTools: ComponentType<ListToolsProps>;
  SelectionDocumentActions: ComponentType<SelectionDocumentActionsProps>;
  SheetDocumentActions: ComponentType<SheetDocumentActionsProps>;
  RowMenuDocumentItems: ComponentType<RowMenuDocumentItemsProps>;
}
