// The chunk of what is drawn once a user is in (see session_parts): the session's view, with the
// shell, the owner's screens and the banners and dialogs over every screen.
export { SessionView } from './SessionView';
