// One reading of a stored amount, whatever reads it: the display, the list's totals (PDF list,
// phone list, indicator cards), the donor receipt's amount and the amount in words.
import { describe, expect, it } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { phone_columns, phone_list_totals } from '../modules/compact_list';
import { format_field_value } from '../modules/field_presentation';
import { indicator_number, indicator_text } from '../modules/module_list';
import { amount_number, amount_total, format_amount } from '../values/amounts';
import { default_structure_settings } from '../storage/settings';
import { amount_in_words } from './amount_words';
import { build_module_document_options, list_document_columns, receipt_amount } from './module_documents';

const module5 = module_by_id('module5') as ModuleDefinition;
const ctx = { module: module5, structure: default_structure_settings(), date: '14/12/2026' };
const montant = module5.champs.find((c) => c.cle === 'montant_attendu')!;
// N marks the no-break space U+00A0 that groups the digits of a shown amount.
const shown = (motif: string) => motif.replace(/N/g, '\u00A0');

/** Everything that reads the stored value of `montant_attendu`, in one record (or two for the totals). */
function readings(stored: unknown) {
  const record: FieldValues = { id: 'r1', num_recu_don: 'DON-1', montant_verse: 0, montant_attendu: stored };
  const list = build_module_document_options(ctx, [record, { ...record, id: 'r2' }], 'État', 'landscape', 'liste');
  const column = list_document_columns(module5, 'landscape').indexOf('montant_attendu');
  return {
    display: format_field_value(montant, stored),
    documentCell: list.lignes[0][column],
    listTotal: list.ligneTotaux?.[column],
    phoneTotal: format_amount(phone_list_totals([record, record], phone_columns(module5))!.montant_attendu),
    receipt: receipt_amount(module5, record),
    words: amount_in_words(stored),
  };
}

describe('the reading of a stored amount', () => {
  it.each<[string, unknown, string, string, number | null, string]>([
    ['a number', 150000, '150N000 FCFA', '300N000 FCFA', 150000, 'Cent cinquante mille francs CFA'],
    ['a text with a plain space', '150 000', '150N000 FCFA', '300N000 FCFA', 150000, 'Cent cinquante mille francs CFA'],
    ['a text with a no-break space', '150\u00A0000', '150N000 FCFA', '300N000 FCFA', 150000, 'Cent cinquante mille francs CFA'],
    ['a text with a narrow no-break space', '150\u202F000', '150N000 FCFA', '300N000 FCFA', 150000, 'Cent cinquante mille francs CFA'],
    ['a text with a decimal comma', '1 250,50', '1N251 FCFA', '2N501 FCFA', 1250.5, 'Mille deux cent cinquante et un francs CFA'],
    ['a text that is no number', 'beaucoup', '0 FCFA', '0 FCFA', null, 'Zéro franc CFA'],
    ['a hexadecimal text', '0x10', '0 FCFA', '0 FCFA', null, 'Zéro franc CFA'],
    ['an object', { toString: 1, valeur: 5 }, '0 FCFA', '0 FCFA', null, 'Zéro franc CFA'],
    ['nothing', undefined, '0 FCFA', '0 FCFA', null, 'Zéro franc CFA'],
  ])('%s', (_, stored, display, total, receipt, words) => {
    const r = readings(stored);
    expect(r.display).toBe(shown(display));
    expect(r.documentCell).toBe(shown(display));
    expect(r.listTotal).toBe(shown(total));
    expect(r.phoneTotal).toBe(shown(total));
    expect(r.receipt).toBe(receipt);
    expect(r.words).toBe(words);
  });

  it('is the receipt of the donor sheet, in words', () => {
    const o = build_module_document_options(ctx, [{ id: 'x', montant_verse: '', montant_attendu: '150\u202F000' }], module5.objetCentral, 'portrait', 'fiche');
    expect(o.mentionSommeEnLettres).toBe('Cent cinquante mille francs CFA');
  });

  it('counts a text amount in the indicator cards', () => {
    const received = module5.indicateurs.find((k) => k.libelle === 'Total encaissé')!;
    const rows = [{ montant_verse: '100\u202F000' }, { montant_verse: 2500 }, { montant_verse: 'beaucoup' }];
    expect(indicator_text(received, indicator_number(received, rows), 'FCFA')).toBe(shown('102N500 FCFA'));
  });
});

describe('totals of huge amounts', () => {
  it.each<[string, unknown[], string]>([
    // 1e308 as stored is the double nearest to it, whose every digit the total keeps.
    ['two amounts of 1e308', [1e308, 1e308], (BigInt(1e308) * 2n).toString()],
    ['amounts past 2^53 keep their units', [2 ** 53, 1, 1], '9007199254740994'],
    ['opposite huge amounts cancel out', [1e308, -1e308, 5], '5'],
    ['centimes are rounded once, on the total', [0.1, 0.2, 1000.005, 250], '1250'],
  ])('%s', (_, values, digits) => {
    const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00A0');
    expect(format_amount(amount_total(values))).toBe(`${grouped} FCFA`);
  });

  it('to the cent while a double holds the total exactly', () => {
    expect(amount_total([1000.005, '250', undefined, 'beaucoup', 0.1, 0.2])).toBe(1250.31);
    expect(amount_total([0.125, 0.125])).toBe(0.25);
    expect(amount_total([-0.005])).toBe(0);
    expect(typeof amount_total([1e308])).toBe('bigint');
  });

  it('never shows an overflowed sum as 0 in the list, the phone totals or the indicators', () => {
    const rows = [1e308, 1e308].map((v, i) => ({ id: `h${i}`, num_recu_don: `H-${i}`, montant_attendu: v, montant_verse: v }));
    const list = build_module_document_options(ctx, rows, 'État', 'landscape', 'liste');
    // The expected and received amounts both hold 1e308 twice.
    const huge = (list.ligneTotaux ?? []).filter((t) => t.startsWith('200\u00A0000\u00A0000') && t.endsWith(' FCFA'));
    expect(huge).toHaveLength(2);
    expect(format_amount(phone_list_totals(rows, phone_columns(module5))!.montant_attendu)).toMatch(/^200\u00A0000/);
    const received = module5.indicateurs.find((k) => k.libelle === 'Total encaissé')!;
    expect(indicator_text(received, indicator_number(received, rows), 'FCFA')).toMatch(/^200\u00A0000\u00A0000/);
  });

  it('reads huge stored values exactly, never in exponent form', () => {
    expect(amount_number('1e308')).toBe(1e308);
    expect(amount_number('1e309')).toBe(0);
    expect(format_amount(1e21)).toBe('1\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000 FCFA');
  });
});
