// Per-device presentation: phone layout, theme and form field sizes, each remembered device-wide
// and per account in local storage. Every storage access is guarded: failures read as defaults.
import { store_text, stored_text } from '../storage/local_prefs';

export type Theme = 'clair' | 'sombre';

export interface FormDisplayPrefs {
  hauteurChampPx: number;
  espacementLibellePx: number;
  personnaliseParUtilisateur?: boolean;
  versionSchema?: 2;
}

export const THEME_KEY = 'talvek-theme';
export const FORM_PREFS_KEY = 'talvek-form-affichage';
export const FORM_PREFS_PHONE_KEY = 'talvek-form-affichage-android';
export const PHONE_CLASS = 'talvek-apk-phone';

const DESKTOP_DEFAULTS = { hauteurChampPx: 44, espacementLibellePx: 8 };
const PHONE_DEFAULTS = { hauteurChampPx: 40, espacementLibellePx: 2 };

const account_key = (cle: string, compteId?: string | null) => (compteId ? `${cle}-${compteId}` : cle);

const read_key = (cle: string) => stored_text('local', cle);
// Presentation only: a dropped write costs nothing but the memory of the choice.
const write_key = (cle: string, valeur: string) => void store_text('local', cle, valeur);

function root_element(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

export function is_phone_layout(): boolean {
  if (typeof window === 'undefined') return false;
  const racine = root_element();
  const largeur = window.innerWidth || racine?.clientWidth || 1024;
  const hauteur = window.innerHeight || racine?.clientHeight || 800;
  if (largeur <= 639) return true;
  const grossier = typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
  return grossier && hauteur <= 500 && largeur <= 920;
}

export function apply_phone_class(): boolean {
  const telephone = is_phone_layout();
  root_element()?.classList.toggle(PHONE_CLASS, telephone);
  return telephone;
}

const is_theme = (v: unknown): v is Theme => v === 'clair' || v === 'sombre';

export function read_theme(compteId?: string | null): Theme {
  const appareil = read_key(THEME_KEY);
  if (is_theme(appareil)) return appareil;
  if (compteId) {
    const compte = read_key(account_key(THEME_KEY, compteId));
    if (is_theme(compte)) return compte;
  }
  return 'clair';
}

export function apply_theme(theme: Theme, compteId?: string | null): void {
  root_element()?.setAttribute('data-theme', theme);
  write_key(THEME_KEY, theme);
  if (compteId) write_key(account_key(THEME_KEY, compteId), theme);
}

export function default_form_prefs(): FormDisplayPrefs {
  return { ...(is_phone_layout() ? PHONE_DEFAULTS : DESKTOP_DEFAULTS) };
}

const form_key = () => (is_phone_layout() ? FORM_PREFS_PHONE_KEY : FORM_PREFS_KEY);

function clamp_pref(valeur: unknown, defaut: number, min: number, max: number): number {
  const n = Number(valeur);
  const v = Number.isFinite(n) && n !== 0 ? n : defaut;
  return Math.min(max, Math.max(min, v));
}

function stored_form_text(cle: string, compteId?: string | null): string | null {
  if (compteId) {
    const propre = read_key(account_key(cle, compteId));
    if (propre !== null) return propre;
  }
  return read_key(cle);
}

export function read_form_prefs(compteId?: string | null): FormDisplayPrefs {
  const defauts = default_form_prefs();
  const cle = form_key();
  const texte = stored_form_text(cle, compteId);
  if (texte === null) return defauts;
  try {
    const stocke = JSON.parse(texte) as Record<string, unknown> | null;
    if (stocke === null || typeof stocke !== 'object') return defauts;
    const hauteur = clamp_pref(stocke.hauteurChampPx, defauts.hauteurChampPx, 40, 56);
    const espacement = clamp_pref(stocke.espacementLibellePx, defauts.espacementLibellePx, 2, 16);
    if (cle === FORM_PREFS_PHONE_KEY && stocke.personnaliseParUtilisateur !== true && hauteur === 44 && espacement === 8) {
      // Desktop sizes carried onto a phone were never chosen there: the phone's own sizes replace them.
      const telephone = JSON.stringify({ ...PHONE_DEFAULTS, personnaliseParUtilisateur: false, versionSchema: 2 });
      write_key(FORM_PREFS_PHONE_KEY, telephone);
      if (compteId) write_key(account_key(FORM_PREFS_PHONE_KEY, compteId), telephone);
      return { ...PHONE_DEFAULTS };
    }
    return { hauteurChampPx: hauteur, espacementLibellePx: espacement };
  } catch {
    return defauts;
  }
}

function stored_custom_flag(cle: string, compteId?: string | null): boolean {
  try {
    const texte = stored_form_text(cle, compteId);
    return texte !== null && (JSON.parse(texte) as { personnaliseParUtilisateur?: unknown })?.personnaliseParUtilisateur === true;
  } catch {
    return false;
  }
}

export function apply_form_prefs(prefs: FormDisplayPrefs, compteId?: string | null, personnalise?: boolean): void {
  const cle = form_key();
  const hauteur = clamp_pref(prefs.hauteurChampPx, 44, 40, 56);
  const espacement = clamp_pref(prefs.espacementLibellePx, 8, 2, 16);
  const racine = root_element();
  racine?.style.setProperty('--talvek-field-height', `${hauteur}px`);
  racine?.style.setProperty('--talvek-label-gap', `${espacement}px`);
  const drapeau = personnalise ?? stored_custom_flag(cle, compteId);
  const texte = JSON.stringify({ hauteurChampPx: hauteur, espacementLibellePx: espacement, personnaliseParUtilisateur: drapeau, versionSchema: 2 });
  write_key(cle, texte);
  if (compteId) write_key(account_key(cle, compteId), texte);
}
