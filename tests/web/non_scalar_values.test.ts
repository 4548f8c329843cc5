// @vitest-environment jsdom
// A record holding objects where texts were expected (old data, a restore, a package) is shown
// as text by every view, never thrown on.
import { describe, expect, it } from 'vitest';
import { module_by_id } from '../../web/catalogue/catalogue';
import type { FieldValues, ModuleDefinition } from '../../web/catalogue/catalogue_model';
import { phone_columns, phone_list_totals, record_label, short_status_label, status_colour } from '../../web/modules/compact_list';
import { format_field_value } from '../../web/modules/field_presentation';
import { ALL_STATUSES, visible_rows } from '../../web/modules/module_list';
import { validate_record } from '../../web/modules/record_form';
import { sheet_title } from '../../web/modules/record_sheet';
import { default_structure_settings } from '../../web/storage/settings';
import { conflict_rows } from '../../web/team/conflict_rows';
import { build_csv_text } from '../../web/documents/csv';
import { build_module_document_options } from '../../web/documents/module_documents';
import { build_pdf_definition } from '../../web/documents/pdf_builder';
import { build_print_html } from '../../web/documents/print_html';
import { record_recap_text } from '../../web/documents/record_recap';

const module3 = module_by_id('module3') as ModuleDefinition;
const structure = default_structure_settings();
const HOSTILE = { toString: 1, valueOf: 2 };
const AS_TEXT = '{"toString":1,"valueOf":2}';

const record: FieldValues = {
  id: 'h1',
  num_bon_economat: HOSTILE,
  designation_denree: ['riz', { sacs: 3 }],
  provenance_don_achat: { nom: 'Paroisse' },
  quantite_unites: HOSTILE,
  valeur_estimee: HOSTILE,
  date_mouvement: HOSTILE,
  statut: HOSTILE,
  observations: 12n,
  modifie_le: HOSTILE,
};
const plain: FieldValues = { id: 'p1', num_bon_economat: 'ECO-1', designation_denree: 'Riz', valeur_estimee: 2500, modifie_le: '2026-01-01' };

describe('a value that is not a scalar', () => {
  it('is formatted as its text by every field type, and an amount reads 0', () => {
    const text = Object.fromEntries(module3.champs.map((f) => [f.cle, format_field_value(f, record[f.cle])]));
    expect(text.num_bon_economat).toBe(AS_TEXT);
    expect(text.designation_denree).toBe('["riz",{"sacs":3}]');
    expect(text.valeur_estimee).toBe('0 FCFA');
    expect(text.observations).toBe('12');
  });

  it('is searched, filtered and sorted on the list without throwing', () => {
    const rows = [record, plain];
    expect(visible_rows(rows, module3, { recherche: 'sacs', filtreStatut: ALL_STATUSES, triColonne: null, triSens: 'asc' })).toEqual([record]);
    for (const cle of ['num_bon_economat', 'valeur_estimee', 'date_mouvement', 'quantite_unites']) {
      expect(visible_rows(rows, module3, { recherche: '', filtreStatut: ALL_STATUSES, triColonne: cle, triSens: 'desc' })).toHaveLength(2);
    }
    expect(visible_rows(rows, module3, { recherche: '', filtreStatut: AS_TEXT, triColonne: null, triSens: 'asc' })).toEqual([record]);
    expect(short_status_label(HOSTILE)).toBe(AS_TEXT);
    expect(status_colour(HOSTILE)).toBe('');
    expect(phone_list_totals([record, plain], phone_columns(module3))).toEqual({ valeur_estimee: 2500 });
  });

  it('names the record on its sheet, in menus and in the form checks', () => {
    expect(sheet_title(module3, record)).toContain(AS_TEXT);
    expect(record_label(module3, record)).toContain(AS_TEXT);
    expect(validate_record(module3, record).date_mouvement).toBeDefined();
  });

  it('goes into the documents, the print twin, the WhatsApp recap, the CSV export and the conflict dialog as text', () => {
    for (const kind of ['liste', 'fiche'] as const) {
      const o = build_module_document_options({ module: module3, structure }, [record], 'État', 'landscape', kind);
      expect(() => build_pdf_definition(o)).not.toThrow();
      const twin = new DOMParser().parseFromString(build_print_html(o), 'text/html');
      expect(twin.body.textContent).toContain(AS_TEXT);
    }
    expect(record_recap_text(module3, record, structure)).toContain(AS_TEXT);
    expect(build_csv_text(module3, [record])).toContain(`"{""toString"":1,""valueOf"":2}"`);
    const rows = conflict_rows({ table: module3.table, local: record, distant: plain });
    expect(rows.find((r) => r.cle === 'num_bon_economat')).toMatchObject({ valeurs: [AS_TEXT, 'ECO-1'], differe: true });
  });
});
