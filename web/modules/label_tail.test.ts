import { describe, expect, it } from 'vitest';
import { trim_label_tail } from './label_tail';

describe('trim_label_tail', () => {
  it.each([
    ['Reste à', 'Reste à'],
    ['Montant à', 'Montant à'],
    ['Reste à  /', 'Reste à'],
    ['Frais de', 'Frais'],
    ['Date de la', 'Date de'],
    ["Nom de l'", 'Nom de'],
    ['Nom de l’', 'Nom de'],
    ['Origine du placement et', 'Origine du placement'],
    ['Dons en nature ou', 'Dons en nature'],
    ['Coût /', 'Coût'],
    ['Quantité & …', 'Quantité'],
    ['Planning-de', 'Planning-de'],
    ['de', 'de'],
    ['Âge   de', 'Âge'],
    ['Cadeau', 'Cadeau'],
  ])('%j -> %j', (texte, attendu) => {
    expect(trim_label_tail(texte)).toBe(attendu);
  });
});
