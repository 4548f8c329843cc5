// What the shell mounts for each screen. Screens still to come show their title only.
import { Suspense, lazy, type ReactNode } from 'react';
import { MODULES, module_by_id } from '../catalogue/catalogue';
import type { ModuleViewProps } from '../modules/ModuleView';
import type { UpdatesScreenProps } from '../updates/UpdatesScreen';
import { SCREENS, screen_allowed, type AccessContext, type ScreenId } from './navigation';
import type { HelpScreenProps } from './screens/HelpScreen';
import type { TrainingScreenProps } from './screens/TrainingScreen';

// Screens a user opens later load on their first visit, so the first screen's script stays small.
const ModuleScreen = lazy(() => import('./ModuleScreen').then((m) => ({ default: m.ModuleScreen })));
const TrainingScreen = lazy(() => import('./screens/TrainingScreen').then((m) => ({ default: m.TrainingScreen })));
const HelpScreen = lazy(() => import('./screens/HelpScreen').then((m) => ({ default: m.HelpScreen })));
const UpdatesScreen = lazy(() => import('../updates/UpdatesScreen').then((m) => ({ default: m.UpdatesScreen })));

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
    return (
      <Suspense fallback={null}>
        <ModuleScreen key={config.id} config={config} module={module} />
      </Suspense>
    );
  }
  if (ecran === 'formation') return <Suspense fallback={null}><TrainingScreen modules={MODULES} {...formation} /></Suspense>;
  if (ecran === 'aide') return <Suspense fallback={null}><HelpScreen modules={MODULES} {...aide} /></Suspense>;
  if (ecran === 'mises_a_jour') return <Suspense fallback={null}><UpdatesScreen {...misesAJour} /></Suspense>;
  return proprietaire?.(ecran) ?? <ScreenTitle ecran={ecran} />;
}
