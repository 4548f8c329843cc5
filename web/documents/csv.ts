// CSV export of a module's rows and import of a CSV file as new records. The export is what a
// spreadsheet opens (BOM, ";", CRLF); the import reads it back exactly, and also reads files
// separated by "," with field keys or labels as headers.
import { save_file } from '../bridge/files';
import { text_to_base64 } from '../bridge/base64';
import { number_in_text } from '../values/amounts';
import { today_fr } from '../values/dates';
import { AMOUNT_LIMIT_TEXT, utf8_length } from '../storage/record_check';
import { value_text } from '../storage/value_text';
import { insert_new_records } from '../storage/records';
import type { FieldDefinition, FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { first_missing_required, is_collaborator_write, persist_module_record, type RecordWriteContext } from '../modules/record_form';
import { module_record_problem, record_problem_text } from '../modules/record_rules';

/** « » around a quoted name, with no-break spaces so a wrapping line never leaves a mark alone. */
const quoted = (texte: string) => `«\u00A0${texte}\u00A0»`;

export const CSV_MESSAGES = {
  roleRefuse: 'Rôle Lecteur : import CSV refusé.',
  vide: 'Le fichier CSV ne contient aucune donnée à importer.',
  illisible: "Impossible de lire ce fichier CSV. Vérifiez l'encodage UTF-8 et les colonnes.",
  exporte: (n: number, save_message: string) => `${n} ligne(s) CSV exportée(s). ${save_message}`,
  importe: (n: number) => `${n} ligne(s) importée(s) depuis le fichier CSV.`,
  refusees: (n: number, ligne: number, libelle: string) =>
    `${n} ligne(s) refusée(s), la première à la ligne ${ligne} : le champ ${quoted(libelle)} est obligatoire.`,
  interrompu: "L'import CSV s'est interrompu pendant l'enregistrement des lignes.",
  avantErreur: (n: number) => `${n} ligne(s) importée(s) avant l'erreur.`,
  guillemet: (ligne: number) =>
    `Le fichier CSV contient un guillemet ouvert à la ligne ${ligne} qui n'est jamais refermé : rien n'a été importé. Corrigez ce guillemet puis importez de nouveau le fichier.`,
  aucuneColonne: (module: string) =>
    `Aucune colonne de ce fichier CSV ne correspond aux champs du module « ${module} » : rien n'a été importé. La première ligne doit donner les libellés ou les clés des champs.`,
  /** A value the module cannot hold, named by its line and its column (or its field, for a computed one). */
  valeurRefusee: (ligne: number, place: string, faute: string) =>
    `Ligne ${ligne}, ${place} : ${faute}. Rien n'a été importé : corrigez cette valeur puis importez de nouveau le fichier.`,
  pasUnNombre: (cellule: string) => `${quoted(cellule)} n'est pas un nombre`,
  nombreTropGrand: (cellule: string) => `le nombre ${quoted(cellule)} est trop grand`,
  montantHorsLimite: (cellule: string) => `le montant ${quoted(cellule)} dépasse ${AMOUNT_LIMIT_TEXT}`,
  celluleTropGrande: 'la cellule dépasse 1 Mo',
  ficheTropGrande: 'la fiche dépasse 1 Mo, réduisez ce texte',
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
  if (typeof value === 'string') return csv_quote(neutralise_formula(value));
  return csv_quote(value_text(value));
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

/** A file refused as a whole, with the French message that says why. */
export class CsvReadError extends Error {}

/** The largest cell read, in UTF-8 bytes: a record holds at most 1 MiB. */
export const MAX_CELL_BYTES = 1024 * 1024;

const QUOTE = 34;
const LF = 10;
const CR = 13;

/** A UTF-16 unit is at least one byte and at most three: most cells are settled without counting. */
function cell_too_large(units: number, text?: string): boolean {
  return units > MAX_CELL_BYTES || (text !== undefined && units * 3 > MAX_CELL_BYTES && utf8_length(text) > MAX_CELL_BYTES);
}

/** How a refusal names a column: by its header as the file writes it, else by its number. */
function column_place(entetes: readonly string[] | undefined, index: number): string {
  const entete = entetes?.[index]?.trim();
  return entete ? `colonne ${quoted(shown_text(entete))}` : `colonne ${index + 1}`;
}

/** A value quoted in a message, cut so the message stays one readable line. */
function shown_text(texte: string, max = 40): string {
  return texte.length <= max ? texte : `${texte.slice(0, max - 1)}…`;
}

/** The line breaks between `from` and `to`: a search never runs past the cell, so a long line of many quoted cells is read once. */
function count_line_breaks(text: string, from: number, to: number): number {
  const cell = text.slice(from, to);
  let n = 0;
  for (let i = cell.indexOf('\n'); i >= 0; i = cell.indexOf('\n', i + 1)) n += 1;
  return n;
}

/** One record of a CSV text: its cells and the line of the file where it starts (1 for the header). */
export interface CsvLine {
  cells: string[];
  ligne: number;
}

/**
 * The records of a CSV text, with the line where each starts. A double quote opens a quoted cell
 * only at the start of a cell (after spaces); there it may hold the separator, doubled quotes and
 * line breaks (RFC 4180). Anywhere else a quote is an ordinary character: 12" is twelve inches. A
 * quote left open at the end of the file, or a cell over 1 MiB, refuses the whole file. Unquoted
 * cells are trimmed; a line that is empty or only spaces is no record.
 */
export function parse_csv_lines(text: string, separator: string): CsvLine[] {
  const sep = separator.charCodeAt(0);
  const n = text.length;
  const records: CsvLine[] = [];
  let cells: string[] = [];
  let blank = true;
  let line = 1;
  let starts_on = 1;
  let i = 0;
  const at_line_end = (k: number) => text.charCodeAt(k) === LF || (text.charCodeAt(k) === CR && text.charCodeAt(k + 1) === LF);
  const too_large = () => new CsvReadError(CSV_MESSAGES.valeurRefusee(starts_on, column_place(records[0]?.cells, cells.length), CSV_MESSAGES.celluleTropGrande));
  for (;;) {
    let start = i;
    while (start < n && (text.charCodeAt(start) === 32 || text.charCodeAt(start) === 9)) start += 1;
    let value: string;
    if (start < n && text.charCodeAt(start) === QUOTE) {
      blank = false;
      const opened_on = line;
      const parts: string[] = [];
      let size = 0;
      let k = start + 1;
      for (;;) {
        const q = text.indexOf('"', k);
        if (q < 0) throw new CsvReadError(CSV_MESSAGES.guillemet(opened_on));
        line += count_line_breaks(text, k, q);
        parts.push(text.slice(k, q));
        size += q - k;
        if (cell_too_large(size)) throw too_large();
        if (text.charCodeAt(q + 1) !== QUOTE) {
          k = q + 1;
          break;
        }
        parts.push('"');
        k = q + 2;
      }
      // Text after the closing quote is kept, as spreadsheets do; spaces there are dropped.
      let end = k;
      while (end < n && text.charCodeAt(end) !== sep && !at_line_end(end)) end += 1;
      value = parts.join('') + text.slice(k, end).replace(/\s+/gu, '');
      i = end;
    } else {
      let end = start;
      while (end < n && text.charCodeAt(end) !== sep && !at_line_end(end)) {
        end += 1;
        if (end - start > MAX_CELL_BYTES && cell_too_large(end - start)) throw too_large();
      }
      value = text.slice(start, end).trim();
      if (value !== '') blank = false;
      i = end;
    }
    if (cell_too_large(value.length, value)) throw too_large();
    cells.push(value);
    if (i < n && text.charCodeAt(i) === sep) {
      blank = false;
      i += 1;
      continue;
    }
    if (!(blank && cells.length === 1 && cells[0] === '')) records.push({ cells, ligne: starts_on });
    if (i >= n) break;
    i += text.charCodeAt(i) === CR ? 2 : 1;
    line += 1;
    starts_on = line;
    cells = [];
    blank = true;
    if (i >= n) break;
  }
  return records;
}

/** The records of a CSV text, as lists of cells (see parse_csv_lines). */
export function parse_csv(text: string, separator: string): string[][] {
  return parse_csv_lines(text, separator).map((r) => r.cells);
}

/** One line's cells, for a line that holds no line break. */
export function csv_split_line(line: string, separator: string): string[] {
  return parse_csv(line, separator)[0] ?? [''];
}

/** True when the bytes hold at least one well-formed UTF-8 sequence of two bytes or more. */
function has_utf8_sequence(bytes: Uint8Array): boolean {
  for (let i = 0; i < bytes.length; i += 1) {
    const b = bytes[i];
    const follow = b >= 0xc2 && b <= 0xdf ? 1 : b >= 0xe0 && b <= 0xef ? 2 : b >= 0xf0 && b <= 0xf4 ? 3 : 0;
    if (follow === 0 || i + follow >= bytes.length) continue;
    let ok = true;
    for (let k = 1; k <= follow; k += 1) if ((bytes[i + k] & 0xc0) !== 0x80) ok = false;
    if (ok) return true;
  }
  return false;
}

/**
 * The text of a CSV file: UTF-16 when it starts with its byte-order mark, UTF-8 when the bytes are
 * valid UTF-8, else Windows-1252 (spreadsheets' usual "ANSI" export). UTF-8 with broken bytes,
 * and anything holding a NUL character (an image, a document), is refused rather than misread.
 */
export function decode_csv_bytes(bytes: Uint8Array): string {
  let text: string;
  try {
    if (bytes[0] === 0xff && bytes[1] === 0xfe) text = new TextDecoder('utf-16le', { fatal: true }).decode(bytes);
    else if (bytes[0] === 0xfe && bytes[1] === 0xff) text = new TextDecoder('utf-16be', { fatal: true }).decode(bytes);
    else text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    if (bytes[0] === 0xff || bytes[0] === 0xfe || has_utf8_sequence(bytes)) throw new CsvReadError(CSV_MESSAGES.illisible);
    text = new TextDecoder('windows-1252').decode(bytes);
  }
  if (text.includes('\u0000')) throw new CsvReadError(CSV_MESSAGES.illisible);
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}

const is_empty = (v: unknown) => v === undefined || v === null || v === '';

function first_line(text: string): string {
  for (let from = 0; from < text.length; ) {
    const end = text.indexOf('\n', from);
    const line = text.slice(from, end < 0 ? text.length : end);
    if (line.trim() !== '') return line;
    if (end < 0) break;
    from = end + 1;
  }
  return '';
}

/** A new record a CSV file describes, with the line of the file where it starts. */
export interface CsvRow {
  ligne: number;
  record: FieldValues;
}

/**
 * The new records a CSV text describes, before they are stored; null when it holds no data line.
 * A file none of whose columns names a field of the module is refused: its lines would become
 * empty records. So is a file holding a value the module cannot keep (a number column holding
 * something else, an amount beyond the limit, a record over 1 MiB): the message names its line
 * and its column, and nothing of the file is stored.
 */
export function csv_rows(module: ModuleDefinition, text: string): CsvRow[] | null {
  const separator = first_line(text).includes(';') ? ';' : ',';
  const lines = parse_csv_lines(text, separator);
  if (lines.length < 2) return null;
  const entetes = lines[0].cells;
  const columns: (FieldDefinition | undefined)[] = entetes.map((h) => {
    const key = h.toLowerCase();
    return module.champs.find((f) => f.cle.toLowerCase() === key || f.libelle.toLowerCase() === key);
  });
  if (!columns.some(Boolean)) throw new CsvReadError(CSV_MESSAGES.aucuneColonne(module.nom));
  return lines.slice(1).map(({ cells, ligne }) => {
    const refus = (place: string, faute: string) => new CsvReadError(CSV_MESSAGES.valeurRefusee(ligne, place, faute));
    const record: FieldValues = { est_exemple: false };
    columns.forEach((f, c) => {
      if (!f || c >= cells.length) return;
      if (!NUMERIC_TYPES.includes(f.type)) {
        record[f.cle] = restore_formula(cells[c]);
        return;
      }
      // An empty cell leaves the field to its default; any other must write a number.
      if (cells[c].trim() === '') {
        record[f.cle] = '';
        return;
      }
      const nombre = number_in_text(cells[c]);
      if (nombre === null) throw refus(column_place(entetes, c), CSV_MESSAGES.pasUnNombre(shown_text(cells[c])));
      if (!Number.isFinite(nombre)) throw refus(column_place(entetes, c), CSV_MESSAGES.nombreTropGrand(shown_text(cells[c])));
      record[f.cle] = nombre;
    });
    for (const f of module.champs) {
      if (f.type === 'calcule' && f.calcule) record[f.cle] = f.calcule(record);
      else if (is_empty(record[f.cle]) && f.auto) record[f.cle] = f.auto();
    }
    const probleme = module_record_problem(module.table, record);
    if (probleme !== null) {
      const cle = 'cle' in probleme ? probleme.cle : undefined;
      // The last column of a field is the one whose value the record kept.
      let c = columns.length - 1;
      while (c >= 0 && (cle === undefined || columns[c]?.cle !== cle)) c -= 1;
      const champ = module.champs.find((f) => f.cle === cle);
      const place = c >= 0 ? column_place(entetes, c) : champ ? `champ ${quoted(champ.libelle)}` : 'fiche';
      if (probleme.motif === 'montant') throw refus(place, CSV_MESSAGES.montantHorsLimite(shown_text(c >= 0 ? cells[c] : value_text(record[probleme.cle]))));
      if (probleme.motif === 'taille') throw refus(place, CSV_MESSAGES.ficheTropGrande);
      throw refus(place, record_problem_text(module.table, probleme).replace(/\.$/u, ''));
    }
    return { ligne, record };
  });
}

/** The new records a CSV text describes (see csv_rows). */
export function csv_records(module: ModuleDefinition, text: string): FieldValues[] | null {
  return csv_rows(module, text)?.map((r) => r.record) ?? null;
}

export interface CsvImportContext {
  module: ModuleDefinition;
  ecriture: RecordWriteContext;
  peutEcrire: boolean;
}

/** Records written per database transaction, so a large file neither holds one huge transaction nor commits per row. */
const BATCH = 500;

/** Stores the records, counting in `progress.stored` those really stored, even if a later one fails. */
async function store_records(ctx: CsvImportContext, records: readonly FieldValues[], progress: { stored: number }): Promise<void> {
  const { ecriture, module } = ctx;
  if (is_collaborator_write(ecriture)) {
    // A collaborator's records go one by one to the owner device, which answers for each.
    for (const record of records) if ((await persist_module_record(ecriture, module.table, record, null)).ok) progress.stored += 1;
    return;
  }
  for (let start = 0; start < records.length; start += BATCH) {
    const chunk = records.slice(start, start + BATCH);
    progress.stored += (await insert_new_records(ecriture.db, module.table, chunk, ecriture.utilisateur, ecriture.modeFormation)).length;
  }
}

/**
 * Reads the file and stores each of its rows that holds every field the module's form requires,
 * as a new record; resolves to the screen's message, which counts the rows stored and refused.
 */
export async function import_csv(ctx: CsvImportContext, file: Blob | null | undefined): Promise<string> {
  if (!file) return '';
  if (!ctx.peutEcrire) return CSV_MESSAGES.roleRefuse;
  let rows: CsvRow[] | null;
  try {
    rows = csv_rows(ctx.module, decode_csv_bytes(new Uint8Array(await file.arrayBuffer())));
  } catch (error) {
    return error instanceof CsvReadError ? error.message : CSV_MESSAGES.illisible;
  }
  if (rows === null) return CSV_MESSAGES.vide;
  const complets: FieldValues[] = [];
  const refusees: { ligne: number; libelle: string }[] = [];
  for (const { ligne, record } of rows) {
    const manque = first_missing_required(ctx.module, record);
    if (manque) refusees.push({ ligne, libelle: manque.libelle });
    else complets.push(record);
  }
  const progress = { stored: 0 };
  try {
    await store_records(ctx, complets, progress);
  } catch {
    return progress.stored > 0 ? `${CSV_MESSAGES.interrompu} ${CSV_MESSAGES.avantErreur(progress.stored)}` : CSV_MESSAGES.interrompu;
  }
  const message = CSV_MESSAGES.importe(progress.stored);
  const [premiere] = refusees;
  return premiere ? `${message} ${CSV_MESSAGES.refusees(refusees.length, premiere.ligne, premiere.libelle)}` : message;
}
