import { describe, expect, it } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { FieldDefinition, ModuleDefinition } from '../catalogue/catalogue_model';
import { default_structure_settings } from '../storage/settings';
import { empty_alignment_prefs, set_cell_alignment, set_table_density } from '../modules/table_alignment';
import {
  blank_form_options,
  build_module_document_options,
  list_document_columns,
  module_pdf_file_name,
  module_share_file_name,
  receipt_amount,
  record_reference,
} from './module_documents';

const module1 = module_by_id('module1') as ModuleDefinition;
const module5 = module_by_id('module5') as ModuleDefinition;
const structure = { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' };
const ctx = (module: ModuleDefinition) => ({ module, structure, date: '14/12/2026' });

const f = (cle: string, type: FieldDefinition['type'] = 'texte'): FieldDefinition => ({ cle, libelle: `Libellé ${cle}`, type });
// Six list columns, nine fields of which one is a textarea: the landscape list adds two more.
const fixture: ModuleDefinition = {
  ...module1,
  id: 'fixture',
  champs: [f('code'), f('montant_du', 'montant'), f('c'), f('d'), f('e'), f('g'), f('notes', 'textarea'), f('h', 'date'), f('total', 'calcule')],
  colonnes: ['montant_du', 'code', 'c', 'd', 'e', 'g'],
};

describe('record sheet', () => {
  it.each([
    [{ montant_verse: 0, montant_attendu: 150000 }, 'Cent cinquante mille francs CFA'],
    [{ montant_verse: 80000, montant_attendu: 150000 }, 'Quatre-vingt mille francs CFA'],
    [{ montant_verse: '', montant_attendu: '2500' }, 'Deux mille cinq cents francs CFA'],
    [{ montant_verse: 0, montant_attendu: 0 }, undefined],
    [{ montant_verse: -5, montant_attendu: NaN }, undefined],
  ])('the donor receipt of %j states %s', (values, words) => {
    const o = build_module_document_options(ctx(module5), [{ id: 'x', ...values }], module5.objetCentral, 'portrait', 'fiche');
    expect(o.mentionSommeEnLettres).toBe(words);
  });

  it("never states an amount in words outside the money module, whatever its amount fields", () => {
    const o = build_module_document_options(ctx(module1), [{ id: 'x', cout_mensuel_charge: 45000 }], module1.objetCentral, 'portrait', 'fiche');
    expect(o.mentionSommeEnLettres).toBeUndefined();
    expect(receipt_amount(module1, { cout_mensuel_charge: 45000 })).toBe(45000);
  });

  it('builds one pair per field, amounts styled, long or textarea values full width, and the subtitle', () => {
    const o = build_module_document_options(
      ctx(module5),
      [{ id: 'x', num_recu_don: 'DON-1', montant_verse: 1000, observations: 'court', bienfaiteur_parrain: 'N'.repeat(49) }],
      module5.objetCentral,
      'landscape',
      'fiche',
    );
    expect(o.pairesFiche).toHaveLength(module5.champs.length);
    const by = (cle: string) => o.pairesFiche![module5.champs.findIndex((c) => c.cle === cle)];
    expect(by('montant_verse')).toMatchObject({ estMontant: true, pleineLargeur: false });
    expect(by('observations').pleineLargeur).toBe(true);
    expect(by('bienfaiteur_parrain').pleineLargeur).toBe(true);
    expect(o.sousTitre).toBe(`${module5.nom} — Document officiel Paysage (A4 horizontal)`);
    expect(o.entetes).toEqual([]);
    expect(o.reference).toBe('DON-1');
  });

  it.each([
    [{ id: 'abcdef123456', num_recu_don: '' }, ''],
    [{ id: 'abcdef123456' }, 'abcdef12'],
    [{ id: 'abcdef123456', num_recu_don: 42 }, '42'],
  ])('takes the reference of %j as %j', (record, reference) => {
    expect(record_reference(record, 'num_recu_don')).toBe(reference);
  });
});

describe('list', () => {
  it('adds non-textarea fields in landscape up to 9 columns and keeps 6 in portrait', () => {
    expect(list_document_columns(fixture, 'landscape')).toEqual(['montant_du', 'code', 'c', 'd', 'e', 'g', 'h', 'total']);
    expect(list_document_columns(fixture, 'portrait')).toEqual(['montant_du', 'code', 'c', 'd', 'e', 'g']);
  });

  it('puts "TOTAL (n)" in the first column even when it is an amount, and sums the other amount columns', () => {
    const o = build_module_document_options(
      ctx(module5),
      [
        { id: 'a', montant_attendu: 1000, montant_verse: '500' },
        { id: 'b', montant_attendu: 'x', montant_verse: 250.4 },
      ],
      'État — Dons',
      'portrait',
      'liste',
    );
    expect(o.ligneTotaux).toEqual(['TOTAL (2)', '', '', '', '1\u00A0000 FCFA', '750 FCFA']);
    const first_amount = build_module_document_options(ctx(fixture), [{ id: 'a', montant_du: 10 }], 'État', 'portrait', 'liste');
    expect(first_amount.ligneTotaux?.[0]).toBe('TOTAL (1)');
    expect(first_amount.reference).toBe('10');
  });

  it('has no totals row without an amount column or without records', () => {
    const no_amount = { ...fixture, colonnes: ['code', 'c'] };
    expect(build_module_document_options(ctx(no_amount), [{ id: 'a' }], 'T', 'portrait', 'liste').ligneTotaux).toBeUndefined();
    expect(build_module_document_options(ctx(module5), [], 'T', 'portrait', 'liste').ligneTotaux).toBeUndefined();
  });

  it('applies the module table preferences to headers and cells, by record id', () => {
    let prefs = set_cell_alignment(empty_alignment_prefs(), 'b', 'date_don', { h: 'right', v: 'top' });
    prefs = set_table_density(prefs, 'compact');
    const o = build_module_document_options({ ...ctx(module5), alignement: prefs }, [{ id: 'a' }, { id: 'b' }], 'T', 'portrait', 'liste');
    expect(o.alignements).toEqual(['center', 'center', 'left', 'left', 'right', 'right']);
    expect(o.alignementsCellules![1][1]).toEqual({ h: 'right', v: 'top', pad: 'compact' });
    expect(o.alignementsCellules![0][1].h).toBe('center');
    expect(o.densiteTableau).toBe('compact');
  });
});

describe('blank form', () => {
  it('in portrait keeps the first 5 non-computed fields and 12 numbered rows, unsigned', () => {
    const o = blank_form_options(fixture, structure, 'portrait', '14/12/2026');
    expect(o.entetes).toEqual(['Repère', 'Libellé code', 'Libellé montant_du', 'Libellé c', 'Libellé d', 'Libellé e', 'Reporté', 'Réf. app']);
    expect(o.lignes).toHaveLength(12);
    expect(o.lignes[11]).toEqual(['12', '', '', '', '', '', '[ ]', '']);
    expect(o.signable).toBe(false);
    expect(o.titre).toBe(`Fiche de saisie vierge — ${fixture.nom}`);
  });

  it('in landscape keeps 8 fields (never the computed one) and 10 rows', () => {
    const o = blank_form_options(fixture, structure, 'landscape');
    expect(o.entetes).toHaveLength(11);
    expect(o.entetes).not.toContain('Libellé total');
    expect(o.lignes).toHaveLength(10);
  });
});

describe('file names', () => {
  it.each([
    ['liste', 'module5-landscape-1700000000000.pdf', 'module5-landscape.pdf'],
    ['vierge', 'fiche-vierge-module5-landscape-1700000000000.pdf', 'fiche-vierge-module5-landscape.pdf'],
  ] as const)('%s', (kind, saved, shared) => {
    expect(module_pdf_file_name('module5', kind, 'landscape', 1_700_000_000_000)).toBe(saved);
    expect(module_share_file_name('module5', kind, 'landscape')).toBe(shared);
  });
});
