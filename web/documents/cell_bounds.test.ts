import { describe, expect, it } from 'vitest';
import { default_structure_settings } from '../storage/settings';
import { bound_text, bounded_document, cell_bounds, document_bounds, text_width_em, type CellBounds } from './cell_bounds';
import type { DocumentOptions } from './document_options';
import { build_print_html } from './print_html';

const b = (perLine: number, maxLines: number, maxChars = perLine * maxLines): CellBounds => ({ perLine, maxLines, maxChars, widthEm: perLine });

describe('bound_text', () => {
  it.each<[string, string, CellBounds, string]>([
    ['a text within its bounds', 'court', b(10, 2), 'court'],
    ['a text filling them exactly', 'abcdefghij\nklmnopqrst', b(10, 2, 100), 'abcdefghij\nklmnopqrst'],
    ['one line too many', 'l1\nl2\nl3\nl4', b(10, 3), 'l1\nl2\nl3…'],
    ['a full last line, whose last character gives way to the mark', 'abcdefghij\nklmnopqrst\nz', b(10, 2, 100), 'abcdefghij\nklmnopqrs…'],
    ['line breaks counted among the characters', 'abcdefghij\nklmnopqrst', b(10, 2), 'abcdefghij\nklmnopqr…'],
    ['a line wrapping past the last one', 'x'.repeat(25), b(10, 2), `${'x'.repeat(19)}…`],
    ['CRLF as one line break', 'l1\r\nl2\r\nl3', b(10, 2), 'l1\r\nl2…'],
    ['more characters than allowed', 'mot '.repeat(20), b(100, 100, 10), 'mot mot m…'],
    ['an emoji never split in two', `abcdefgh${'😀'.repeat(3)}`, b(10, 1), 'abcdefgh…'],
    ['spaces before the cut', 'abc      defghijk', b(8, 1), 'abc…'],
  ])('%s', (_, text, bounds, expected) => {
    expect(bound_text(text, bounds)).toBe(expected);
  });

  // How long it takes is measured in bench/text_bounds.bench.ts.
  it('cuts a value of megabytes as it cuts the characters it keeps', () => {
    const huge = `${'a'.repeat(50)}\n`.repeat(200_000);
    const bounds = cell_bounds('portrait', 80, 8, 0.5);
    const shown = bound_text(huge, bounds);
    expect(shown).toBe(bound_text(huge.slice(0, bounds.maxChars + 1), bounds));
    expect(shown.endsWith('…')).toBe(true);
    expect(shown.length).toBeLessThanOrEqual(bounds.maxChars);
  });
});

describe('cell bounds of a document', () => {
  it('keep a body cell within half a page and a header cell within a sixth, in both orientations', () => {
    for (const orientation of ['portrait', 'landscape'] as const) {
      for (const columns of [1, 6, 9]) {
        const bounds = document_bounds({ orientation, entetes: Array(columns).fill('x') });
        // 1.3 line height against pdfmake's 1.17: the estimate errs on the short side.
        const page = orientation === 'portrait' ? 841.89 - 70 : 595.28 - 70;
        const font = columns >= 8 ? 8 : 9;
        expect(bounds.body.maxLines * font * 1.17).toBeLessThan(page * 0.5);
        expect(bounds.header.maxLines * font * 1.17).toBeLessThan(page * 0.17);
        expect(bounds.body.maxChars).toBe(bounds.body.perLine * bounds.body.maxLines);
      }
    }
  });

  it('measure words on the wide side', () => {
    expect(text_width_em('W')).toBeGreaterThan(text_width_em('i') * 3);
    expect(text_width_em('Émile') - text_width_em('Emile')).toBeCloseTo(0.08);
    expect(text_width_em('مرحبا')).toBeGreaterThan(5);
  });

  it('apply to every cell, box value and the reference of a document', () => {
    const long = 'x\n'.repeat(500);
    const o: DocumentOptions = {
      titre: 'État',
      reference: 'R'.repeat(5000),
      dateDocument: '14/12/2026',
      structure: default_structure_settings(),
      orientation: 'landscape',
      entetes: ['A', long],
      lignes: [['court', long]],
      ligneTotaux: ['TOTAL (1)', long],
      pairesFiche: [{ libelle: 'Notes', valeur: 'y'.repeat(100_000), estMontant: false, pleineLargeur: true }],
      sections: [{ titre: 'S', paragraphes: [long], tableau: { entetes: ['H'], lignes: [[long]] } }],
      signable: true,
    };
    const shown = bounded_document(o);
    const cut = (t: string | undefined) => t !== undefined && t.endsWith('…') && t.length < 10_000;
    expect(shown.lignes[0][0]).toBe('court');
    expect([shown.entetes[1], shown.lignes[0][1], shown.ligneTotaux![1], shown.pairesFiche![0].valeur, shown.reference].every(cut)).toBe(true);
    expect(shown.sections![0].tableau!.lignes[0][0].endsWith('…')).toBe(true);
    // Paragraphs may run over pages: they are left whole.
    expect(shown.sections![0].paragraphes[0]).toBe(long);
    expect(o.lignes[0][1]).toBe(long);
  });

  it('cut the header\'s name, lines and mentions as the PDF does, so the print twin of a 1 MB name stays small', () => {
    const name = 'Foyer Espérance '.repeat(70_000);
    const o: DocumentOptions = {
      titre: 'Fiche',
      dateDocument: '14/12/2026',
      structure: { ...default_structure_settings(), nomOrganisme: name, mentionsDroite: 'M\n'.repeat(500_000), niveaux: Array(1000).fill('Ministère') },
      entetes: [],
      lignes: [],
      signable: true,
    };
    const { headerColumn } = document_bounds(o);
    const shown = bounded_document(o).structure;
    expect(shown.nomOrganisme).toBe(bound_text(name, headerColumn));
    expect(shown.nomOrganisme.endsWith('…')).toBe(true);
    expect(shown.mentionsDroite.split('\n')).toHaveLength(headerColumn.maxLines);
    expect(shown.niveaux).toHaveLength(headerColumn.maxLines);
    const html = build_print_html(o);
    expect(html.length).toBeLessThan(20_000);
    expect(o.structure.nomOrganisme).toBe(name);
  });
});
