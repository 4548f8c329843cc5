import { describe, expect, it } from 'vitest';
import { row_window } from './row_window';

const base = { rowHeight: 50, listTop: 300, viewportHeight: 800, overscan: 10 };

describe('row_window', () => {
  it.each([
    ['a short list is drawn whole', { total: 200, scrollY: 5000 }, { start: 0, end: 200, before: 0, after: 0 }],
    ['the top of a long list', { total: 5000, scrollY: 0 }, { start: 0, end: 20, before: 0, after: 4980 * 50 }],
    ['the middle', { total: 5000, scrollY: 100_300 }, { start: 1990, end: 2026, before: 1990 * 50, after: 2974 * 50 }],
    ['the very end', { total: 5000, scrollY: 300 + 5000 * 50 - 800 }, { start: 4974, end: 5000, before: 4974 * 50, after: 0 }],
    ['a scroll position past the end after the list shrank', { total: 300, scrollY: 200_000 }, { start: 300, end: 300, before: 15000, after: 0 }],
    ['the list below the window', { total: 5000, scrollY: 0, listTop: 2000 }, { start: 0, end: 0, before: 0, after: 5000 * 50 }],
  ])('%s', (_, entree, attendu) => {
    expect(row_window({ ...base, ...entree })).toEqual(attendu);
  });

  it('keeps the drawn rows plus the blank space at the height of the whole list', () => {
    for (const scrollY of [0, 1234, 99_999, 250_000]) {
      const w = row_window({ ...base, total: 5000, scrollY });
      expect(w.before + (w.end - w.start) * 50 + w.after).toBe(5000 * 50);
    }
  });
});
