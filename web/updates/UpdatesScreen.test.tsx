// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_desktop_invoker, remove_native_layers } from '../bridge/testing';
import { test_database } from '../storage/testing';
import { signed_manifest } from './testing';
import { UpdatesScreen } from './UpdatesScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);

const SUCCES = 'Installeur Windows vérifié (SHA-256 conforme) et lancé. Vos données sont intégralement conservées.';
const par_id = (id: string) => conteneur.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;
const cliquer = (id: string) => act(async () => par_id(id)!.click());
// Waits generously: a loaded machine may take many times as long as a quiet one to render.
const attendre = (condition: () => boolean) => vi.waitFor(() => expect(condition()).toBe(true), { timeout: 25_000 });

let manifeste: object;
let finir_installation: (reponse: string) => void;
let appels: ReturnType<typeof install_desktop_invoker>;

beforeEach(() => {
  localStorage.clear();
  manifeste = signed_manifest();
  appels = install_desktop_invoker((cmd) => {
    if (cmd === 'verifier_manifeste_maj_http') return JSON.stringify({ body: JSON.stringify(manifeste), error: '', status: 200 });
    return new Promise<string>((ok) => {
      finir_installation = ok;
    });
  });
});
afterEach(async () => {
  await act(async () => racine.render(<></>));
  remove_native_layers();
});

describe('UpdatesScreen', () => {
  it('checks, installs with progress while the check stays disabled, then drops the card when no update remains', async () => {
    const acquitte = vi.fn();
    await act(async () => racine.render(<UpdatesScreen utilisateur="directeur" onRappelAcquitte={acquitte} db={test_database()} />));
    expect(par_id('ecran-mises-a-jour')!.textContent).toContain('Version installée : 2.2.0 · 100 % hors ligne par défaut');

    await cliquer('btn-verifier-mises-a-jour');
    await attendre(() => par_id('carte-maj-disponible') !== null);
    expect(acquitte).toHaveBeenCalledTimes(1);
    expect(par_id('carte-maj-disponible')!.textContent).toContain('Nouvelle version 2.3.0 prête à installer');
    expect(par_id('ecran-mises-a-jour')!.textContent).toMatch(/Dernière vérification : \d\d\/\d\d\/\d{4}/);

    await cliquer('btn-installer-maj');
    await attendre(() => appels.some((a) => a.cmd === 'telecharger_et_lancer_maj_exe'));
    const verifier = par_id('btn-verifier-mises-a-jour') as HTMLButtonElement;
    expect(verifier.disabled).toBe(true);
    expect(par_id('btn-installer-maj')!.textContent).toBe('Téléchargement sécurisé…');
    expect(par_id('barre-progression-maj')!.textContent).toContain('Téléchargement en cours (20 %)…');
    await cliquer('btn-installer-maj');
    expect(appels.filter((a) => a.cmd === 'telecharger_et_lancer_maj_exe')).toHaveLength(1);

    await act(async () => finir_installation(JSON.stringify({ message: SUCCES, ok: true, path: '/u/TALVEK_foyora_v2.3.0.exe', sha256: 'x' })));
    await attendre(() => par_id('statut-verification-maj')?.textContent === SUCCES);
    expect(par_id('barre-progression-maj')!.textContent).toBe('Téléchargement en cours (100 %)…100 %');
    expect((par_id('barre-progression-maj')!.querySelector('.talvek-maj-barre > div') as HTMLElement).style.width).toBe('100%');
    expect(verifier.disabled).toBe(false);
    expect(par_id('carte-maj-disponible')).not.toBeNull();

    manifeste = { ok: false, message: 'Aucune version plus récente.' };
    await cliquer('btn-verifier-mises-a-jour');
    await attendre(() => par_id('statut-verification-maj')?.textContent === 'Aucune version plus récente.');
    expect(par_id('carte-maj-disponible')).toBeNull();
  });

  it('shows a refused installation with a retry that installs again', async () => {
    await act(async () => racine.render(<UpdatesScreen utilisateur="directeur" onRappelAcquitte={() => undefined} db={test_database()} />));
    await cliquer('btn-verifier-mises-a-jour');
    await attendre(() => par_id('btn-installer-maj') !== null);
    await cliquer('btn-installer-maj');
    await attendre(() => appels.some((a) => a.cmd === 'telecharger_et_lancer_maj_exe'));
    appels.length = 0;
    install_desktop_invoker(() => {
      throw 'Téléchargement interrompu. Appuyez sur Réessayer.';
    });
    await act(async () => finir_installation('pas du JSON'));
    await attendre(() => par_id('erreur-maj') !== null);
    expect(par_id('erreur-maj')!.getAttribute('role')).toBe('alert');
    await cliquer('btn-reessayer-maj');
    await attendre(() => par_id('erreur-maj')?.textContent?.startsWith('Échec de la mise à jour Windows : Téléchargement interrompu.') === true);
  });
});
