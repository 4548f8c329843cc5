// What the module view calls in other parts of the application: documents, CSV files and the
// team's collaborator channel. Each is handed in by the root; a missing one hides its controls.
import type { StructureSettings } from '../storage/settings';
import type { FieldValues } from '../catalogue/catalogue_model';

export type ModuleSubView = 'liste' | 'formulaire' | 'fiche';

/**
 * Sent on the window by the root once a synchronisation conflict is settled; its detail
 * {table, id, message} says what the choice did, for the message line of the record's module.
 */
export const CONFLICT_RESOLVED_EVENT = 'talvek-conflit-resolu';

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
  ): Promise<string>;
  send_record_whatsapp(record: FieldValues, structure: StructureSettings): Promise<string>;
  /** `on_message` puts a message on the module screen's own line, as the WhatsApp recap does. */
  render_preview(request: ModulePreviewRequest, on_close: () => void, on_message: (message: string) => void): unknown;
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
