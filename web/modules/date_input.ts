// The date field's pure rules: shaping typed text into JJ/MM/AAAA, the live checks, the segment
// picked by a double tap, and the calendar's month grid.
import { iso_to_date_fr, parse_date_fr } from '../values/dates';

export const MONTH_NAMES_FR = [
  'Janvier',
  'Février',
  'Mars',
  'Avril',
  'Mai',
  'Juin',
  'Juillet',
  'Août',
  'Septembre',
  'Octobre',
  'Novembre',
  'Décembre',
] as const;

export const WEEKDAY_HEADERS_FR = ['Lu', 'Ma', 'Me', 'Je', 'Ve', 'Sa', 'Di'] as const;

export const CALENDAR_FIRST_YEAR = 1920;
export const CALENDAR_LAST_YEAR = 2050;
export const CALENDAR_YEARS: readonly number[] = Array.from(
  { length: CALENDAR_LAST_YEAR - CALENDAR_FIRST_YEAR + 1 },
  (_, i) => CALENDAR_FIRST_YEAR + i,
);

export const REQUIRED_DATE_MESSAGE = 'La date est obligatoire (format JJ/MM/AAAA).';
const DAY_MESSAGE = 'Le jour doit être compris entre 01 et 31.';
const MONTH_MESSAGE = 'Le mois doit être compris entre 01 et 12.';

const ISO_START = /^\d{4}-\d{2}-\d{2}/;
const digits_of = (texte: string) => texte.replace(/\D/g, '');

/** The three segments of a text that still holds both "/" (the user is editing a whole date). */
function segments_of(texte: string): [string, string, string] | null {
  const parts = texte.split('/');
  return parts.length === 3 ? [parts[0], parts[1], parts[2]] : null;
}

export function mask_date_input(texte: string): string {
  const t = String(texte ?? '').trim();
  if (ISO_START.test(t)) return iso_to_date_fr(t);
  // Typing over a selected segment must not shift the digits of the other two segments.
  const segments = segments_of(String(texte ?? ''));
  if (segments) {
    const [jj, mm, aaaa] = segments;
    return `${digits_of(jj).slice(0, 2)}/${digits_of(mm).slice(0, 2)}/${digits_of(aaaa).slice(0, 4)}`;
  }
  const d = digits_of(String(texte ?? '')).slice(0, 8);
  if (d.length <= 2) return d;
  if (d.length <= 4) return `${d.slice(0, 2)}/${d.slice(2)}`;
  return `${d.slice(0, 2)}/${d.slice(2, 4)}/${d.slice(4)}`;
}

export interface DateCheck {
  valide: boolean;
  erreur?: string;
}

export function check_date_while_typing(texte: string, obligatoire = false): DateCheck {
  const t = String(texte ?? '').trim();
  if (t === '') return obligatoire ? { valide: false, erreur: REQUIRED_DATE_MESSAGE } : { valide: true };
  // A date being edited segment by segment is checked segment by segment, once each is complete.
  const segments = segments_of(t);
  let jour: string | null;
  let mois: string | null;
  if (segments) {
    jour = digits_of(segments[0]).length === 2 ? digits_of(segments[0]) : null;
    mois = digits_of(segments[1]).length === 2 ? digits_of(segments[1]) : null;
  } else {
    const d = digits_of(t);
    jour = d.length >= 2 ? d.slice(0, 2) : null;
    mois = d.length >= 4 ? d.slice(2, 4) : null;
  }
  if (jour !== null && (Number(jour) < 1 || Number(jour) > 31)) return { valide: false, erreur: DAY_MESSAGE };
  if (mois !== null && (Number(mois) < 1 || Number(mois) > 12)) return { valide: false, erreur: MONTH_MESSAGE };
  if (t.length === 10) {
    const r = parse_date_fr(t);
    return r.valide ? { valide: true } : { valide: false, erreur: r.erreur };
  }
  return { valide: true };
}

/** The message shown when the input is left: required-and-empty, else the calendar check. */
export function check_date_on_leave(texte: string, obligatoire: boolean): string | null {
  if (String(texte ?? '').trim() === '') return obligatoire ? REQUIRED_DATE_MESSAGE : null;
  const r = parse_date_fr(texte);
  return r.valide ? null : r.erreur;
}

export function date_segment_at(position: number): [number, number] {
  if (position <= 2) return [0, 2];
  if (position <= 5) return [3, 5];
  return [6, 10];
}

export interface CalendarPosition {
  annee: number;
  mois: number;
  jour: number;
}

export function calendar_position(texte: string, aujourdhui: Date = new Date()): CalendarPosition {
  const r = parse_date_fr(texte);
  if (r.valide) {
    const [annee, mois, jour] = r.iso.split('-').map(Number);
    return { annee, mois: mois - 1, jour };
  }
  return { annee: aujourdhui.getFullYear(), mois: aujourdhui.getMonth(), jour: aujourdhui.getDate() };
}

/** The year list, with the shown year added when it lies outside 1920-2050 so the list can show it. */
export function calendar_years(annee_affichee: number): number[] {
  if (CALENDAR_YEARS.includes(annee_affichee)) return [...CALENDAR_YEARS];
  return [...CALENDAR_YEARS, annee_affichee].sort((a, b) => a - b);
}

export interface MonthGrid {
  casesVides: number;
  jours: number;
}

/** Weeks start on Monday: the empty cells before day 1, and the number of days of the month. */
export function calendar_month_grid(annee: number, mois: number): MonthGrid {
  const premier = new Date(annee, mois, 1);
  premier.setFullYear(annee);
  const dernier = new Date(annee, mois + 1, 0);
  dernier.setFullYear(annee, mois + 1, 0);
  return { casesVides: (premier.getDay() + 6) % 7, jours: dernier.getDate() };
}

const deux = (n: number) => String(n).padStart(2, '0');

export function calendar_day_text(annee: number, mois: number, jour: number): string {
  return `${deux(jour)}/${deux(mois + 1)}/${annee}`;
}

/** AAAA-MM-JJ for the platform's date input, or empty text when the value is no valid date. */
export function date_fr_to_iso(texte: string): string {
  const r = parse_date_fr(texte);
  return r.valide ? r.iso : '';
}

export const shift_decade = (annee: number, sens: 1 | -1): number =>
  sens < 0 ? Math.max(CALENDAR_FIRST_YEAR, annee - 10) : Math.min(CALENDAR_LAST_YEAR, annee + 10);
