import { describe, expect, it } from 'vitest';
import {
  calendar_month_grid,
  calendar_position,
  calendar_years,
  check_date_on_leave,
  check_date_while_typing,
  date_segment_at,
  mask_date_input,
  shift_decade,
} from './date_input';

describe('mask_date_input', () => {
  it('shapes digits typed one by one and ignores a ninth digit', () => {
    let texte = '';
    const vus: string[] = [];
    for (const c of '201120269') {
      texte = mask_date_input(texte + c);
      vus.push(texte);
    }
    expect(vus).toEqual([
      '2',
      '20',
      '20/1',
      '20/11',
      '20/11/2',
      '20/11/20',
      '20/11/202',
      '20/11/2026',
      '20/11/2026',
    ]);
  });

  it.each([
    ['2026-11-20', '20/11/2026'],
    [' 2026-11-20T10:00:00Z ', '20/11/2026'],
    ['20.11.2026', '20/11/2026'],
    ['abc', ''],
    ['123', '12/3'],
  ])('%j gives %j', (entree, attendu) => {
    expect(mask_date_input(entree)).toBe(attendu);
  });

  it('typing over the selected day of a full date keeps month and year in place', () => {
    // The day "20" selected and replaced by "1", then "5".
    const apres_un = mask_date_input('1/11/2026');
    expect(apres_un).toBe('1/11/2026');
    expect(check_date_while_typing(apres_un).valide).toBe(true);
    expect(mask_date_input('15/11/2026')).toBe('15/11/2026');
    // The month replaced.
    expect(mask_date_input('20/0/2026')).toBe('20/0/2026');
    expect(mask_date_input('20/03/2026')).toBe('20/03/2026');
    // The year replaced, and a fifth year digit dropped.
    expect(mask_date_input('20/11/19')).toBe('20/11/19');
    expect(mask_date_input('20/11/19995')).toBe('20/11/1999');
  });
});

describe('check_date_while_typing', () => {
  it.each([
    ['', false, undefined],
    ['  ', true, 'La date est obligatoire (format JJ/MM/AAAA).'],
    ['3', false, undefined],
    ['32', false, 'Le jour doit être compris entre 01 et 31.'],
    ['00', false, 'Le jour doit être compris entre 01 et 31.'],
    ['12/13', false, 'Le mois doit être compris entre 01 et 12.'],
    ['12/1', false, undefined],
    ['31/04/2026', false, "La date 31/04/2026 n'existe pas dans le calendrier."],
    ['15/06/1899', false, "L'année doit être comprise entre 1900 et 2100."],
    ['15/06/1910', false, undefined],
    ['20/11/202', false, undefined],
  ])('%j (required %j) -> %j', (texte, obligatoire, erreur) => {
    const r = check_date_while_typing(texte, obligatoire);
    expect(r.erreur).toBe(erreur);
    expect(r.valide).toBe(erreur === undefined);
  });

  it('leaving an emptied required date asks for it; an optional one says nothing', () => {
    expect(check_date_on_leave(' ', true)).toBe('La date est obligatoire (format JJ/MM/AAAA).');
    expect(check_date_on_leave('', false)).toBeNull();
    expect(check_date_on_leave('20/11', false)).toBe('Format attendu : JJ/MM/AAAA (ex. 20/11/2026).');
    expect(check_date_on_leave('20/11/2026', true)).toBeNull();
  });
});

describe('date_segment_at', () => {
  it.each([
    [0, [0, 2]],
    [2, [0, 2]],
    [3, [3, 5]],
    [5, [3, 5]],
    [6, [6, 10]],
    [10, [6, 10]],
  ])('caret %d selects %j', (pos, range) => {
    expect(date_segment_at(pos)).toEqual(range);
  });
});

describe('calendar', () => {
  it('June 2026 starts on a Monday, March 2026 on a Sunday, February 2028 has 29 days', () => {
    expect(calendar_month_grid(2026, 5)).toEqual({ casesVides: 0, jours: 30 });
    expect(calendar_month_grid(2026, 2)).toEqual({ casesVides: 6, jours: 31 });
    expect(calendar_month_grid(2028, 1)).toEqual({ casesVides: 1, jours: 29 });
  });

  it('shows the month of a valid value, else today', () => {
    expect(calendar_position('15/06/1910')).toEqual({ annee: 1910, mois: 5, jour: 15 });
    expect(calendar_position('31/02/2026', new Date(2026, 10, 20))).toEqual({ annee: 2026, mois: 10, jour: 20 });
  });

  it('the year list holds 1920-2050, plus a shown year outside it', () => {
    const normale = calendar_years(2026);
    expect(normale).toHaveLength(131);
    expect([normale[0], normale[130]]).toEqual([1920, 2050]);
    const avec_1910 = calendar_years(1910);
    expect(avec_1910).toHaveLength(132);
    expect(avec_1910[0]).toBe(1910);
    expect(calendar_years(2090).at(-1)).toBe(2090);
  });

  it('decade jumps stop at the list bounds', () => {
    expect(shift_decade(1910, -1)).toBe(1920);
    expect(shift_decade(2045, 1)).toBe(2050);
    expect(shift_decade(2026, -1)).toBe(2016);
  });
});
