// Page-side entry for browser tests and benchmarks: the module view mounted on its own over the
// page's real IndexedDB, with the record store reachable from page.evaluate. Never part of the build.
import { createRoot, type Root } from 'react-dom/client';
import { MODULES } from '../../web/catalogue/catalogue';
import { ModuleView, type ModuleSubView } from '../../web/modules/ModuleView';
import { app_database } from '../../web/storage/db';
import { load_sample_records, upsert_record } from '../../web/storage/records';
import { default_structure_settings } from '../../web/storage/settings';

interface MountOptions {
  moduleId?: string;
  role?: string;
  modeFormation?: boolean;
}

declare global {
  interface Window {
    __FOYORA_VIEW__: typeof view;
  }
}

let root: Root | null = null;
// `vues`: every sub-view the view reported, in order, so that a test sees one that did not stay.
const events: { vue: ModuleSubView; vues: ModuleSubView[]; titre: string; dirty: boolean; modifiees: number } = {
  vue: 'liste',
  vues: [],
  titre: '',
  dirty: false,
  modifiees: 0,
};

const view = {
  events,
  db: app_database,
  upsert_record,
  load_sample_records,
  mount(options: MountOptions = {}) {
    const config = MODULES.find((m) => m.id === (options.moduleId ?? 'module1')) ?? MODULES[0];
    let hote = document.getElementById('talvek-test-view');
    if (!hote) {
      document.getElementById('root')?.setAttribute('hidden', '');
      hote = document.createElement('div');
      hote.id = 'talvek-test-view';
      document.body.appendChild(hote);
    }
    root ??= createRoot(hote);
    root.render(
      <ModuleView
        config={config}
        utilisateur="directrice"
        role={options.role ?? 'proprietaire'}
        devise="FCFA"
        structure={default_structure_settings()}
        modeFormation={options.modeFormation ?? false}
        onVueChange={(vue, titre) => {
          Object.assign(events, { vue, titre });
          events.vues.push(vue);
        }}
        onDirtyChange={(dirty) => Object.assign(events, { dirty })}
        onDonneesModifiees={() => {
          events.modifiees += 1;
        }}
      />,
    );
  },
};
window.__FOYORA_VIEW__ = view;
