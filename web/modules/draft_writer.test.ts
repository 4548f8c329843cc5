import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HEAVY_DRAFT_CHARS, HEAVY_DRAFT_DELAY_MS, draft_writer, read_draft } from './record_form';

/** A storage that keeps the texts written, in order. */
function written_storage() {
  const textes = new Map<string, string>();
  const ecrits: string[] = [];
  return {
    ecrits,
    getItem: (k: string) => textes.get(k) ?? null,
    setItem: (k: string, v: string) => {
      ecrits.push(k);
      textes.set(k, v);
    },
    removeItem: (k: string) => void textes.delete(k),
  };
}

const LONG = 'x'.repeat(HEAVY_DRAFT_CHARS + 1);

describe('draft_writer', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('a light draft is written at each key', () => {
    const s = written_storage();
    const w = draft_writer(() => s);
    w.write('k', { a: 'R' });
    w.write('k', { a: 'Ri' });
    expect(s.ecrits).toHaveLength(2);
    expect(read_draft(s, 'k')).toEqual({ a: 'Ri' });
  });

  it('a heavy draft is written once typing pauses, with the last key', () => {
    const s = written_storage();
    const w = draft_writer(() => s);
    for (const fin of ['a', 'b', 'c']) {
      w.write('k', { obs: LONG + fin });
      vi.advanceTimersByTime(HEAVY_DRAFT_DELAY_MS - 1);
    }
    expect(s.ecrits).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(s.ecrits).toHaveLength(1);
    expect(read_draft(s, 'k')).toEqual({ obs: `${LONG}c` });
  });

  type Writer = ReturnType<typeof draft_writer>;
  it.each([
    ['flushed when the form goes', (w: Writer) => w.flush(), LONG],
    ['followed by a light one, which is written at once and stays', (w: Writer) => w.write('k', { obs: 'court' }), 'court'],
    ['followed by one of another module, is written first', (w: Writer) => w.write('autre', { obs: 'court' }), LONG],
  ])('a heavy draft %s: nothing typed is lost, and nothing older is written over it later', (_, ensuite, attendu) => {
    const s = written_storage();
    const w = draft_writer(() => s);
    w.write('k', { obs: LONG });
    ensuite(w);
    expect(read_draft(s, 'k').obs === attendu).toBe(true);
    vi.advanceTimersByTime(10 * HEAVY_DRAFT_DELAY_MS);
    expect(read_draft(s, 'k').obs === attendu).toBe(true);
  });
});
