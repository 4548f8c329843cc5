// What the shell mounts for each screen. Screens still to come show their title only.
import type { ReactNode } from 'react';
import { MODULES, module_by_id } from '../modules/catalogue';
import { ModuleView, type ModuleViewProps } from '../modules/ModuleView';
import { module_hooks } from '../documents/module_document_hooks';
import { UpdatesScreen, type UpdatesScreenProps } from '../updates/UpdatesScreen';
import { SCREENS, screen_allowed, type AccessContext, type ScreenId } from './navigation';
import { HelpScreen, type HelpScreenProps } from './screens/HelpScreen';
import { TrainingScreen, type TrainingScreenProps } from './screens/TrainingScreen';

export function ScreenTitle({ ecran }: { ecran: ScreenId }) {
  return <h2 className="talvek-screen-title">{SCREENS[ecran].titreDefaut}</h2>;
}

export interface ScreenInputs {
  ecran: ScreenId;
  moduleId: string;
  acces: AccessContext;
  module: Omit<ModuleViewProps, 'config'>;
  formation: Omit<TrainingScreenProps, 'modules'>;
  aide: Omit<HelpScreenProps, 'modules'>;
  misesAJour: UpdatesScreenProps;
  /** The team administration screen, built by the root with its state. */
  equipe?: ReactNode;
  /** The owner's screens (dashboard, settings, journal, about) once drawn; undefined for the others. */
  proprietaire?: (ecran: ScreenId) => ReactNode | undefined;
}

export function current_screen({ ecran, moduleId, acces, module, formation, aide, misesAJour, equipe, proprietaire }: ScreenInputs): ReactNode {
  if (!screen_allowed(ecran, acces)) return null;
  if (ecran === 'equipe') return equipe ?? null;
  if (ecran === 'module') {
    const config = module_by_id(moduleId) ?? MODULES[0];
    const hooks = module_hooks({
      module: config,
      structure: module.structure,
      utilisateur: module.utilisateur,
      role: module.role,
      modeFormation: module.modeFormation,
      onMutationExterne: module.onMutationExterne,
      db: module.db,
    });
    return <ModuleView key={config.id} config={config} {...hooks} {...module} />;
  }
  if (ecran === 'formation') return <TrainingScreen modules={MODULES} {...formation} />;
  if (ecran === 'aide') return <HelpScreen modules={MODULES} {...aide} />;
  if (ecran === 'mises_a_jour') return <UpdatesScreen {...misesAJour} />;
  return proprietaire?.(ecran) ?? <ScreenTitle ecran={ecran} />;
}
