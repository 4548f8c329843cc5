// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { FieldDefinition, FieldValues } from '../catalogue/catalogue_model';
import { FieldInput } from './FieldInput';
import { LONG_TEXT_CHARS, PART_CHARS, is_long_text, part_at, text_parts } from './long_value';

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

/** The box's text becomes `texte`, the caret at `caret` (its end unless told), as after a key or a paste. */
function taper(boite: HTMLInputElement | HTMLTextAreaElement, texte: string, caret = texte.length) {
  const proto = boite instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  (Object.getOwnPropertyDescriptor(proto, 'value')?.set as (v: string) => void).call(boite, texte);
  boite.setSelectionRange(caret, caret);
  boite.dispatchEvent(new Event('input', { bubbles: true }));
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

function choisir(select: HTMLSelectElement, valeur: string) {
  select.value = valeur;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

const PROSE = 'Riz parfumé reçu de la paroisse, sacs de vingt-cinq kilos.\n'.repeat(9_000);
const MOT = `${'r'.repeat(60_001)}😀${'s'.repeat(3)}`;

describe('a long text in the form', () => {
  it.each([
    ['prose in a text box', 'textarea', PROSE],
    ['one unbroken word in a one-line field', 'texte', MOT],
  ] as const)('%s: the box draws one part, and a key typed in any part leaves every other character where it was', (_, type, texte) => {
    const champ: FieldDefinition = { cle: 'observations', libelle: 'Observations', type };
    act(() => racine.render(<Formulaire champ={champ} depart={{ observations: texte }} />));
    const boite = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    const parties = text_parts(texte);
    expect(parties.length).toBeGreaterThan(2);
    expect(boite.value).toBe(parties[0]);
    expect(boite.value.length).toBeLessThanOrEqual(PART_CHARS);
    expect(conteneur.textContent).toContain(`sur ${parties.length}`);

    // The third part, then the last: each edited where it stands in the whole.
    act(() => choisir(conteneur.querySelector('select[aria-label="Partie affichée"]') as HTMLSelectElement, '2'));
    expect(boite.value).toBe(parties[2]);
    act(() => taper(boite, `${parties[2]}X`));
    const derniere = parties.length - 1;
    act(() => choisir(conteneur.querySelector('select[aria-label="Partie affichée"]') as HTMLSelectElement, String(derniere)));
    act(() => taper(boite, `Y${parties[derniere]}`));
    const avant = parties.slice(0, 3).join('').length;
    const fin = texte.length - parties[derniere].length;
    const attendu = `${texte.slice(0, avant)}X${texte.slice(avant, fin)}Y${texte.slice(fin)}`;
    expect(stocke.observations === attendu).toBe(true);
    expect(conteneur.textContent).toContain(`${attendu.length.toLocaleString('fr-FR')} caractères`);

    // Back to the third part: it still holds the key typed there.
    const precedente = Array.from(conteneur.querySelectorAll('button')).find((b) => b.textContent?.includes('Précédente'))!;
    for (let i = derniere; i > 2; i -= 1) act(() => precedente.click());
    expect(boite.value).toBe(`${parties[2]}X`);
  });

  it('a long paste goes part by part at once, the caret in the last part where the paste ended', () => {
    const champ: FieldDefinition = { cle: 'observations', libelle: 'Observations', type: 'textarea' };
    act(() => racine.render(<Formulaire champ={champ} depart={{ observations: 'Court' }} />));
    const boite = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    act(() => boite.focus());
    act(() => taper(boite, PROSE));
    const parties = text_parts(PROSE);
    const partie = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    expect(partie).not.toBe(boite);
    expect(partie.value).toBe(parties[parties.length - 1]);
    expect([document.activeElement === partie, partie.selectionStart]).toEqual([true, partie.value.length]);
    expect(stocke.observations === PROSE).toBe(true);
  });

  it.each([
    ['at the start of the first part', 0],
    ['inside the third part', 2],
  ])('a paste that makes one part long, %s, is cut again at once: the box shows the part where the paste ended, the caret there', (_, partie) => {
    const champ: FieldDefinition = { cle: 'observations', libelle: 'Observations', type: 'texte' };
    act(() => racine.render(<Formulaire champ={champ} depart={{ observations: MOT }} />));
    const boite = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    const parties = text_parts(MOT);
    act(() => choisir(conteneur.querySelector('select[aria-label="Partie affichée"]') as HTMLSelectElement, String(partie)));
    act(() => boite.focus());
    // A short label and a word of 150,000 characters pasted after the part's first ten.
    const colle = `Riz (bis) ${'r'.repeat(150_000)}`;
    const ici = parties[partie];
    act(() => taper(boite, `${ici.slice(0, 10)}${colle}${ici.slice(10)}`, 10 + colle.length));
    const avant = parties.slice(0, partie).join('').length + 10;
    const attendu = `${MOT.slice(0, avant)}${colle}${MOT.slice(avant)}`;
    expect(stocke.observations === attendu).toBe(true);
    const recoupees = text_parts(attendu);
    const ou = part_at(recoupees, avant + colle.length);
    const shown = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    expect(shown.value.length).toBeLessThanOrEqual(PART_CHARS);
    expect([shown.value === recoupees[ou.index], shown.selectionStart, document.activeElement === shown]).toEqual([true, ou.offset, true]);
    expect(conteneur.textContent).toContain(`sur ${recoupees.length}`);
  });

  it('a text put in at once that would make the part long is kept from the box and put in the value, the part where it ends shown', () => {
    const champ: FieldDefinition = { cle: 'observations', libelle: 'Observations', type: 'texte' };
    act(() => racine.render(<Formulaire champ={champ} depart={{ observations: MOT }} />));
    const boite = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    const parties = text_parts(MOT);
    act(() => boite.focus());
    act(() => boite.setSelectionRange(10, 20));
    const colle = 's'.repeat(150_000);
    const e = new InputEvent('beforeinput', { inputType: 'insertFromPaste', data: colle, bubbles: true, cancelable: true });
    act(() => void boite.dispatchEvent(e));
    expect(e.defaultPrevented).toBe(true);
    const attendu = `${MOT.slice(0, 10)}${colle}${MOT.slice(20)}`;
    expect(stocke.observations === attendu).toBe(true);
    const recoupees = text_parts(attendu);
    const ou = part_at(recoupees, 10 + colle.length);
    const shown = conteneur.querySelector('#f-observations') as HTMLTextAreaElement;
    expect([shown.value === recoupees[ou.index], shown.selectionStart]).toEqual([true, ou.offset]);
    // A short text is left to the box, as any key, and so is a composition's, which cannot be kept
    // from it: the value is not written twice.
    const court = new InputEvent('beforeinput', { inputType: 'insertText', data: 'Z', bubbles: true, cancelable: true });
    act(() => void shown.dispatchEvent(court));
    const composition = new InputEvent('beforeinput', { inputType: 'insertCompositionText', data: colle, bubbles: true, cancelable: false });
    act(() => void shown.dispatchEvent(composition));
    expect([court.defaultPrevented, parties.length > 1, stocke.observations === attendu]).toEqual([false, true, true]);
  });

  it.each([
    ['the start', 0, { index: 0, offset: 0 }],
    ['the end of the first part', 4, { index: 0, offset: 4 }],
    ['inside the second part', 6, { index: 1, offset: 2 }],
    ['the end of the whole', 11, { index: 2, offset: 3 }],
  ])('a position at %s is found in its part', (_, position, attendu) => {
    expect(part_at(['abcd', 'efgh', 'ijk'], position)).toEqual(attendu);
  });

  it.each([
    [LONG_TEXT_CHARS, false],
    [LONG_TEXT_CHARS + 1, true],
  ])('a value of %i characters is long: %s', (n, long) => {
    expect(is_long_text('a'.repeat(n))).toBe(long);
  });
});
