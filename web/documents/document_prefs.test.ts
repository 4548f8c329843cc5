// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { ORIENTATION_KEY, orientation_for, orientation_label, page_metrics, read_orientation_prefs, reset_orientations, save_orientation } from './document_prefs';

beforeEach(() => localStorage.clear());

describe('orientations', () => {
  it('defaults to the recommended orientation of each kind', () => {
    expect(read_orientation_prefs()).toEqual({ fiche: 'portrait', liste: 'landscape', vierge: 'landscape', contrat: 'portrait', derniere: 'portrait' });
    expect(orientation_label('landscape')).toBe('Paysage (A4 horizontal)');
    expect(orientation_label('autre')).toBe('Portrait (A4 vertical)');
  });

  it('keeps only allowed stored values', () => {
    localStorage.setItem(ORIENTATION_KEY, JSON.stringify({ fiche: 'paysage', liste: 'portrait', vierge: 'portrait' }));
    expect(read_orientation_prefs()).toMatchObject({ fiche: 'portrait', liste: 'portrait', vierge: 'portrait' });
    localStorage.setItem(ORIENTATION_KEY, '{pas du json');
    expect(orientation_for('liste')).toBe('landscape');
  });

  it('saving a kind also records it as the last choice; a reset restores the defaults', () => {
    const prefs = save_orientation('fiche', 'landscape');
    expect(prefs).toMatchObject({ fiche: 'landscape', derniere: 'landscape', liste: 'landscape', vierge: 'landscape' });
    expect(orientation_for('fiche')).toBe('landscape');
    save_orientation('liste', 'portrait');
    expect(reset_orientations()).toMatchObject({ fiche: 'portrait', liste: 'landscape', vierge: 'landscape' });
    expect(localStorage.getItem(ORIENTATION_KEY)).toBeNull();
  });

  it('gives the fixed page metrics', () => {
    expect(page_metrics('portrait')).toEqual({ orientation: 'portrait', largeurUtilePt: 539, margePt: 28, margeCssMm: 12, maxColonnes: 6, maxChampsVierge: 5, taillePolicePt: 9 });
    expect(page_metrics('landscape')).toMatchObject({ largeurUtilePt: 786, margeCssMm: 10, maxColonnes: 9, maxChampsVierge: 8, taillePolicePt: 8.5 });
  });
});
