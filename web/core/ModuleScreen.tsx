// A module's screen with its documents, CSV and alignment tools plugged in. Loaded on the first
// visit to a module, so the first screen's script carries neither the views nor the tools.
import { module_hooks, preload_document_tools } from '../documents/module_document_hooks';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { ModuleView, type ModuleViewProps } from '../modules/ModuleView';

export function ModuleScreen({ config, module }: { config: ModuleDefinition; module: Omit<ModuleViewProps, 'config'> }) {
  const hooks = module_hooks({
    module: config,
    structure: module.structure,
    utilisateur: module.utilisateur,
    role: module.role,
    modeFormation: module.modeFormation,
    onMutationExterne: module.onMutationExterne,
    db: module.db,
  });
  return <ModuleView config={config} {...hooks} {...module} />;
}

/** The module screen's own later parts (preview, print, CSV, recap), fetched ahead for a phone. */
export const preload_module_tools = preload_document_tools;
