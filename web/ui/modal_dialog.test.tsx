// @vitest-environment jsdom
import { act, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useModalDialog } from './modal_dialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

function Dialogue({ nom, echap }: { nom: string; echap?: () => void }) {
  const d = useRef<HTMLDialogElement>(null);
  useModalDialog(d, echap);
  return (
    <dialog ref={d} aria-label={nom}>
      <button type="button">{`Bouton ${nom}`}</button>
    </dialog>
  );
}

/** Escape pressed where the focus is; whether the page's other listeners (and the platform) saw it. */
function escape(): { vu: boolean; retenu: boolean } {
  let vu = false;
  const temoin = () => (vu = true);
  document.addEventListener('keydown', temoin);
  const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  document.removeEventListener('keydown', temoin);
  return { vu, retenu: e.defaultPrevented };
}

describe('a modal dialog and Escape', () => {
  it('opens, takes the focus, and hands Escape to the last dialog opened only, out of reach of the page and the platform', () => {
    const dessous = vi.fn();
    const dessus = vi.fn();
    const ouvreur = document.createElement('button');
    document.body.appendChild(ouvreur);
    ouvreur.focus();
    act(() => racine.render(<Dialogue nom="dessous" echap={dessous} />));
    const premier = conteneur.querySelector('dialog')!;
    expect(premier.open).toBe(true);
    expect(premier.contains(document.activeElement)).toBe(true);
    act(() =>
      racine.render(
        <>
          <Dialogue nom="dessous" echap={dessous} />
          <Dialogue nom="dessus" echap={dessus} />
        </>,
      ),
    );
    expect(escape()).toEqual({ vu: false, retenu: true });
    expect([dessus.mock.calls.length, dessous.mock.calls.length]).toEqual([1, 0]);
    act(() => racine.render(<Dialogue nom="dessous" echap={dessous} />));
    escape();
    expect(dessous).toHaveBeenCalledTimes(1);
    act(() => racine.render(<></>));
    expect(document.activeElement).toBe(ouvreur);
    expect(escape()).toEqual({ vu: true, retenu: false });
    ouvreur.remove();
  });

  it('keeps a dialog without a way out by Escape open, and holds the key back from the platform', () => {
    act(() => racine.render(<Dialogue nom="seul" />));
    expect(escape()).toEqual({ vu: false, retenu: true });
    expect(conteneur.querySelector('dialog')!.open).toBe(true);
  });
});

describe('the focus after a dialog closes', () => {
  /** A page with a heading in its main area and a control that opens the dialog. */
  function page() {
    const main = document.createElement('main');
    main.innerHTML = '<h2>Liste des fiches</h2><button type="button">Mettre à jour</button>';
    document.body.appendChild(main);
    return { main, titre: main.querySelector('h2')!, bouton: main.querySelector('button')! };
  }

  it.each([
    ['is still there', () => undefined, 'bouton'],
    ['went away with the dialog open', (b: HTMLButtonElement) => b.remove(), 'titre'],
  ])('goes back to the opener when it %s, else to the heading of what is shown', async (_cas, changer, attendu) => {
    const { main, titre, bouton } = page();
    bouton.focus();
    act(() => racine.render(<Dialogue nom="question" echap={() => undefined} />));
    changer(bouton);
    act(() => racine.render(<></>));
    await vi.waitFor(() => expect(document.activeElement).toBe(attendu === 'bouton' ? bouton : titre));
    main.remove();
  });

  it('waits for an opener disabled while its action runs, and takes the control that just lost the focus as the opener', async () => {
    const { main, bouton } = page();
    bouton.focus();
    // Its action disables it (the browser drops the focus to the page), then asks through the dialog.
    bouton.blur();
    bouton.disabled = true;
    expect(document.activeElement).toBe(document.body);
    act(() => racine.render(<Dialogue nom="conflit" echap={() => undefined} />));
    act(() => racine.render(<></>));
    expect(document.activeElement).toBe(document.body);
    bouton.disabled = false;
    await vi.waitFor(() => expect(document.activeElement).toBe(bouton));
    main.remove();
  });
});
