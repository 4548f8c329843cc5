import { describe, expect, it } from 'vitest';
import { cut_value } from './conflict_value';

describe('cut_value', () => {
  const emoji = '😀';
  it.each<[string, string, number, { debut: string; coupee: boolean; longueur: string }]>([
    ['a short value, whole', 'Riz', 300, { debut: 'Riz', coupee: false, longueur: '' }],
    ['exactly the shown length, whole', 'a'.repeat(300), 300, { debut: 'a'.repeat(300), coupee: false, longueur: '' }],
    ['one character more, cut', 'a'.repeat(301), 300, { debut: `${'a'.repeat(300)}…`, coupee: true, longueur: '301 caractères' }],
    ['a megabyte, cut with its length grouped', 'b'.repeat(1_000_000), 300, { debut: `${'b'.repeat(300)}…`, coupee: true, longueur: '1\u202f000\u202f000 caractères' }],
    ['a character of two units at the cut, kept whole or not at all', `ab${emoji}cd`, 3, { debut: 'ab…', coupee: true, longueur: '6 caractères' }],
  ])('%s', (_n, texte, max, attendu) => {
    expect(cut_value(texte, max)).toEqual(attendu);
  });
});
