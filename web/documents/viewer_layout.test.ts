import { describe, expect, it } from 'vitest';
import { fitted_zoom, page_slice, paginate, zoom_in, zoom_label, zoom_out } from './viewer_layout';

describe('viewer pagination', () => {
  it('cuts 40 rows into 3 pages in portrait (18, 18, 4) and 4 in landscape', () => {
    const rows = Array.from({ length: 40 }, (_, i) => i);
    const p = paginate('portrait', 40, false);
    expect(p.pages).toBe(3);
    expect([0, 1, 2].map((n) => page_slice(rows, p, n).length)).toEqual([18, 18, 4]);
    expect(paginate('landscape', 40, false).pages).toBe(4);
  });

  it('keeps the whole-table row index, so the 20th row is the 2nd of page 2', () => {
    const rows = Array.from({ length: 40 }, (_, i) => `r${i}`);
    expect(page_slice(rows, paginate('portrait', 40, false), 1)[1]).toEqual({ row: 'r19', index: 19 });
  });

  it('shows one page for a document with pairs or sections, and at least one page', () => {
    expect(paginate('portrait', 500, true).pages).toBe(1);
    expect(page_slice([1, 2, 3], paginate('portrait', 3, true), 0)).toHaveLength(3);
    expect(paginate('landscape', 0, false).pages).toBe(1);
    expect(page_slice([1], paginate('portrait', 1, false), 9)).toEqual([{ row: 1, index: 0 }]);
  });
});

describe('viewer zoom', () => {
  const sheet = { width: 794, height: 1123 };
  it.each([
    ['width', { width: 1200, height: 600 }, 1],
    ['width', { width: 417, height: 600 }, 0.5],
    ['page', { width: 1200, height: 581.5 }, 0.5],
    ['page', { width: 100, height: 100 }, 0.2137],
  ] as const)('%s on a %j stage gives %s', (mode, stage, zoom) => {
    expect(fitted_zoom(mode, 1, stage, sheet)).toBe(zoom);
  });

  it('keeps the current zoom for a change of 0.004 or less, and in manual mode', () => {
    expect(fitted_zoom('width', 0.503, { width: 417, height: 600 }, sheet)).toBe(0.503);
    expect(fitted_zoom('manual', 1.7, { width: 10, height: 10 }, sheet)).toBe(1.7);
  });

  it('steps by 0.12 within 0.2 and 2', () => {
    expect(zoom_in(2)).toBe(2);
    expect(zoom_in(1.95)).toBe(2);
    expect(zoom_out(0.25)).toBe(0.2);
    expect(zoom_out(1)).toBe(0.88);
    expect(zoom_label(0.876)).toBe('88 %');
  });
});
