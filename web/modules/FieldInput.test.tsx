// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { FieldDefinition, FieldValues } from '../catalogue/catalogue_model';
import { FieldInput } from './FieldInput';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const conteneur = document.createElement('div');
document.body.appendChild(conteneur);
const racine = createRoot(conteneur);
afterEach(() => act(() => racine.render(<></>)));

let stocke: FieldValues = {};
function Formulaire({ champ, depart }: { champ: FieldDefinition; depart: FieldValues }) {
  const [valeurs, setValeurs] = useState(depart);
  stocke = valeurs;
  return <FieldInput champ={champ} valeurs={valeurs} set_form_value={(cle, v) => setValeurs((old) => ({ ...old, [cle]: v }))} />;
}

function taper(input: HTMLInputElement, texte: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set as (v: string) => void;
  setter.call(input, texte);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('FieldInput', () => {
  it('an amount reads plain while focused and grouped once left', () => {
    act(() => racine.render(<Formulaire champ={{ cle: 'montant_verse', libelle: 'Montant versé', type: 'montant' }} depart={{}} />));
    const input = conteneur.querySelector('#f-montant_verse') as HTMLInputElement;
    expect([input.type, input.inputMode]).toEqual(['text', 'numeric']);
    act(() => input.focus());
    act(() => taper(input, '12 500'));
    expect(stocke.montant_verse).toBe(12500);
    expect(input.value).toBe('12500');
    act(() => input.blur());
    expect(input.value).toBe('12 500');
    act(() => input.focus());
    act(() => taper(input, '-'));
    expect(stocke.montant_verse).toBe('');
  });

  it('a status offers the empty choice first, then the options in order', () => {
    const champ: FieldDefinition = { cle: 'statut', libelle: 'Statut', type: 'statut', options: ['Actif', 'Clos'] };
    act(() => racine.render(<Formulaire champ={champ} depart={{ statut: 'Clos' }} />));
    const select = conteneur.querySelector('select') as HTMLSelectElement;
    expect(Array.from(select.options, (o) => o.text)).toEqual(['Sélectionner...', 'Actif', 'Clos']);
    expect(select.value).toBe('Clos');
  });

  it('a computed amount is read-only and shown with the currency', () => {
    const champ: FieldDefinition = { cle: 'reste_a_payer', libelle: 'Reste', type: 'calcule' };
    act(() => racine.render(<Formulaire champ={champ} depart={{ reste_a_payer: 12500 }} />));
    const input = conteneur.querySelector('#f-reste_a_payer') as HTMLInputElement;
    expect([input.readOnly, input.className, input.value]).toEqual([true, 'talvek-input talvek-input-calcule', '12\u00A0500 FCFA']);
  });
});
