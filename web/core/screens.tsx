// What the shell mounts for each screen. Screens still to come show their title only.
import type { ReactNode } from 'react';
import { MODULES, module_by_id } from '../modules/catalogue';
import { ModuleView, type ModuleViewProps } from '../modules/ModuleView';
import { PostUpdateCard, type PostUpdateCardProps } from '../updates/PostUpdateCard';
import { UpdatesScreen, type UpdatesScreenProps } from '../updates/UpdatesScreen';
import { SCREENS, screen_allowed, type AccessContext, type ScreenId } from './navigation';

export function ScreenTitle({ ecran }: { ecran: ScreenId }) {
  return <h2 className="talvek-screen-title">{SCREENS[ecran].titreDefaut}</h2>;
}

export interface ScreenInputs {
  ecran: ScreenId;
  moduleId: string;
  acces: AccessContext;
  module: Omit<ModuleViewProps, 'config'>;
  misesAJour: UpdatesScreenProps;
  /** The one-time card after an update, shown above the dashboard while set. */
  carteApresMiseAJour: PostUpdateCardProps | null;
}

export function current_screen({ ecran, moduleId, acces, module, misesAJour, carteApresMiseAJour }: ScreenInputs): ReactNode {
  if (!screen_allowed(ecran, acces)) return null;
  if (ecran === 'module') {
    const config = module_by_id(moduleId) ?? MODULES[0];
    return <ModuleView key={config.id} config={config} {...module} />;
  }
  if (ecran === 'mises_a_jour') return <UpdatesScreen {...misesAJour} />;
  if (ecran === 'accueil' && carteApresMiseAJour) {
    return (
      <>
        <PostUpdateCard {...carteApresMiseAJour} />
        <ScreenTitle ecran={ecran} />
      </>
    );
  }
  return <ScreenTitle ecran={ecran} />;
}
