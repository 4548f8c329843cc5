// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FORM_PREFS_KEY,
  FORM_PREFS_PHONE_KEY,
  THEME_KEY,
  apply_form_prefs,
  apply_phone_class,
  apply_theme,
  is_phone_layout,
  read_form_prefs,
  read_theme,
} from './display_prefs';

function viewport(largeur: number, hauteur: number, grossier = false) {
  vi.stubGlobal('innerWidth', largeur);
  vi.stubGlobal('innerHeight', hauteur);
  window.matchMedia = ((q: string) => ({ matches: grossier && q === '(pointer: coarse)' })) as never;
}

beforeEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
  viewport(1280, 800);
});

describe('phone layout', () => {
  it.each([
    [639, 800, false, true],
    [640, 800, false, false],
    [900, 420, true, true],
    [900, 420, false, false],
    [921, 420, true, false],
  ])('%i x %i, coarse %s -> phone %s', (l, h, grossier, attendu) => {
    viewport(l, h, grossier);
    expect(is_phone_layout()).toBe(attendu);
    expect(apply_phone_class()).toBe(attendu);
    expect(document.documentElement.classList.contains('talvek-apk-phone')).toBe(attendu);
  });
});

describe('theme', () => {
  it('device-wide key first, then the account key, else clair', () => {
    localStorage.setItem(`${THEME_KEY}-a1`, 'sombre');
    expect(read_theme('a1')).toBe('sombre');
    expect(read_theme()).toBe('clair');
    localStorage.setItem(THEME_KEY, 'clair');
    expect(read_theme('a1')).toBe('clair');
    localStorage.setItem(THEME_KEY, 'violet');
    expect(read_theme('a1')).toBe('sombre');
  });

  it('applying writes the root attribute and both keys', () => {
    apply_theme('sombre', 'a2');
    expect(document.documentElement.getAttribute('data-theme')).toBe('sombre');
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(`${THEME_KEY}-a2`)]).toEqual(['sombre', 'sombre']);
  });
});

describe('form display preferences', () => {
  it('clamps stored values and falls back on defaults', () => {
    expect(read_form_prefs()).toEqual({ hauteurChampPx: 44, espacementLibellePx: 8 });
    localStorage.setItem(FORM_PREFS_KEY, JSON.stringify({ hauteurChampPx: 60, espacementLibellePx: 1 }));
    expect(read_form_prefs()).toEqual({ hauteurChampPx: 56, espacementLibellePx: 2 });
    localStorage.setItem(FORM_PREFS_KEY, '{oups');
    expect(read_form_prefs()).toEqual({ hauteurChampPx: 44, espacementLibellePx: 8 });
  });

  it('on a phone, desktop sizes never chosen there come back as the phone defaults and are rewritten', () => {
    viewport(390, 844);
    localStorage.setItem(`${FORM_PREFS_PHONE_KEY}-a1`, JSON.stringify({ hauteurChampPx: 44, espacementLibellePx: 8 }));
    expect(read_form_prefs('a1')).toEqual({ hauteurChampPx: 40, espacementLibellePx: 2 });
    expect(JSON.parse(localStorage.getItem(`${FORM_PREFS_PHONE_KEY}-a1`) as string)).toEqual({ hauteurChampPx: 40, espacementLibellePx: 2, personnaliseParUtilisateur: false, versionSchema: 2 });
    localStorage.setItem(FORM_PREFS_PHONE_KEY, JSON.stringify({ hauteurChampPx: 44, espacementLibellePx: 8, personnaliseParUtilisateur: true }));
    expect(read_form_prefs()).toEqual({ hauteurChampPx: 44, espacementLibellePx: 8 });
  });

  it('switching to a phone width reads the phone key', () => {
    localStorage.setItem(FORM_PREFS_KEY, JSON.stringify({ hauteurChampPx: 50, espacementLibellePx: 10 }));
    localStorage.setItem(FORM_PREFS_PHONE_KEY, JSON.stringify({ hauteurChampPx: 42, espacementLibellePx: 4 }));
    expect(read_form_prefs().hauteurChampPx).toBe(50);
    viewport(600, 800);
    expect(read_form_prefs().hauteurChampPx).toBe(42);
  });

  it('applying sets the root variables and keeps the stored customisation flag', () => {
    localStorage.setItem(`${FORM_PREFS_KEY}-a1`, JSON.stringify({ hauteurChampPx: 48, espacementLibellePx: 6, personnaliseParUtilisateur: true }));
    apply_form_prefs({ hauteurChampPx: 70, espacementLibellePx: 6 }, 'a1');
    const style = document.documentElement.style;
    expect([style.getPropertyValue('--talvek-field-height'), style.getPropertyValue('--talvek-label-gap')]).toEqual(['56px', '6px']);
    expect(JSON.parse(localStorage.getItem(FORM_PREFS_KEY) as string)).toEqual({ hauteurChampPx: 56, espacementLibellePx: 6, personnaliseParUtilisateur: true, versionSchema: 2 });
  });

  it('survives storage that throws', () => {
    const lecture = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('refusé');
    });
    const ecriture = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('refusé');
    });
    expect(read_theme('a1')).toBe('clair');
    expect(read_form_prefs('a1')).toEqual({ hauteurChampPx: 44, espacementLibellePx: 8 });
    expect(() => apply_theme('sombre', 'a1')).not.toThrow();
    lecture.mockRestore();
    ecriture.mockRestore();
  });
});
