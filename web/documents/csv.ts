// CSV export of a module's rows and import of a CSV file as new records. The export is what a
// spreadsheet opens (BOM, ";", CRLF); the import reads it back exactly, and also reads files
// separated by "," with field keys or labels as headers.
import { save_file } from '../bridge/files';
import { text_to_base64 } from '../bridge/base64';
import { today_fr } from '../storage/dates';
import { insert_new_records } from '../storage/records';
import type { FieldDefinition, FieldValues, ModuleDefinition } from '../modules/catalogue_model';
import { is_collaborator_write, persist_module_record, type RecordWriteContext } from '../modules/record_form';
import { module_record_problem } from '../modules/record_rules';

export const CSV_MESSAGES = {
  roleRefuse: 'Rôle Lecteur : import CSV refusé.',
  vide: 'Le fichier CSV ne contient aucune donnée à importer.',
  illisible: "Impossible de lire ce fichier CSV. Vérifiez l'encodage UTF-8 et les colonnes.",
  exporte: (n: number, save_message: string) => `${n} ligne(s) CSV exportée(s). ${save_message}`,
  importe: (n: number) => `${n} ligne(s) importée(s) depuis le fichier CSV.`,
} as const;

const NUMERIC_TYPES = ['entier', 'decimal', 'montant'];

/** Spreadsheets run a cell starting with one of these as a formula. */
const FORMULA_START = /^[=+\-@\t\r]/;
/** A cell already starting with "'" before such a character gets one more, so the import's removal stays exact. */
const NEUTRALISED = /^'+[=+\-@\t\r]/;

export function neutralise_formula(text: string): string {
  return FORMULA_START.test(text) || NEUTRALISED.test(text) ? `'${text}` : text;
}

export function restore_formula(text: string): string {
  return NEUTRALISED.test(text) ? text.slice(1) : text;
}

export function csv_quote(value: string): string {
  // Surrounding spaces are quoted too: the import trims unquoted cells.
  if (/[;"\r\n]/.test(value) || value !== value.trim()) return `"${value.replace(/"/g, '""')}"`;
  return value;
}

function csv_cell(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return csv_quote(neutralise_formula(value));
  return csv_quote(String(value));
}

const CRLF = '\r\n';

export function build_csv_text(module: ModuleDefinition, records: readonly FieldValues[]): string {
  const lines = [module.champs.map((f) => csv_quote(f.libelle)).join(';')];
  for (const r of records) lines.push(module.champs.map((f) => csv_cell(r[f.cle])).join(';'));
  return `\uFEFF${lines.join(CRLF)}`;
}

export function csv_file_name(module_id: string, today = today_fr()): string {
  return `${module_id}-${today.replace(/\//g, '-')}.csv`;
}

/** Resolves to the message for the module screen; nothing happens without a record. */
export async function export_csv(module: ModuleDefinition, records: readonly FieldValues[], today?: string): Promise<string> {
  if (records.length === 0) return '';
  const base64 = text_to_base64(build_csv_text(module, records));
  const saved = await save_file(csv_file_name(module.id, today), 'text/csv;charset=utf-8', base64, false);
  return saved.ok ? CSV_MESSAGES.exporte(records.length, saved.message) : saved.message;
}

/**
 * The records of a CSV text, as lists of cells. Quoting follows RFC 4180: a quoted cell may hold
 * the separator, doubled quotes and line breaks. Unquoted cells are trimmed; a line that is empty
 * or only spaces is no record.
 */
export function parse_csv(text: string, separator: string): string[][] {
  const records: string[][] = [];
  let cells: string[] = [];
  let cell = '';
  let quoted = false;
  let inside = false;
  let blank_line = true;
  const end_cell = () => {
    cells.push(quoted ? cell : cell.trim());
    cell = '';
    quoted = false;
  };
  const end_record = () => {
    end_cell();
    if (!(blank_line && cells.length === 1 && cells[0] === '')) records.push(cells);
    cells = [];
    blank_line = true;
  };
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (inside) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i += 1;
        } else inside = false;
      } else cell += ch;
      continue;
    }
    if (ch === '"') {
      // Spaces before an opening quote are layout, not content.
      if (!quoted && cell.trim() === '') cell = '';
      inside = true;
      quoted = true;
      blank_line = false;
    } else if (ch === separator) {
      end_cell();
      blank_line = false;
    } else if (ch === '\n' || (ch === '\r' && text[i + 1] === '\n')) {
      if (ch === '\r') i += 1;
      end_record();
    } else if (quoted) {
      // Text after a closing quote is kept, as spreadsheets do; spaces there are dropped.
      if (ch.trim() !== '') cell += ch;
    } else {
      cell += ch;
      if (ch.trim() !== '') blank_line = false;
    }
  }
  if (cell !== '' || quoted || cells.length > 0) end_record();
  return records;
}

/** One line's cells, for a line that holds no line break. */
export function csv_split_line(line: string, separator: string): string[] {
  return parse_csv(line, separator)[0] ?? [''];
}

/** UTF-8 when the bytes are valid UTF-8, else Windows-1252 (spreadsheets' usual "ANSI" export). */
export function decode_csv_bytes(bytes: Uint8Array): string {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    text = new TextDecoder('windows-1252').decode(bytes);
  }
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}

function numeric_cell(text: string): number | '' {
  const compact = text.replace(/\s/g, '');
  if (compact === '') return '';
  const n = Number(compact.replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}

const is_empty = (v: unknown) => v === undefined || v === null || v === '';

/** The new records a CSV text describes, before they are stored. */
export function csv_records(module: ModuleDefinition, text: string): FieldValues[] | null {
  const first_line = text.split(/\r?\n/).find((l) => l.trim() !== '') ?? '';
  const separator = first_line.includes(';') ? ';' : ',';
  const rows = parse_csv(text, separator);
  if (rows.length < 2) return null;
  const columns: (FieldDefinition | undefined)[] = rows[0].map((h) => {
    const key = h.toLowerCase();
    return module.champs.find((f) => f.cle.toLowerCase() === key || f.libelle.toLowerCase() === key);
  });
  return rows.slice(1).map((cells) => {
    const record: FieldValues = { est_exemple: false };
    columns.forEach((f, c) => {
      if (!f || c >= cells.length) return;
      record[f.cle] = NUMERIC_TYPES.includes(f.type) ? numeric_cell(cells[c]) : restore_formula(cells[c]);
    });
    for (const f of module.champs) {
      if (f.type === 'calcule' && f.calcule) record[f.cle] = f.calcule(record);
      else if (is_empty(record[f.cle]) && f.auto) record[f.cle] = f.auto();
    }
    return record;
  });
}

export interface CsvImportContext {
  module: ModuleDefinition;
  ecriture: RecordWriteContext;
  peutEcrire: boolean;
}

/** Records written per database transaction, so a large file neither holds one huge transaction nor commits per row. */
const BATCH = 500;

async function store_records(ctx: CsvImportContext, records: readonly FieldValues[]): Promise<number> {
  const { ecriture, module } = ctx;
  let stored = 0;
  if (is_collaborator_write(ecriture)) {
    // A collaborator's records go one by one to the owner device, which answers for each.
    for (const record of records) if ((await persist_module_record(ecriture, module.table, record, null)).ok) stored += 1;
    return stored;
  }
  for (let start = 0; start < records.length; start += BATCH) {
    const chunk = records.slice(start, start + BATCH);
    stored += (await insert_new_records(ecriture.db, module.table, chunk, ecriture.utilisateur, ecriture.modeFormation)).length;
  }
  return stored;
}

/** Reads the file and stores each of its rows as a new record; resolves to the screen's message. */
export async function import_csv(ctx: CsvImportContext, file: Blob | null | undefined): Promise<string> {
  if (!file) return '';
  if (!ctx.peutEcrire) return CSV_MESSAGES.roleRefuse;
  try {
    const records = csv_records(ctx.module, decode_csv_bytes(new Uint8Array(await file.arrayBuffer())));
    if (records === null) return CSV_MESSAGES.vide;
    if (records.some((r) => module_record_problem(ctx.module.table, r) !== null)) return CSV_MESSAGES.illisible;
    return CSV_MESSAGES.importe(await store_records(ctx, records));
  } catch {
    return CSV_MESSAGES.illisible;
  }
}
