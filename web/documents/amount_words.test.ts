import { describe, expect, it } from 'vitest';
import { amount_in_words, currency_name_fr, is_financial_document, number_to_words_fr } from './amount_words';

describe('amount_in_words', () => {
  it.each([
    [0, 'Zéro franc CFA'],
    [1, 'Un franc CFA'],
    [2, 'Deux francs CFA'],
    [80, 'Quatre-vingts francs CFA'],
    [80_000, 'Quatre-vingt mille francs CFA'],
    [80_000_000, 'Quatre-vingts millions francs CFA'],
    [200, 'Deux cents francs CFA'],
    [201, 'Deux cent un francs CFA'],
    [200_000, 'Deux cent mille francs CFA'],
    [1_000, 'Mille francs CFA'],
    [1_001, 'Mille un francs CFA'],
    [21_000, 'Vingt et un mille francs CFA'],
    [71, 'Soixante et onze francs CFA'],
    [91, 'Quatre-vingt-onze francs CFA'],
    [99, 'Quatre-vingt-dix-neuf francs CFA'],
    [1_000_000, 'Un million francs CFA'],
    [2_000_000_000, 'Deux milliards francs CFA'],
    [1250.5, 'Mille deux cent cinquante et un francs CFA'],
    [-15, 'Moins quinze francs CFA'],
    [2.5, 'Trois francs CFA'],
    [-2.5, 'Moins deux francs CFA'],
    [-0.4, 'Zéro franc CFA'],
    [NaN, 'Zéro franc CFA'],
    [Infinity, 'Zéro franc CFA'],
    ['abc', 'Zéro franc CFA'],
    [undefined, 'Zéro franc CFA'],
    ['150000', 'Cent cinquante mille francs CFA'],
    [180_081, 'Cent quatre-vingt mille quatre-vingt-un francs CFA'],
    [999_999_999_999, 'Neuf cent quatre-vingt-dix-neuf milliards neuf cent quatre-vingt-dix-neuf millions neuf cent quatre-vingt-dix-neuf mille neuf cent quatre-vingt-dix-neuf francs CFA'],
    [1e12, 'Mille milliards francs CFA'],
    [2_000_000_000_001, 'Deux mille milliards un francs CFA'],
    [1_200_000_000_000, 'Mille deux cents milliards francs CFA'],
  ])('%s gives %s', (amount, words) => {
    expect(amount_in_words(amount)).toBe(words);
  });

  it.each([
    ['CDF', 5, 'Cinq francs congolais'],
    ['cdf ', 1, 'Un franc congolais'],
    ['EUR', 2, 'Deux euros'],
    ['€', 1, 'Un euro'],
    ['USD', 3, 'Trois dollars américains'],
    ['$', 1, 'Un dollar américain'],
    ['XAF', 2, 'Deux francs CFA'],
    ['', 2, 'Deux francs CFA'],
  ])('currency %s: %s gives %s', (code, amount, words) => {
    expect(amount_in_words(amount, code)).toBe(words);
  });

  it('names the currency in the singular for 0 and 1 only', () => {
    expect(currency_name_fr('FCFA', false)).toBe('franc CFA');
    expect(number_to_words_fr(-0.9)).toBe('zéro');
  });
});

describe('is_financial_document', () => {
  it.each([
    ['Don financier ou opération économe', 'dons_parrainages_caisse_orphelinat', true],
    ['Enfant accueilli', 'enfants_pensionnaires_orphelinat', false],
    ['Reçu de don', '', true],
    ['RECU', '', true],
    ['Décharge', '', true],
    ['Indemnités de garde', '', true],
    ['Règlement intérieur', '', true],
    ["Entrée ou sortie d'économat", 'economat_vivres_dons_nature', false],
    ['Membre du personnel ou bénévole', 'personnel_gardes_benevoles_orphelinat', false],
  ])('%s / %s -> %s', (title, table, expected) => {
    expect(is_financial_document(title, table)).toBe(expected);
  });
});
