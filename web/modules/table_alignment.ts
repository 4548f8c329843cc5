// Each module's table alignment and spacing: what its list's desktop table shows and what the
// printed list applies. Local storage only; never backed up or shared.
import { is_plain_object } from '../storage/record_check';
import { read_local_json, write_local_json } from '../storage/local_prefs';

export type Density = 'compact' | 'normal' | 'confort';
export type HorizontalAlignment = 'left' | 'center' | 'right';
export type VerticalAlignment = 'top' | 'middle' | 'bottom';

export interface CellAlignment {
  h?: HorizontalAlignment;
  v?: VerticalAlignment;
  pad?: Density;
}

export interface TableAlignmentPrefs {
  densiteGlobale: Density;
  colonnes: Record<string, CellAlignment>;
  cellules: Record<string, CellAlignment>;
}

export const TABLE_ALIGN_KEY = 'talvek-table-align-v1';
export const HEADER_ROW_ID = '__header__';

const DENSITIES: readonly Density[] = ['compact', 'normal', 'confort'];
const ALLOWED: Record<keyof CellAlignment, readonly string[]> = {
  h: ['left', 'center', 'right'],
  v: ['top', 'middle', 'bottom'],
  pad: DENSITIES,
};

export const DENSITY_PADDING: Readonly<Record<Density, { css: string; pdfH: number; pdfV: number }>> = Object.freeze({
  compact: { css: '6px 9px', pdfH: 3.5, pdfV: 3 },
  normal: { css: '10px 12px', pdfH: 5, pdfV: 4.8 },
  confort: { css: '14px 16px', pdfH: 7.5, pdfV: 7.2 },
});

export function empty_alignment_prefs(): TableAlignmentPrefs {
  return { densiteGlobale: 'normal', colonnes: {}, cellules: {} };
}

function sanitize_cell(valeur: unknown): CellAlignment {
  const propre: CellAlignment = {};
  if (!is_plain_object(valeur)) return propre;
  for (const cle of ['h', 'v', 'pad'] as const) {
    const v = valeur[cle];
    if (typeof v === 'string' && ALLOWED[cle].includes(v)) (propre as Record<string, string>)[cle] = v;
  }
  return propre;
}

function sanitize_entries(valeur: unknown): Record<string, CellAlignment> {
  const propre: Record<string, CellAlignment> = {};
  if (!is_plain_object(valeur)) return propre;
  for (const [cle, entree] of Object.entries(valeur)) {
    const cellule = sanitize_cell(entree);
    if (Object.keys(cellule).length > 0) propre[cle] = cellule;
  }
  return propre;
}

export function sanitize_alignment_prefs(valeur: unknown): TableAlignmentPrefs {
  if (!is_plain_object(valeur)) return empty_alignment_prefs();
  const densite = valeur.densiteGlobale;
  return {
    densiteGlobale: typeof densite === 'string' && (DENSITIES as readonly string[]).includes(densite) ? (densite as Density) : 'normal',
    colonnes: sanitize_entries(valeur.colonnes),
    cellules: sanitize_entries(valeur.cellules),
  };
}

function read_all_alignments(): Record<string, TableAlignmentPrefs> {
  const stocke = read_local_json(TABLE_ALIGN_KEY);
  const tous: Record<string, TableAlignmentPrefs> = {};
  if (!is_plain_object(stocke)) return tous;
  for (const [module, prefs] of Object.entries(stocke)) tous[module] = sanitize_alignment_prefs(prefs);
  return tous;
}

export function read_table_alignment(moduleId: string): TableAlignmentPrefs {
  const tous = read_all_alignments();
  return Object.prototype.hasOwnProperty.call(tous, moduleId) ? tous[moduleId] : empty_alignment_prefs();
}

export function save_table_alignment(moduleId: string, prefs: unknown): TableAlignmentPrefs {
  const propre = sanitize_alignment_prefs(prefs);
  write_local_json(TABLE_ALIGN_KEY, { ...read_all_alignments(), [moduleId]: propre });
  return propre;
}

export function reset_table_alignment(moduleId: string): TableAlignmentPrefs {
  return save_table_alignment(moduleId, empty_alignment_prefs());
}

export const cell_key = (rowId: string, cle: string) => `${rowId}::${cle}`;

export function set_column_alignment(prefs: TableAlignmentPrefs, cle: string, partiel: CellAlignment): TableAlignmentPrefs {
  return { ...prefs, colonnes: { ...prefs.colonnes, [cle]: { ...prefs.colonnes[cle], ...partiel } } };
}

export function set_cell_alignment(prefs: TableAlignmentPrefs, rowId: string, cle: string, partiel: CellAlignment): TableAlignmentPrefs {
  const k = cell_key(rowId, cle);
  return { ...prefs, cellules: { ...prefs.cellules, [k]: { ...prefs.cellules[k], ...partiel } } };
}

export function set_table_density(prefs: TableAlignmentPrefs, densite: Density): TableAlignmentPrefs {
  return { ...prefs, densiteGlobale: densite };
}

const RIGHT_TYPES = ['montant', 'decimal', 'entier'];
const RIGHT_COMPUTED_HINTS = ['total', 'reste', 'valeur', 'montant', 'cout', 'recette', 'solde', 'net', 'brut', 'prix', 'part', 'ecart', 'arriere', 'avance', 'moyenne', 'note', 'taux', 'qte', 'quantite', 'nb', 'nombre'];
const RIGHT_KEY_HINTS = ['montant', 'prix', 'total', 'reste', 'solde', 'tarif', 'cout', 'recette', 'salaire', 'frais', 'ecolage', 'acompte', 'versement', 'qte', 'quantite', 'moyenne'];
const REFERENCE_KEY = /^(?:code|ref|reference|numero|num|matricule|immatriculation|prefixe|identifiant|id\b)/iu;

export function is_right_aligned_key(cle: string, type: string): boolean {
  const t = String(type ?? '').toLowerCase();
  if (RIGHT_TYPES.includes(t)) return true;
  const k = cle.toLowerCase();
  return (t === 'calcule' ? RIGHT_COMPUTED_HINTS : RIGHT_KEY_HINTS).some((m) => k.includes(m));
}

export function is_reference_key(cle: string): boolean {
  return REFERENCE_KEY.test(cle.trim());
}

export function default_alignment(cle: string, type: string): HorizontalAlignment {
  if (is_right_aligned_key(cle, type)) return 'right';
  const t = String(type ?? '').toLowerCase();
  if (t === 'date' || t === 'statut' || is_reference_key(cle) || /date|statut|etat/iu.test(cle)) return 'center';
  return 'left';
}

export function effective_alignment(prefs: TableAlignmentPrefs, rowId: string, cle: string, type: string): Required<CellAlignment> {
  const cellule = prefs.cellules[cell_key(rowId, cle)] ?? {};
  const colonne = prefs.colonnes[cle] ?? {};
  return {
    h: cellule.h ?? colonne.h ?? default_alignment(cle, type),
    v: cellule.v ?? colonne.v ?? 'middle',
    pad: cellule.pad ?? colonne.pad ?? prefs.densiteGlobale ?? 'normal',
  };
}

export function alignment_override_count(prefs: TableAlignmentPrefs): number {
  return Object.keys(prefs.cellules).length + Object.keys(prefs.colonnes).length + (prefs.densiteGlobale !== 'normal' ? 1 : 0);
}
