// The A4 viewer's arithmetic: pages of rows, zoom fitting and stepping.
import type { Orientation } from './document_prefs';

export type FitMode = 'width' | 'page' | 'manual';

export const SHEET_SIZE: Record<Orientation, { width: number; minHeight: number }> = {
  portrait: { width: 794, minHeight: 1123 },
  landscape: { width: 1123, minHeight: 794 },
};

export const ROWS_PER_PAGE: Record<Orientation, number> = { portrait: 18, landscape: 12 };
export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 2;
const ZOOM_STEP = 0.12;

export interface Pagination {
  pages: number;
  /** Rows per page, or Infinity when everything is one page. */
  perPage: number;
}

export function paginate(orientation: Orientation, rows: number, single_page: boolean): Pagination {
  if (single_page) return { pages: 1, perPage: Number.POSITIVE_INFINITY };
  const perPage = ROWS_PER_PAGE[orientation];
  return { pages: Math.max(1, Math.ceil(rows / perPage)), perPage };
}

/** The rows of a page with their index in the whole table. */
export function page_slice<T>(rows: readonly T[], p: Pagination, page: number): { row: T; index: number }[] {
  const current = Math.min(Math.max(0, page), p.pages - 1);
  if (!Number.isFinite(p.perPage)) return rows.map((row, index) => ({ row, index }));
  const start = current * p.perPage;
  return rows.slice(start, start + p.perPage).map((row, i) => ({ row, index: start + i }));
}

const round_to = (n: number, decimals: number) => Math.round(n * 10 ** decimals) / 10 ** decimals;
const clamp_zoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));

/** The zoom a fit mode asks for, or the current one when it moves by no more than 0.004. */
export function fitted_zoom(
  mode: FitMode,
  current: number,
  stage: { width: number; height: number },
  sheet: { width: number; height: number },
): number {
  if (mode === 'manual') return clamp_zoom(current);
  const aw = Math.max(240, stage.width - 20);
  const ah = Math.max(240, stage.height - 20);
  let z = Math.min(1, aw / sheet.width);
  if (mode === 'page') z = Math.min(z, ah / sheet.height);
  z = clamp_zoom(round_to(z, 4));
  return Math.abs(z - current) > 0.004 ? z : current;
}

export function zoom_out(z: number): number {
  return round_to(Math.max(MIN_ZOOM, z - ZOOM_STEP), 3);
}

export function zoom_in(z: number): number {
  return round_to(Math.min(MAX_ZOOM, z + ZOOM_STEP), 3);
}

export const zoom_label = (z: number) => `${Math.round(z * 100)} %`;
