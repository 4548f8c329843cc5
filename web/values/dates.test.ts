import { afterEach, describe, expect, it, vi } from 'vitest';
import { iso_to_date_fr, parse_date_fr, today_fr } from './dates';

const FORMAT = 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).';
const MOIS = 'Le mois doit être compris entre 01 et 12.';
const ANNEE = "L'année doit être comprise entre 1900 et 2100.";
const calendrier = (t: string) => `La date ${t} n'existe pas dans le calendrier.`;

describe('parse_date_fr', () => {
  it.each([
    ['29/02/2024', { valide: true, iso: '2024-02-29' }],
    [' 05/06/2026 ', { valide: true, iso: '2026-06-05' }],
    ['01/01/1900', { valide: true, iso: '1900-01-01' }],
    ['31/12/2100', { valide: true, iso: '2100-12-31' }],
    ['29/02/2025', { valide: false, erreur: calendrier('29/02/2025') }],
    [' 31/04/2026', { valide: false, erreur: calendrier('31/04/2026') }],
    ['00/05/2026', { valide: false, erreur: calendrier('00/05/2026') }],
    ['29/02/1900', { valide: false, erreur: calendrier('29/02/1900') }],
    ['15/13/2026', { valide: false, erreur: MOIS }],
    ['99/13/1800', { valide: false, erreur: MOIS }],
    ['15/00/2026', { valide: false, erreur: MOIS }],
    ['15/12/1899', { valide: false, erreur: ANNEE }],
    ['32/12/2101', { valide: false, erreur: ANNEE }],
    ['1/2/2026', { valide: false, erreur: FORMAT }],
    ['2026-02-01', { valide: false, erreur: FORMAT }],
    ['01/02/2026 10:00', { valide: false, erreur: FORMAT }],
    ['٠١/٠٢/٢٠٢٦', { valide: false, erreur: FORMAT }],
    ['', { valide: false, erreur: FORMAT }],
  ])('%j', (texte, attendu) => {
    expect(parse_date_fr(texte)).toEqual(attendu);
  });

});

describe('iso_to_date_fr', () => {
  it.each([
    ['2026-11-20', '20/11/2026'],
    ['2026-11-20T08:15:00.000Z', '20/11/2026'],
    ['  2024-02-29 ', '29/02/2024'],
    ['20/11/2026', '20/11/2026'],
    ['2026-1-20', '2026-1-20'],
    ['', ''],
  ])('%s -> %s', (texte, attendu) => {
    expect(iso_to_date_fr(texte)).toBe(attendu);
  });
});

describe('today_fr', () => {
  afterEach(() => vi.useRealTimers());
  it('gives the local calendar date with two-digit day and month', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 7, 23, 59));
    expect(today_fr()).toBe('07/03/2026');
  });
});
