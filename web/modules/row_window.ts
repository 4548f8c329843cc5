// Long lists draw only the rows in and near the window: which rows those are, from the page's
// scroll position, the list's place on the page and the measured row height.

/** Lists up to this many rows are drawn whole. */
export const WINDOWING_THRESHOLD = 200;
/** Rows drawn above and below the window, so a quick scroll does not show blank space. */
export const OVERSCAN_ROWS = 20;

export interface RowWindowInput {
  total: number;
  /** Average height of one row, in CSS pixels. */
  rowHeight: number;
  /** Top of the first row, in page coordinates. */
  listTop: number;
  /** The window's scroll position and height. */
  scrollY: number;
  viewportHeight: number;
  overscan?: number;
}

export interface RowWindow {
  start: number;
  end: number;
  /** Heights of the blank space standing for the rows not drawn before and after the window. */
  before: number;
  after: number;
}

export function whole_list(total: number): RowWindow {
  return { start: 0, end: total, before: 0, after: 0 };
}

export function row_window({ total, rowHeight, listTop, scrollY, viewportHeight, overscan = OVERSCAN_ROWS }: RowWindowInput): RowWindow {
  if (total <= WINDOWING_THRESHOLD || !(rowHeight > 0)) return whole_list(total);
  const premiere = Math.floor((scrollY - listTop) / rowHeight);
  const derniere = Math.ceil((scrollY + viewportHeight - listTop) / rowHeight);
  const start = Math.min(total, Math.max(0, premiere - overscan));
  const end = Math.max(start, Math.min(total, Math.max(0, derniere + overscan)));
  return { start, end, before: start * rowHeight, after: (total - end) * rowHeight };
}

export const same_window = (a: RowWindow, b: RowWindow) => a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after;
