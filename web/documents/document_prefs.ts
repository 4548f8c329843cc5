// Per-device document choices: the orientation of each kind of document, fixed page metrics, and
// each module's table alignment and spacing. Local storage only; never backed up or shared.

export type Orientation = 'portrait' | 'landscape';
export type DocumentKind = 'fiche' | 'liste' | 'vierge' | 'contrat';
export type DocumentOrientationPrefs = Record<DocumentKind | 'derniere', Orientation>;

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

export interface PageMetrics {
  orientation: Orientation;
  largeurUtilePt: number;
  margePt: number;
  margeCssMm: number;
  maxColonnes: number;
  maxChampsVierge: number;
  taillePolicePt: number;
}

export const ORIENTATION_KEY = 'talvek-doc-orientation-v1';
export const TABLE_ALIGN_KEY = 'talvek-table-align-v1';
export const HEADER_ROW_ID = '__header__';

const KINDS: readonly (DocumentKind | 'derniere')[] = ['fiche', 'liste', 'vierge', 'contrat', 'derniere'];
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

const METRICS: Readonly<Record<Orientation, PageMetrics>> = Object.freeze({
  portrait: Object.freeze({ orientation: 'portrait', largeurUtilePt: 539, margePt: 28, margeCssMm: 12, maxColonnes: 6, maxChampsVierge: 5, taillePolicePt: 9 }),
  landscape: Object.freeze({ orientation: 'landscape', largeurUtilePt: 786, margePt: 28, margeCssMm: 10, maxColonnes: 9, maxChampsVierge: 8, taillePolicePt: 8.5 }),
});

export function page_metrics(orientation: Orientation): PageMetrics {
  return { ...METRICS[orientation === 'landscape' ? 'landscape' : 'portrait'] };
}

/** Local storage when the page has it; any failure to reach it reads as absent. */
function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function read_json(cle: string): unknown {
  try {
    const texte = storage()?.getItem(cle);
    return texte == null ? undefined : JSON.parse(texte);
  } catch {
    return undefined;
  }
}

function write_json(cle: string, valeur: unknown): void {
  try {
    storage()?.setItem(cle, JSON.stringify(valeur));
  } catch {
    // The in-memory value stays in use for the rest of the screen's life.
  }
}

const is_object = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function default_orientation(kind: string): Orientation {
  return kind === 'liste' || kind === 'vierge' ? 'landscape' : 'portrait';
}

export function orientation_label(orientation: string): string {
  return orientation === 'landscape' ? 'Paysage (A4 horizontal)' : 'Portrait (A4 vertical)';
}

function default_orientation_prefs(): DocumentOrientationPrefs {
  return { fiche: 'portrait', liste: 'landscape', vierge: 'landscape', contrat: 'portrait', derniere: 'portrait' };
}

export function read_orientation_prefs(): DocumentOrientationPrefs {
  const prefs = default_orientation_prefs();
  const stocke = read_json(ORIENTATION_KEY);
  if (!is_object(stocke)) return prefs;
  for (const kind of KINDS) {
    const v = stocke[kind];
    if (v === 'portrait' || v === 'landscape') prefs[kind] = v;
  }
  return prefs;
}

export function orientation_for(kind: DocumentKind): Orientation {
  return read_orientation_prefs()[kind];
}

export function save_orientation(kind: DocumentKind, orientation: Orientation): DocumentOrientationPrefs {
  const prefs = { ...read_orientation_prefs(), [kind]: orientation, derniere: orientation };
  write_json(ORIENTATION_KEY, prefs);
  return prefs;
}

export function reset_orientations(): DocumentOrientationPrefs {
  try {
    storage()?.removeItem(ORIENTATION_KEY);
  } catch {
    // Nothing to undo: the defaults are returned either way.
  }
  return default_orientation_prefs();
}

export function empty_alignment_prefs(): TableAlignmentPrefs {
  return { densiteGlobale: 'normal', colonnes: {}, cellules: {} };
}

function sanitize_cell(valeur: unknown): CellAlignment {
  const propre: CellAlignment = {};
  if (!is_object(valeur)) return propre;
  for (const cle of ['h', 'v', 'pad'] as const) {
    const v = valeur[cle];
    if (typeof v === 'string' && ALLOWED[cle].includes(v)) (propre as Record<string, string>)[cle] = v;
  }
  return propre;
}

function sanitize_entries(valeur: unknown): Record<string, CellAlignment> {
  const propre: Record<string, CellAlignment> = {};
  if (!is_object(valeur)) return propre;
  for (const [cle, entree] of Object.entries(valeur)) {
    const cellule = sanitize_cell(entree);
    if (Object.keys(cellule).length > 0) propre[cle] = cellule;
  }
  return propre;
}

export function sanitize_alignment_prefs(valeur: unknown): TableAlignmentPrefs {
  if (!is_object(valeur)) return empty_alignment_prefs();
  const densite = valeur.densiteGlobale;
  return {
    densiteGlobale: typeof densite === 'string' && (DENSITIES as readonly string[]).includes(densite) ? (densite as Density) : 'normal',
    colonnes: sanitize_entries(valeur.colonnes),
    cellules: sanitize_entries(valeur.cellules),
  };
}

function read_all_alignments(): Record<string, TableAlignmentPrefs> {
  const stocke = read_json(TABLE_ALIGN_KEY);
  const tous: Record<string, TableAlignmentPrefs> = {};
  if (!is_object(stocke)) return tous;
  for (const [module, prefs] of Object.entries(stocke)) tous[module] = sanitize_alignment_prefs(prefs);
  return tous;
}

export function read_table_alignment(moduleId: string): TableAlignmentPrefs {
  const tous = read_all_alignments();
  return Object.prototype.hasOwnProperty.call(tous, moduleId) ? tous[moduleId] : empty_alignment_prefs();
}

export function save_table_alignment(moduleId: string, prefs: unknown): TableAlignmentPrefs {
  const propre = sanitize_alignment_prefs(prefs);
  write_json(TABLE_ALIGN_KEY, { ...read_all_alignments(), [moduleId]: propre });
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
