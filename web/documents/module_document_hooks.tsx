// What the root hands to a module view for its documents, CSV files and printed-table layout,
// with the controls that offer them.
// Everything that builds or prints a document is fetched on first use, so the first screen stays small.
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import type {
  ModuleAlignmentHooks,
  ModuleCsvHooks,
  ModuleDocumentControls,
  ModuleDocumentHooks,
} from '../modules/module_view_hooks';
import type { MutationHook } from '../modules/record_form';
import { rights_for_role } from '../storage/accounts';
import { app_database, type FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import { AlignmentToolbar } from './AlignmentToolbar';
import { orientation_for, save_orientation } from './document_prefs';
import { MODULE_DOCUMENT_CONTROLS } from './ModuleDocumentTools';
import type { ModuleDocumentContext } from './module_documents';
import { preloadable } from '../ui/preloadable';

const ModulePreview = preloadable(() => import('./ModulePreview').then((m) => m.default));
const actions = () => import('./module_document_actions');
const csv = () => import('./csv');
const recap = () => import('./record_recap');

/** Fetches now the preview and the document actions, for a phone that may lose the owner's PC. */
export const preload_document_tools = (): Promise<unknown> =>
  Promise.all([ModulePreview.preload(), actions(), csv(), recap()]).catch(() => undefined);

export interface ModuleHooksContext {
  module: ModuleDefinition;
  structure: StructureSettings;
  utilisateur: string;
  role?: string;
  modeFormation: boolean;
  onMutationExterne?: MutationHook;
  db?: FoyoraDatabase;
}

export interface ModuleHooks {
  documents: ModuleDocumentHooks;
  csv: ModuleCsvHooks;
  alignement: ModuleAlignmentHooks;
  controles: ModuleDocumentControls;
}

export function module_hooks(ctx: ModuleHooksContext): ModuleHooks {
  const doc: ModuleDocumentContext = { module: ctx.module, structure: ctx.structure };
  return {
    documents: {
      orientation_for: (kind) => orientation_for(kind),
      set_document_orientation: (kind, orientation) => void save_orientation(kind, orientation),
      print_module_document: async (cibles, titre, orientation, kind, enregistres) =>
        (await actions()).print_module_document(doc, cibles, titre, orientation, kind, enregistres),
      send_record_whatsapp: async (record: FieldValues, structure: StructureSettings, enregistres) =>
        (await recap()).send_record_whatsapp(ctx.module, record, structure, enregistres),
      render_preview: (request, on_close, on_message, enregistres) => (
        <ModulePreview ctx={doc} request={request} onClose={on_close} onMessage={on_message} enregistres={enregistres} />
      ),
    },
    csv: {
      export_csv: async (rows) => (await csv()).export_csv(ctx.module, rows),
      import_csv: async (file) =>
        (await csv()).import_csv(
          {
            module: ctx.module,
            peutEcrire: rights_for_role(ctx.role ?? 'proprietaire').peutEcrire,
            ecriture: {
              db: ctx.db ?? app_database(),
              utilisateur: ctx.utilisateur,
              modeFormation: ctx.modeFormation,
              onMutationExterne: ctx.onMutationExterne,
            },
          },
          file,
        ),
    },
    alignement: {
      render_alignment_toolbar: (module_id) => <AlignmentToolbar moduleId={module_id} />,
    },
    controles: MODULE_DOCUMENT_CONTROLS,
  };
}
