// The module view's document handlers: save and print a module document, with their messages.
import { error_text } from '../bridge/platform';
import type { FieldValues } from '../catalogue/catalogue_model';
import { orientation_label, type Orientation } from './document_prefs';
import { read_table_alignment } from '../modules/table_alignment';
import { print_official_document, save_pdf } from './document_output';
import {
  build_module_document_options,
  module_pdf_file_name,
  type ModuleDocumentContext,
  type ModuleDocumentKind,
} from './module_documents';
import type { DocumentOptions } from './document_options';
import type { StoredCheck } from '../modules/module_view_hooks';
import { not_stored_message, still_stored } from './stored_check';

/** The options of a module document with the module's current table preferences. */
export function module_document_options(
  ctx: ModuleDocumentContext,
  records: readonly FieldValues[],
  title: string,
  orientation: Orientation,
  kind: ModuleDocumentKind,
): DocumentOptions {
  return build_module_document_options({ ...ctx, alignement: ctx.alignement ?? read_table_alignment(ctx.module.id) }, records, title, orientation, kind);
}

export async function export_module_pdf(
  ctx: ModuleDocumentContext,
  records: readonly FieldValues[],
  title: string,
  orientation: Orientation,
  kind: ModuleDocumentKind,
  open_after = false,
  now: () => number = Date.now,
  enregistres?: StoredCheck,
): Promise<string> {
  const label = orientation_label(orientation);
  try {
    if (!(await still_stored(records, enregistres))) return not_stored_message(records.length);
    const options = module_document_options(ctx, records, title, orientation, kind);
    const result = await save_pdf(options, module_pdf_file_name(ctx.module.id, kind, orientation, now()), open_after, () => still_stored(records, enregistres));
    if (result.retenu) return not_stored_message(records.length);
    if (result.message) return `${result.message} (${label})`;
    return result.ok ? `Export PDF terminé (${label}).` : "Échec de l'export PDF.";
  } catch (error) {
    return `Erreur export PDF : ${error_text(error)}`;
  }
}

export async function print_module_document(
  ctx: ModuleDocumentContext,
  records: readonly FieldValues[],
  title: string,
  orientation: Orientation,
  kind: ModuleDocumentKind,
  enregistres?: StoredCheck,
): Promise<string> {
  const label = orientation_label(orientation);
  try {
    if (!(await still_stored(records, enregistres))) return not_stored_message(records.length);
    const result = await print_official_document(module_document_options(ctx, records, title, orientation, kind), () => still_stored(records, enregistres));
    if (result.retenu) return not_stored_message(records.length);
    if (result.message) return `${result.message} (${label})`;
    return result.ok ? `Impression prête (${label}).` : 'Impression impossible.';
  } catch (error) {
    return `Erreur impression : ${error_text(error)}`;
  }
}
