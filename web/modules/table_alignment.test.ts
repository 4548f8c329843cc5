// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  TABLE_ALIGN_KEY,
  alignment_override_count,
  default_alignment,
  effective_alignment,
  empty_alignment_prefs,
  read_table_alignment,
  reset_table_alignment,
  sanitize_alignment_prefs,
  save_table_alignment,
  set_cell_alignment,
  set_column_alignment,
  set_table_density,
} from './table_alignment';

beforeEach(() => localStorage.clear());

describe('sanitize_alignment_prefs', () => {
  it.each([
    ['not an object', 'texte', empty_alignment_prefs()],
    ['an array', [1, 2], empty_alignment_prefs()],
    ['an unknown density', { densiteGlobale: 'serre' }, empty_alignment_prefs()],
    [
      'entries with wrong values',
      {
        densiteGlobale: 'compact',
        colonnes: { a: { h: 'middle' }, b: { h: 'right', v: 'haut', pad: 'confort', x: 1 }, c: 'right' },
        cellules: { 'r1::a': { v: 'bottom' }, 'r2::a': null },
      },
      { densiteGlobale: 'compact', colonnes: { b: { h: 'right', pad: 'confort' } }, cellules: { 'r1::a': { v: 'bottom' } } },
    ],
  ])('%s', (_cas, stocke, attendu) => {
    expect(sanitize_alignment_prefs(stocke)).toEqual(attendu);
  });

  it('cleans what it reads and keeps other modules on save', () => {
    localStorage.setItem(TABLE_ALIGN_KEY, JSON.stringify({ module1: { colonnes: { a: { h: 'middle' } } }, module2: { densiteGlobale: 'confort' } }));
    expect(read_table_alignment('module1')).toEqual(empty_alignment_prefs());
    save_table_alignment('module1', set_table_density(empty_alignment_prefs(), 'compact'));
    const tout = JSON.parse(localStorage.getItem(TABLE_ALIGN_KEY) as string);
    expect(tout.module2.densiteGlobale).toBe('confort');
    expect(tout.module1.densiteGlobale).toBe('compact');
    expect(reset_table_alignment('module1')).toEqual(empty_alignment_prefs());
    expect(read_table_alignment('module3')).toEqual(empty_alignment_prefs());
    localStorage.setItem(TABLE_ALIGN_KEY, 'null');
    expect(read_table_alignment('module2')).toEqual(empty_alignment_prefs());
  });
});

describe('effective_alignment', () => {
  it.each([
    ['num_dossier', 'texte', 'center'],
    ['ref_scolarite', 'texte', 'center'],
    ['date_mouvement', 'date', 'center'],
    ['reste_a_payer', 'calcule', 'right'],
    ['montant_verse', 'montant', 'right'],
    ['nom_enfant', 'texte', 'left'],
    ['statut', 'statut', 'center'],
    ['etat_stock', 'texte', 'center'],
    ['id', 'texte', 'center'],
    ['frais_ecolage_kits', 'texte', 'right'],
    ['note_finale', 'calcule', 'right'],
    ['note_finale', 'texte', 'left'],
  ])('default of %s (%s) is %s', (cle, type, h) => {
    expect(default_alignment(cle, type)).toBe(h);
    expect(effective_alignment(empty_alignment_prefs(), 'r1', cle, type)).toEqual({ h, v: 'middle', pad: 'normal' });
  });

  it('takes the cell entry, then the column entry, then the defaults and the density', () => {
    let prefs = set_table_density(empty_alignment_prefs(), 'compact');
    prefs = set_column_alignment(prefs, 'nom_enfant', { h: 'right', v: 'top' });
    prefs = set_cell_alignment(prefs, 'r1', 'nom_enfant', { h: 'center' });
    prefs = set_cell_alignment(prefs, 'r1', 'nom_enfant', { pad: 'confort' });
    expect(effective_alignment(prefs, 'r1', 'nom_enfant', 'texte')).toEqual({ h: 'center', v: 'top', pad: 'confort' });
    expect(effective_alignment(prefs, 'r2', 'nom_enfant', 'texte')).toEqual({ h: 'right', v: 'top', pad: 'compact' });
    expect(effective_alignment(prefs, '__header__', 'date_don', 'date')).toEqual({ h: 'center', v: 'middle', pad: 'compact' });
    expect(alignment_override_count(prefs)).toBe(3);
  });

  it('counts a density other than normal as one customisation', () => {
    expect(alignment_override_count(set_table_density(empty_alignment_prefs(), 'compact'))).toBe(1);
    expect(alignment_override_count(empty_alignment_prefs())).toBe(0);
  });
});
