// The first screen's style sheets, in the order of their cascade: the rooms' own sheets (the
// components that use them import them too), then the application's, which comes last.
import './team/team.css';
import './updates/updates.css';
import './styles/app.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './core/AppRoot';
import { ScreenErrorBoundary } from './core/ScreenErrorBoundary';
import { app_database } from './storage/db';

// The database opens while React lays out its first render; the start's first reads then find it
// open. A failure shows again on those reads, as it would without this.
app_database()
  .open()
  .catch(() => undefined);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      {/* Its way back starts the application again, which opens on the dashboard. */}
      <ScreenErrorBoundary cadre="page">
        <AppRoot />
      </ScreenErrorBoundary>
    </StrictMode>,
  );
}
