import { afterEach, describe, expect, it, vi } from 'vitest';
import { read_local_json, store_text, stored_text, write_local_json } from './local_prefs';

function memory_storage() {
  const m = new Map<string, string>();
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
}

const refuse = () => {
  throw new DOMException('refusé', 'SecurityError');
};

describe("the page's storage", () => {
  afterEach(() => vi.unstubAllGlobals());

  it('keeps, reads back and removes a text in local and session storage apart', () => {
    vi.stubGlobal('localStorage', memory_storage());
    vi.stubGlobal('sessionStorage', memory_storage());
    expect(store_text('local', 'k', 'local')).toBe(true);
    expect(store_text('session', 'k', 'session')).toBe(true);
    expect([stored_text('local', 'k'), stored_text('session', 'k')]).toEqual(['local', 'session']);
    expect(store_text('session', 'k', null)).toBe(true);
    expect([stored_text('local', 'k'), stored_text('session', 'k')]).toEqual(['local', null]);
  });

  it.each([
    ['absent', undefined],
    ['refusing every access', { getItem: refuse, setItem: refuse, removeItem: refuse }],
    ['full', { ...memory_storage(), setItem: () => refuse() }],
  ])('a storage %s reads as empty and reports its failed writes', (_cas, stockage) => {
    vi.stubGlobal('localStorage', stockage);
    expect(stored_text('local', 'k')).toBeNull();
    expect(store_text('local', 'k', 'v')).toBe(false);
    expect(() => write_local_json('k', { a: 1 })).not.toThrow();
    expect(read_local_json('k')).toBeUndefined();
  });

  it('reads JSON back, and a damaged value as absent', () => {
    const s = memory_storage();
    vi.stubGlobal('localStorage', s);
    write_local_json('prefs', { orientation: 'paysage' });
    expect(read_local_json('prefs')).toEqual({ orientation: 'paysage' });
    s.setItem('prefs', '{pas du json');
    expect(read_local_json('prefs')).toBeUndefined();
  });
});
