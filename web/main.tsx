import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import config from '../app.config.json';

// Shown until the application root takes over the page.
function Loading() {
  return <div style={{ padding: 24 }}>{`Chargement de ${config.productName}...`}</div>;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Loading />
    </StrictMode>,
  );
}
