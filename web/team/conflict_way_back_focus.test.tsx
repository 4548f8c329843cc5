// @vitest-environment jsdom
// Where the focus goes when a phone's conflict dialog is put off ("Reporter"), whatever took the
// focus before the dialog opened over the list: the saved message, the page, or another control.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { MessageLine } from '../modules/ModuleViewParts';
import type { SyncConflict } from './conflicts';
import { SyncConflictDialog } from './SyncConflictDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

const CONFLIT: SyncConflict = {
  id: 'e1',
  table: 'economat_vivres_dons_nature',
  local: { id: 'e1', designation_denree: 'Sucre (Aline)', version_enregistrement: 2 },
  base_version: 1,
  distant: { id: 'e1', designation_denree: 'Sucre (patron)', version_enregistrement: 3 },
  source: 'wifi',
};
const MESSAGE = 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.';

/** `formulaire`: the form whose save meets the conflict is still drawn. */
function Page({ dialogue, formulaire = false }: { dialogue: boolean; formulaire?: boolean }) {
  return (
    <main>
      <h2>Économat</h2>
      {formulaire && (
        <button type="button" data-testid="enregistrer">
          Enregistrer
        </button>
      )}
      <button type="button" data-testid="ailleurs">
        Synchroniser
      </button>
      <MessageLine message={MESSAGE} onClose={() => undefined} onConflit={() => undefined} />
      {dialogue && <SyncConflictDialog conflits={[CONFLIT]} cote="collaborateur" resoudre={async () => undefined} reporter={() => undefined} />}
    </main>
  );
}

const tours = () => act(() => new Promise<void>((r) => setTimeout(r, 50)));
const focused = () => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName;

describe("the focus once a phone's conflict dialog is put off", () => {
  const message = () => conteneur.querySelector<HTMLElement>('.talvek-alert-info')!;
  const depuis: [string, () => void, string][] = [
    // The list gave the focus to its message before the dialog came: the message's own way back takes it.
    [
      'the message holding the way back',
      () => {
        message().tabIndex = -1;
        message().focus();
      },
      'btn-revoir-conflit',
    ],
    // The form whose save met the conflict went as the dialog came: the way back too.
    ['the save of a form gone since', () => conteneur.querySelector<HTMLElement>('[data-testid="enregistrer"]')!.focus(), 'btn-revoir-conflit'],
    // Opened from a control still shown, the focus goes back there: nothing is taken from it.
    ['a control still in view', () => conteneur.querySelector<HTMLElement>('[data-testid="ailleurs"]')!.focus(), 'ailleurs'],
  ];
  it.each(depuis)('opened from %s', async (_quoi, avant, attendu) => {
    // Something in the page held the focus once, as on any screen reached by a tap or a key.
    act(() => racine.render(<Page dialogue={false} formulaire />));
    conteneur.querySelector<HTMLElement>('[data-testid="ailleurs"]')!.focus();
    avant();
    act(() => racine.render(<Page dialogue />));
    expect(conteneur.querySelector('dialog')?.contains(document.activeElement)).toBe(true);
    act(() => racine.render(<Page dialogue={false} />));
    await tours();
    expect(focused()).toBe(attendu);
  });
});
