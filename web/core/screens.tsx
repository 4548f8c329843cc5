// What the shell mounts for each screen. Screens still to come show their title only.
import type { ReactNode } from 'react';
import { MODULES, module_by_id } from '../modules/catalogue';
import { ModuleView, type ModuleViewProps } from '../modules/ModuleView';
import { SCREENS, screen_allowed, type AccessContext, type ScreenId } from './navigation';

export function ScreenTitle({ ecran }: { ecran: ScreenId }) {
  return <h2 className="talvek-screen-title">{SCREENS[ecran].titreDefaut}</h2>;
}

export interface ScreenInputs {
  ecran: ScreenId;
  moduleId: string;
  acces: AccessContext;
  module: Omit<ModuleViewProps, 'config'>;
  /** The team administration screen, built by the root with its state. */
  equipe?: ReactNode;
}

export function current_screen({ ecran, moduleId, acces, module, equipe }: ScreenInputs): ReactNode {
  if (!screen_allowed(ecran, acces)) return null;
  if (ecran === 'equipe') return equipe ?? null;
  if (ecran === 'module') {
    const config = module_by_id(moduleId) ?? MODULES[0];
    return <ModuleView key={config.id} config={config} {...module} />;
  }
  return <ScreenTitle ecran={ecran} />;
}
