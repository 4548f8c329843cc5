// A member's wait for the owner's PC: its code is fetched with the member's screens, while the
// owner answers, so that it is there when the owner is away.
import { preloadable } from '../ui/preloadable';
import { LOADING_LINE } from './session_parts';

export const SessionResumeScreen = preloadable(() => import('../team/SessionResumeScreen').then((m) => m.SessionResumeScreen), LOADING_LINE);
