// What is drawn once a user is in comes in a chunk of its own (session_screens): the first screen
// (the wizard, the lock or the join screen) never needs it, so the page's first script stays small.
// The root fetches it as soon as that first screen is drawn: the dashboard then opens after the
// PIN as quickly as if it had come with the first script.
import { APP_CONFIG } from '../storage/app_config';
import { preloadable } from '../ui/preloadable';

/** The line shown while the page reads its data, or waits for the rest of its script. */
export const LOADING_LINE = <div className="talvek-loading">{`Chargement de ${APP_CONFIG.nom}...`}</div>;

const session_screens = () => import('./session_screens');

export const SessionView = preloadable(() => session_screens().then((m) => m.SessionView), LOADING_LINE);

export const preload_session_parts = (): Promise<void> => SessionView.preload();
