// The root's side of keeping an unsaved record form across a lock: set aside when the session
// locks, reopened when the same account unlocks.
import { useCallback, useRef } from 'react';
import type { Account } from '../storage/accounts';
import { hold_unsaved_form, release_held_form } from '../modules/unsaved_form';

export function useFormKeptAcrossLock(compte: Account | null) {
  const courant = useRef(compte);
  courant.current = compte;
  const mettre_de_cote = useCallback(() => hold_unsaved_form(courant.current?.id), []);
  /** The module to go back to after this unlock, when the account left a form there. */
  const reprendre = useCallback((c: Account) => release_held_form(c.id)?.moduleId ?? null, []);
  return { mettre_de_cote, reprendre };
}
