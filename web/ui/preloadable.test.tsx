// @vitest-environment jsdom
import { Component, act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { ChunkUnavailable, preloadable } from './preloadable';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// React's development build rethrows a render error as a page error before the boundary takes it.
window.addEventListener('error', (e) => e.preventDefault());

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

function Salut({ nom }: { nom: string }) {
  return <p>{`Bonjour ${nom}`}</p>;
}

/** A chunk the test lets arrive, or fail, when it says so. */
function chunk() {
  const calls: { resolve: (c: typeof Salut) => void; reject: (e: Error) => void }[] = [];
  const load = () => new Promise<typeof Salut>((resolve, reject) => calls.push({ resolve, reject }));
  return { load, calls };
}

class Boundary extends Component<{ children: ReactNode }, { error: string }> {
  state = { error: '' };
  static getDerivedStateFromError(e: Error) {
    return { error: `${e instanceof ChunkUnavailable ? 'code absent, ' : ''}${e.message}` };
  }
  render() {
    return this.state.error ? <p>{`Erreur : ${this.state.error}`}</p> : this.props.children;
  }
}

describe('preloadable', () => {
  it('draws the fallback until the chunk arrives, then the component', async () => {
    const c = chunk();
    const Vue = preloadable(c.load, <p>Chargement</p>);
    await act(async () => racine.render(<Vue nom="Awa" />));
    expect(conteneur.textContent).toBe('Chargement');
    await act(async () => c.calls[0].resolve(Salut));
    expect(conteneur.textContent).toBe('Bonjour Awa');
    expect(c.calls).toHaveLength(1);
  });

  it('draws at once, without a drawing of its fallback, a component whose chunk was preloaded', async () => {
    const c = chunk();
    let fallbacks = 0;
    function Attente() {
      fallbacks += 1;
      return <p>Chargement</p>;
    }
    const Vue = preloadable(c.load, <Attente />);
    const preloaded = Vue.preload();
    c.calls[0].resolve(Salut);
    await preloaded;
    act(() => racine.render(<Vue nom="Jonas" />));
    expect(conteneur.textContent).toBe('Bonjour Jonas');
    expect(fallbacks).toBe(0);
    expect(c.calls).toHaveLength(1);
  });

  it('hands a failed chunk to the error boundary, and loads it again on the next drawing', async () => {
    const c = chunk();
    const Vue = preloadable(c.load);
    await act(async () => racine.render(<Boundary><Vue nom="Rose" /></Boundary>));
    await act(async () => c.calls[0].reject(new Error('chunk absent')));
    expect(conteneur.textContent).toBe('Erreur : code absent, Error: chunk absent');
    await act(async () => racine.render(<Boundary key="encore"><Vue nom="Rose" /></Boundary>));
    expect(c.calls).toHaveLength(2);
    await act(async () => c.calls[1].resolve(Salut));
    expect(conteneur.textContent).toBe('Bonjour Rose');
  });
});
