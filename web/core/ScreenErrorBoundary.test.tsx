// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BACK_TO_DASHBOARD, SCREEN_ERROR_MESSAGE, ScreenErrorBoundary } from './ScreenErrorBoundary';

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
function Ecran() {
  if (casse) throw new TypeError('e.hash_courant.slice is not a function');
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
