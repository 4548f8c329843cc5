// The A4 documents of a record module: the record sheet (the donor receipt in the money module),
// the list with its totals row, and the blank paper form.
import { amount_number, amount_total, format_amount } from '../values/amounts';
import { today_fr } from '../values/dates';
import type { StructureSettings } from '../storage/settings';
import { value_text } from '../storage/value_text';
import type { FieldDefinition, FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { field_labels } from '../modules/field_labels';
import { format_field_value, is_amount_field } from '../modules/field_presentation';
import { amount_in_words, is_financial_document } from './amount_words';
import type { DocumentOptions, RecordSheetPair } from './document_options';
import { orientation_label, page_metrics, type Orientation } from './document_prefs';
import { HEADER_ROW_ID, effective_alignment, empty_alignment_prefs, type CellAlignment, type TableAlignmentPrefs } from '../modules/table_alignment';

export type ModuleDocumentKind = 'fiche' | 'liste' | 'vierge';

export interface ModuleDocumentContext {
  module: ModuleDefinition;
  structure: StructureSettings;
  /** The module's table layout preferences; the empty ones when not given. */
  alignement?: TableAlignmentPrefs;
  /** JJ/MM/AAAA; today when not given. */
  date?: string;
}

const RECEIPT_AMOUNT_KEYS = ['montant_total', 'montant_verse', 'montant_mvt', 'cout_total', 'net_a_payer', 'montant_attendu', 'montant'];

const devise_of = (s: StructureSettings) => s.devise || 'FCFA';

function labels_of(module: ModuleDefinition, structure: StructureSettings) {
  return field_labels(module.champs, devise_of(structure));
}

function field_map(module: ModuleDefinition): Map<string, FieldDefinition> {
  return new Map(module.champs.map((c) => [c.cle, c]));
}

const positive = (v: unknown): number | null => {
  const n = amount_number(v);
  return n > 0 ? n : null;
};

/** The amount a money document states in words: the first known amount key, else the first amount field, holding more than 0. */
export function receipt_amount(module: ModuleDefinition, record: FieldValues): number | null {
  const fields = field_map(module);
  for (const key of RECEIPT_AMOUNT_KEYS) {
    const f = fields.get(key);
    if (!f || !is_amount_field(f.cle, f.type)) continue;
    const n = positive(record[key]);
    if (n !== null) return n;
  }
  for (const f of module.champs) {
    if (!is_amount_field(f.cle, f.type)) continue;
    const n = positive(record[f.cle]);
    if (n !== null) return n;
  }
  return null;
}

/** The record's reference: its value in the given column as text, or the start of its id when absent. */
export function record_reference(record: FieldValues, column: string | undefined): string {
  const value = column === undefined ? undefined : record[column];
  if (value === null || value === undefined) return value_text(record.id).slice(0, 8);
  return value_text(value);
}

export function record_sheet_options(ctx: ModuleDocumentContext, record: FieldValues, title: string, orientation: Orientation): DocumentOptions {
  const { module, structure } = ctx;
  const devise = devise_of(structure);
  const labels = labels_of(module, structure);
  const pairs: RecordSheetPair[] = module.champs.map((f) => {
    const valeur = format_field_value(f, record[f.cle], devise);
    return {
      libelle: labels[f.cle]?.label || f.libelle,
      valeur,
      estMontant: is_amount_field(f.cle, f.type),
      pleineLargeur: f.type === 'textarea' || valeur.length > 48,
    };
  });
  let mention: string | undefined;
  if (is_financial_document(`${module.objetCentral} ${title}`, module.table)) {
    const amount = receipt_amount(module, record);
    if (amount !== null) mention = amount_in_words(amount, devise);
  }
  return {
    titre: title,
    sousTitre: `${module.nom} — Document officiel ${orientation_label(orientation)}`,
    reference: record_reference(record, module.colonnes[0]),
    dateDocument: ctx.date ?? today_fr(),
    structure,
    orientation,
    pairesFiche: pairs,
    entetes: [],
    lignes: [],
    ...(mention ? { mentionSommeEnLettres: mention } : {}),
    signable: true,
  };
}

export function list_document_columns(module: ModuleDefinition, orientation: Orientation): string[] {
  const max = page_metrics(orientation).maxColonnes;
  const columns = [...module.colonnes];
  if (orientation === 'landscape') {
    for (const f of module.champs) {
      if (columns.length >= max) break;
      if (f.type !== 'textarea' && !columns.includes(f.cle)) columns.push(f.cle);
    }
  }
  return columns.slice(0, max);
}

export function list_options(ctx: ModuleDocumentContext, records: readonly FieldValues[], title: string, orientation: Orientation): DocumentOptions {
  const { module, structure } = ctx;
  const devise = devise_of(structure);
  const prefs = ctx.alignement ?? empty_alignment_prefs();
  const labels = labels_of(module, structure);
  const fields = field_map(module);
  const columns = list_document_columns(module, orientation);
  const type_of = (key: string) => fields.get(key)?.type ?? 'texte';

  const alignementsEntetes: CellAlignment[] = columns.map((k) => effective_alignment(prefs, HEADER_ROW_ID, k, type_of(k)));
  const lignes = records.map((r) =>
    columns.map((k) => {
      const f = fields.get(k);
      return f ? format_field_value(f, r[k], devise) : value_text(r[k]);
    }),
  );
  const alignementsCellules = records.map((r) => columns.map((k) => effective_alignment(prefs, value_text(r.id), k, type_of(k))));

  const amount_columns = columns.map((k) => {
    const f = fields.get(k);
    return f !== undefined && is_amount_field(f.cle, f.type);
  });
  let ligneTotaux: string[] | undefined;
  if (records.length > 0 && amount_columns.some(Boolean)) {
    ligneTotaux = columns.map((k, c) => {
      if (c === 0) return `TOTAL (${records.length})`;
      if (!amount_columns[c]) return '';
      return format_amount(
        amount_total(records.map((r) => r[k])),
        devise,
      );
    });
  }
  return {
    titre: title,
    ...(records.length === 1 ? { reference: record_reference(records[0], columns[0]) } : {}),
    dateDocument: ctx.date ?? today_fr(),
    structure,
    orientation,
    entetes: columns.map((k) => labels[k]?.label || fields.get(k)?.libelle || k),
    lignes,
    ...(ligneTotaux ? { ligneTotaux } : {}),
    alignements: alignementsEntetes.map((a) => a.h ?? 'left'),
    alignementsEntetes,
    alignementsCellules,
    densiteTableau: prefs.densiteGlobale,
    signable: true,
  };
}

export function blank_form_options(module: ModuleDefinition, structure: StructureSettings, orientation: Orientation, date?: string): DocumentOptions {
  const metrics = page_metrics(orientation);
  const fields = module.champs.filter((f) => f.type !== 'calcule').slice(0, metrics.maxChampsVierge);
  const count = orientation === 'landscape' ? 10 : 12;
  return {
    titre: `Fiche de saisie vierge — ${module.nom}`,
    sousTitre: "Registre papier de terrain à reporter sans doublon dans l'application",
    dateDocument: date ?? today_fr(),
    structure,
    orientation,
    entetes: ['Repère', ...fields.map((f) => f.libelle), 'Reporté', 'Réf. app'],
    lignes: Array.from({ length: count }, (_, i) => [String(i + 1), ...fields.map(() => ''), '[ ]', '']),
    signable: false,
  };
}

export function build_module_document_options(
  ctx: ModuleDocumentContext,
  records: readonly FieldValues[],
  title: string,
  orientation: Orientation,
  kind: ModuleDocumentKind,
  signable = true,
): DocumentOptions {
  if (kind === 'vierge') return blank_form_options(ctx.module, ctx.structure, orientation, ctx.date);
  const options =
    kind === 'fiche' && records.length === 1
      ? record_sheet_options(ctx, records[0], title, orientation)
      : list_options(ctx, records, title, orientation);
  return { ...options, signable };
}

export function module_pdf_file_name(module_id: string, kind: ModuleDocumentKind, orientation: Orientation, ms: number): string {
  return `${kind === 'vierge' ? 'fiche-vierge-' : ''}${module_id}-${orientation}-${ms}.pdf`;
}

export function module_share_file_name(module_id: string, kind: ModuleDocumentKind, orientation: Orientation): string {
  return `${kind === 'vierge' ? 'fiche-vierge-' : ''}${module_id}-${orientation}.pdf`;
}
