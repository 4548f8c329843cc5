// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChunkUnavailable } from '../ui/preloadable';
import { BACK_TO_DASHBOARD, OWNER_UNREACHABLE_SCREEN_MESSAGE, SCREEN_ERROR_MESSAGE, ScreenErrorBoundary } from './ScreenErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// React's development build rethrows a render error as an uncaught page error before the boundary
// takes it: kept out of the test output.
window.addEventListener('error', (e) => e.preventDefault());

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => {
  act(() => racine.render(<></>));
  vi.restoreAllMocks();
});

let casse = true;
let panne: () => Error = () => new TypeError('e.hash_courant.slice is not a function');
function Ecran() {
  if (casse) throw panne();
  return <p>Écran dessiné</p>;
}

const bouton = () => [...conteneur.querySelectorAll('button')].find((b) => b.textContent === BACK_TO_DASHBOARD);

describe('a screen that fails to draw', () => {
  it.each(['ecran', 'page'] as const)('shows the message and the way back in place of the %s, and logs the error', (cadre) => {
    const console_error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const retour = vi.fn();
    casse = true;
    act(() =>
      racine.render(
        <ScreenErrorBoundary cadre={cadre} onRetour={retour}>
          <Ecran />
        </ScreenErrorBoundary>,
      ),
    );
    expect(conteneur.querySelector('[role="alert"]')?.textContent).toContain(SCREEN_ERROR_MESSAGE);
    expect(console_error.mock.calls.some((args) => args.some((a) => a instanceof TypeError))).toBe(true);

    // The way back draws the content again: a screen that works by then is shown.
    casse = false;
    act(() => bouton()!.click());
    expect(retour).toHaveBeenCalledTimes(1);
    expect(conteneur.textContent).toBe('Écran dessiné');
  });
});

describe('a screen whose code could not be fetched', () => {
  afterEach(() => {
    document.head.querySelector('meta[name="talvek-wifi-host"]')?.remove();
    panne = () => new TypeError('e.hash_courant.slice is not a function');
  });

  it.each([
    ["a member's page, served by the owner's PC", true, new ChunkUnavailable(new TypeError('Failed to fetch dynamically imported module')), OWNER_UNREACHABLE_SCREEN_MESSAGE],
    ["the owner's own page", false, new ChunkUnavailable(new TypeError('Failed to fetch dynamically imported module')), SCREEN_ERROR_MESSAGE],
    ["a member's page, a screen that failed to draw", true, new TypeError('x is undefined'), SCREEN_ERROR_MESSAGE],
  ])("on %s the message tells what failed, with no picture to fetch on a member's page", (_cas, membre, erreur, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    if (membre) {
      const meta = document.createElement('meta');
      meta.name = 'talvek-wifi-host';
      document.head.appendChild(meta);
    }
    casse = true;
    panne = () => erreur;
    act(() =>
      racine.render(
        <ScreenErrorBoundary>
          <Ecran />
        </ScreenErrorBoundary>,
      ),
    );
    expect(conteneur.querySelector('[role="alert"] p')?.textContent).toBe(message);
    // On a member's page nothing in the message is fetched: a picture would be broken exactly when
    // the owner's PC is away. The owner's own page draws its icon from its own files.
    expect(conteneur.querySelector('img')?.getAttribute('src') ?? 'aucune').toBe(membre ? 'aucune' : './icones/accueil.svg');

    // Chosen again once its code comes, the screen is drawn.
    casse = false;
    act(() => bouton()!.click());
    expect(conteneur.textContent).toBe('Écran dessiné');
  });
});
