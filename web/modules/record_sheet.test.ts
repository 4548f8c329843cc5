import { describe, expect, it } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { FieldDefinition, ModuleDefinition } from '../catalogue/catalogue_model';
import { format_field_value } from './field_presentation';
import { sheet_item_spans, sheet_title } from './record_sheet';

const module1 = module_by_id('module1') as ModuleDefinition;
const t = (type: FieldDefinition['type']) => ({ type });

describe('record sheet', () => {
  it('half, half, full, half gives half, half, full, full', () => {
    expect(sheet_item_spans([t('texte'), t('texte'), t('textarea'), t('texte')], ['a', 'b', 'c', 'd'])).toEqual([
      'half',
      'half',
      'full',
      'full',
    ]);
  });

  it('a value over 26 characters takes a whole line, and cuts a waiting pair', () => {
    expect(sheet_item_spans([t('texte'), t('texte'), t('texte')], ['a', 'x'.repeat(27), 'b'])).toEqual(['full', 'full', 'full']);
    expect(sheet_item_spans([t('texte'), t('texte')], ['a', 'x'.repeat(26)])).toEqual(['half', 'half']);
  });

  it('module 1 with empty observations shows a dash, on a whole line', () => {
    const record = { id: 'r', num_dossier: 'FYR-1', observations: '' };
    const textes = module1.champs.map((c) => format_field_value(c, record[c.cle as keyof typeof record], 'FCFA'));
    expect(textes.at(-1)).toBe('—');
    expect(sheet_item_spans(module1.champs, textes).at(-1)).toBe('full');
  });

  it('the title names the first list column, else the start of the id', () => {
    expect(sheet_title(module1, { id: 'abc', num_dossier: 'FYR-ENF-001' })).toBe('Fiche Enfant accueilli — FYR-ENF-001');
    expect(sheet_title(module1, { id: '0123456789abcdef' })).toBe('Fiche Enfant accueilli — 01234567');
  });
});
