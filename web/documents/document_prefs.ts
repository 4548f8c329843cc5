// Per-device document choices: the orientation of each kind of document and fixed page metrics.
// Local storage only; never backed up or shared. Each module's table alignment and spacing, which
// its list shows as the documents print it, are in modules/table_alignment.ts.
import { is_plain_object } from '../storage/record_check';
import { read_local_json, store_text, write_local_json } from '../storage/local_prefs';

export type Orientation = 'portrait' | 'landscape';
export type DocumentKind = 'fiche' | 'liste' | 'vierge' | 'contrat';
export type DocumentOrientationPrefs = Record<DocumentKind | 'derniere', Orientation>;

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

const KINDS: readonly (DocumentKind | 'derniere')[] = ['fiche', 'liste', 'vierge', 'contrat', 'derniere'];

const METRICS: Readonly<Record<Orientation, PageMetrics>> = Object.freeze({
  portrait: Object.freeze({ orientation: 'portrait', largeurUtilePt: 539, margePt: 28, margeCssMm: 12, maxColonnes: 6, maxChampsVierge: 5, taillePolicePt: 9 }),
  landscape: Object.freeze({ orientation: 'landscape', largeurUtilePt: 786, margePt: 28, margeCssMm: 10, maxColonnes: 9, maxChampsVierge: 8, taillePolicePt: 8.5 }),
});

export function page_metrics(orientation: Orientation): PageMetrics {
  return { ...METRICS[orientation === 'landscape' ? 'landscape' : 'portrait'] };
}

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
  const stocke = read_local_json(ORIENTATION_KEY);
  if (!is_plain_object(stocke)) return prefs;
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
  write_local_json(ORIENTATION_KEY, prefs);
  return prefs;
}

export function reset_orientations(): DocumentOrientationPrefs {
  // Nothing to undo where the storage refuses: the defaults are returned either way.
  store_text('local', ORIENTATION_KEY, null);
  return default_orientation_prefs();
}
