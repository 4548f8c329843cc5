// What the shell mounts for each screen. Screens still to come show their title only.
import type { ReactNode } from 'react';
import { MODULES, module_by_id } from '../catalogue/catalogue';
import type { ModuleViewProps } from '../modules/ModuleView';
import type { UpdatesScreenProps } from '../updates/UpdatesScreen';
import { SCREENS, screen_allowed, type AccessContext, type ScreenId } from './navigation';
import type { HelpScreenProps } from './screens/HelpScreen';
import type { TrainingScreenProps } from './screens/TrainingScreen';
import { SessionResumeScreen } from './member_waiting';
import { preload_about_screen } from './screens/owner_screen_views';
import { preloadable } from '../ui/preloadable';

// Screens a user opens later load on their first visit, so the first screen's script stays small;
// one whose code could not be fetched is fetched again when it is chosen again.
const module_screen = () => import('./ModuleScreen');
const ModuleScreen = preloadable(() => module_screen().then((m) => m.ModuleScreen));
const TrainingScreen = preloadable(() => import('./screens/TrainingScreen').then((m) => m.TrainingScreen));
const HelpScreen = preloadable(() => import('./screens/HelpScreen').then((m) => m.HelpScreen));
const UpdatesScreen = preloadable(() => import('../updates/UpdatesScreen').then((m) => m.UpdatesScreen));

/**
 * Fetches now the code of every screen a member can reach, with the document preview of the
 * modules and the wait for the owner after a reload: a phone keeps working with them while the
 * owner's PC, which serves them, is away. A part that could not be fetched is fetched again at the
 * next call.
 */
export function preload_member_screens(): Promise<unknown> {
  return Promise.all([
    SessionResumeScreen.preload(),
    ModuleScreen.preload(),
    module_screen().then((m) => m.preload_module_tools(), () => undefined),
    TrainingScreen.preload(),
    HelpScreen.preload(),
    preload_about_screen(),
  ]).catch(() => undefined);
}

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
    return <ModuleScreen key={config.id} config={config} module={module} />;
  }
  if (ecran === 'formation') return <TrainingScreen modules={MODULES} {...formation} />;
  if (ecran === 'aide') return <HelpScreen modules={MODULES} {...aide} />;
  if (ecran === 'mises_a_jour') return <UpdatesScreen {...misesAJour} />;
  return proprietaire?.(ecran) ?? <ScreenTitle ecran={ecran} />;
}
