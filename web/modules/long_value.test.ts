import { describe, expect, it } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { cut_text, sheet_value, value_chunks } from './long_value';
import { record_label } from './compact_list';
import { sheet_item_spans, sheet_title } from './record_sheet';

const module3 = module_by_id('module3') as ModuleDefinition;

describe('cut_text', () => {
  it.each([
    ['a short text stays whole', 'Riz', 5, 'Riz'],
    ['a text of exactly the bound stays whole', 'abcde', 5, 'abcde'],
    ['a longer text keeps bound - 1 characters and "…"', 'abcdefgh', 5, 'abcd…'],
    ['spaces before the cut are dropped', 'ab   cdefgh', 6, 'ab…'],
    ['a character of two units is never split', `abc${'😀'}def`, 5, 'abc…'],
    ['a character of two units before the cut stays whole', `ab${'😀'}cdef`, 5, `ab${'😀'}…`],
  ])('%s', (_, text, max, expected) => {
    expect(cut_text(text, max)).toBe(expected);
  });

  it('a megabyte of text is cut to the bound', () => {
    const cut = cut_text('r'.repeat(1_000_000), 300);
    expect(cut).toHaveLength(300);
    expect(cut.endsWith('r…')).toBe(true);
  });
});

describe('sheet_value', () => {
  it('a value within the bound is shown whole, nothing hidden', () => {
    expect(sheet_value('Riz parfumé', 20)).toEqual({ shown: 'Riz parfumé', hidden: 0 });
  });

  it('a longer value shows its beginning and counts what waits', () => {
    expect(sheet_value('abcdefghij', 5)).toEqual({ shown: 'abcd…', hidden: 6 });
    const { shown, hidden } = sheet_value('x'.repeat(1_000_000));
    expect(shown.length).toBeLessThan(5_000);
    expect(shown.length - 1 + hidden).toBe(1_000_000);
  });
});

describe('a record holding megabytes in its first column', () => {
  const record = { id: '0123456789abcdef', num_bon_economat: `ECO-${'9'.repeat(1_000_000)}` };

  it('is named by a cut in its sheet title and in menus', () => {
    for (const nom of [sheet_title(module3, record), record_label(module3, record)]) {
      expect(nom.startsWith("Fiche Entrée ou sortie d'économat — ECO-999")).toBe(true);
      expect(nom.endsWith('…')).toBe(true);
      expect(nom.length).toBeLessThan(400);
    }
  });

  it('takes a whole line in the sheet', () => {
    expect(sheet_item_spans([{ type: 'texte' }, { type: 'texte' }], ['a', 'x'.repeat(1_000_000)])).toEqual(['full', 'full']);
  });
});

describe('value_chunks', () => {
  it('the blocks put together give the value back, none over the size', () => {
    for (const text of ['Riz parfumé, sacs de 25 kg. '.repeat(40_000), 'r'.repeat(1_000_003), `${'😀'.repeat(3_000)}x`]) {
      const chunks = value_chunks(text, 4_000);
      expect(chunks.join('')).toBe(text);
      expect(Math.max(...chunks.map((c) => c.length))).toBeLessThanOrEqual(4_000);
      expect(chunks.length).toBeLessThan(text.length / 3_000);
    }
  });

  it('a block ends after a space near its end, so that a word stays whole', () => {
    expect(value_chunks('aaaa bbbb cccc', 7)).toEqual(['aaaa ', 'bbbb ', 'cccc']);
  });

  it('without a space, a block never ends inside a character of two units', () => {
    const chunks = value_chunks('😀😀😀', 3);
    expect(chunks).toEqual(['😀', '😀', '😀']);
  });

  it('a short or empty value is one block or none', () => {
    expect(value_chunks('Riz', 4_000)).toEqual(['Riz']);
    expect(value_chunks('', 4_000)).toEqual([]);
  });
});
