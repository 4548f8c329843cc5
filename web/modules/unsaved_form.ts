// A record form with unsaved input outlives a lock of the session: the values stay in this page's
// memory (never in storage) and come back only to the account that locked, on the same form.
import type { FieldValues } from '../catalogue/catalogue_model';
import type { ExpectedBase } from '../storage/records';

export interface UnsavedForm {
  moduleId: string;
  modeFormation: boolean;
  valeurs: FieldValues;
  /** The id of the edited record, or null for a new one. */
  enEdition: string | null;
  baseVersion: ExpectedBase | null;
  /** The list's scroll position to return to once the form is left. */
  scrollY: number;
}

let enSaisie: UnsavedForm | null = null;
let tenu: { compteId: string; formulaire: UnsavedForm } | null = null;
let aRouvrir: UnsavedForm | null = null;

/** The module view reports its form while it holds unsaved input, and null otherwise. */
export function publish_unsaved_form(formulaire: UnsavedForm | null): void {
  enSaisie = formulaire;
}

/** At a lock: the form being typed is set aside for the account that locked. */
export function hold_unsaved_form(compteId: string | null | undefined): void {
  tenu = enSaisie && compteId ? { compteId, formulaire: enSaisie } : tenu;
  enSaisie = null;
}

/**
 * At an unlock: the form set aside is given back when the same account unlocks, and is dropped for
 * good when another one does. The returned form is reopened by the next module view of its module.
 */
export function release_held_form(compteId: string): UnsavedForm | null {
  const repris = tenu && tenu.compteId === compteId ? tenu.formulaire : null;
  tenu = null;
  aRouvrir = repris;
  return repris;
}

/** The form to reopen when a module view of this module and mode starts. */
export function peek_reopened_form(moduleId: string, modeFormation: boolean): UnsavedForm | null {
  const f = aRouvrir;
  return f && f.moduleId === moduleId && f.modeFormation === modeFormation ? f : null;
}

/** Once a module view has started, nothing is left to reopen: the form is reopened only once. */
export function forget_reopened_form(): void {
  aRouvrir = null;
}
