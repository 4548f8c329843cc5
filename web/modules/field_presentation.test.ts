import { describe, expect, it } from 'vitest';
import { MODULES } from '../catalogue/catalogue';
import {
  amount_input_display,
  amount_input_parse,
  numeric_input_error,
  numeric_input_value,
  fit_text_to_width,
  format_field_value,
  is_amount_field,
  recap_field_label,
  type FittableElement,
} from './field_presentation';

const NBSP = '\u00A0';

describe('is_amount_field', () => {
  it('marks exactly the montant fields and reste_a_payer of the five modules', () => {
    const montants = MODULES.flatMap((m) => m.champs).filter((c) => is_amount_field(c.cle, c.type)).map((c) => c.cle);
    const attendus = MODULES.flatMap((m) => m.champs).filter((c) => c.type === 'montant' || c.cle === 'reste_a_payer').map((c) => c.cle);
    expect(montants).toEqual(attendus);
    for (const cle of ['age_enfant', 'nb_enfants_concernes', 'quantite_unites', 'jours_garde_mois']) {
      expect(is_amount_field(cle, 'entier')).toBe(false);
    }
  });

  it.each([
    ['total_general', 'calcule', true],
    ['taux_montant', 'calcule', false],
    ['frais', 'decimal', true],
    ['frais', 'texte', false],
  ])('%s (%s) -> %s', (cle, type, attendu) => {
    expect(is_amount_field(cle, type)).toBe(attendu);
  });
});

describe('format_field_value', () => {
  it.each([
    [{ cle: 'montant_verse', type: 'montant' }, '', '0 FCFA'],
    [{ cle: 'montant_verse', type: 'montant' }, '12 500,4', `12${NBSP}500 FCFA`],
    [{ cle: 'montant_verse', type: 'montant' }, 'abc', '0 FCFA'],
    [{ cle: 'nom', type: 'texte' }, '', '—'],
    [{ cle: 'nom', type: 'texte' }, '   ', '—'],
    [{ cle: 'nom', type: 'texte' }, '  Awa  ', 'Awa'],
    [{ cle: 'age_enfant', type: 'entier' }, 1200, `1${NBSP}200`],
    [{ cle: 'poids', type: 'decimal' }, '1234,567', `1${NBSP}234,57`],
    [{ cle: 'distance', type: 'entier', libelle: 'Distance parcourue (km)' }, 12345.6, '12 346 km'],
    [{ cle: 'taux_pct', type: 'decimal' }, 12.345, '12,35 %'],
    [{ cle: 'age_enfant', type: 'entier' }, 'douze', 'douze'],
  ])('%o of %o', (champ, valeur, attendu) => {
    const texte = format_field_value(champ as never, valeur);
    expect(texte).toBe(attendu);
  });

  it('never shows the narrow no-break space of the platform formatter', () => {
    expect(format_field_value({ cle: 'n', type: 'entier' }, 1234567)).not.toMatch(/\u202F/);
    expect(format_field_value({ cle: 'montant', type: 'montant' }, 5000, 'CDF')).toBe(`5${NBSP}000 CDF`);
  });
});

describe('numeric inputs', () => {
  it.each([
    ['12 500', false, 12500],
    ['1.000', false, 1000],
    ['1,000', false, 1000],
    ['12,5', false, 125],
    ['12,5', true, 12.5],
    ['-', false, ''],
    ['-3', false, -3],
    ['', false, ''],
    ['--3', false, ''],
    ['1\u202F000', false, 1000],
  ])('parse %s (decimals %s) -> %s', (texte, decimales, attendu) => {
    expect(amount_input_parse(texte, decimales)).toBe(attendu);
  });

  // What an input of each kind stores for a typed text: amounts never lose their separator silently.
  it.each([
    ['montant_don', 'montant', '150 000,50', '150 000,50', true],
    ['montant_don', 'montant', '12,5', '12,5', true],
    ['montant_don', 'montant', '150000,', '150000,', true],
    ['montant_don', 'montant', '150 000', 150000, false],
    ['montant_don', 'montant', '150000', 150000, false],
    ['montant_don', 'montant', '-15', -15, false],
    ['montant_don', 'montant', '1.000.000', 1000000, false],
    ['montant_don', 'montant', '1,000', 1000, false],
    ['reste_a_payer', 'calcule', '1,5', '1,5', true],
    ['cout_mensuel_charge', 'entier', '2 500,75', '2 500,75', true],
    ['taux_reussite', 'decimal', '150 000,50', 150000.5, false],
    ['quantite_unites', 'entier', '12,5', 125, false],
  ])('%s (%s) typed %j stores %j', (cle, type, texte, attendu, refuse) => {
    const valeur = numeric_input_value(cle, type, texte);
    expect(valeur).toBe(attendu);
    expect(numeric_input_error(cle, type, valeur)).toBe(refuse ? "Les montants s'écrivent sans centimes." : null);
  });

  it('shows a refused amount as typed, focused or not', () => {
    expect(amount_input_display('150 000,50', 'montant', false)).toBe('150 000,50');
    expect(amount_input_display('150 000,50', 'montant', true)).toBe('150 000,50');
  });

  it.each([
    [12500, 'montant', true, '12500'],
    [12500, 'montant', false, '12 500'],
    [12500.7, 'montant', false, '12 500'],
    [-4000, 'entier', false, '-4 000'],
    ['', 'montant', false, ''],
    [null, 'montant', false, ''],
    ['abc', 'montant', false, 'abc'],
    [1234.56789, 'decimal', false, '1 234,5679'],
  ])('display %s (%s, focused %s) -> %s', (valeur, type, focus, attendu) => {
    expect(amount_input_display(valeur, type, focus)).toBe(attendu);
  });
});

describe('recap_field_label', () => {
  it.each([
    [{ cle: 'quantite_unites', type: 'entier', libelle: 'Quantité (sacs / cartons)' }, 'Quantité'],
    [{ cle: 'date_mouvement', type: 'date', libelle: 'Date réception / sortie' }, 'Date réception / sortie'],
    [{ cle: 'kilometrage', type: 'entier', libelle: 'Distance' }, 'Kilométrage'],
    [{ cle: 'x', type: 'texte', libelle: 'Frais de (FCFA)' }, 'Frais'],
  ])('%o -> %s', (champ, attendu) => {
    expect(recap_field_label(champ as never)).toBe(attendu);
  });
});

describe('fit_text_to_width', () => {
  // A title whose content shrinks with its font size and letter spacing.
  function title(texteEnEm: number, largeur: number): FittableElement {
    const style = { fontSize: '', letterSpacing: '' };
    return {
      style,
      clientWidth: largeur,
      get scrollWidth() {
        const taille = parseFloat(style.fontSize) || 16;
        const espacement = parseFloat(style.letterSpacing) || 0;
        return texteEnEm * taille * (1 + espacement * 2);
      },
    };
  }

  it('keeps the largest size and no letter spacing when the title fits', () => {
    const e = title(10, 300);
    fit_text_to_width(e, { minPx: 13.5, maxPx: 20 });
    expect(e.style.fontSize).toBe('20px');
    expect(e.style.letterSpacing).toBe('');
  });

  it('shrinks the font, then tightens the letters, never below the minimum', () => {
    const e = title(40, 200);
    fit_text_to_width(e, { minPx: 10, maxPx: 16.5 });
    expect(parseFloat(e.style.fontSize)).toBeLessThanOrEqual(10.01);
    expect(parseFloat(e.style.fontSize)).toBeGreaterThanOrEqual(10);
    expect(parseFloat(e.style.letterSpacing)).toBeCloseTo(-0.04, 3);
  });

  it('leaves a hidden or tiny element at the largest size', () => {
    const e = title(20, 30);
    fit_text_to_width(e);
    expect(e.style.fontSize).toBe('17px');
    expect(() => fit_text_to_width(null)).not.toThrow();
  });
});
