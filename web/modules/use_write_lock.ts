// One save or deletion at a time from the module view: the buttons that start one are disabled
// while it runs, and no conflict dialog nobody asked for opens over it meanwhile.
import { useCallback, useEffect, useRef, useState } from 'react';
import { take_turn } from '../ui/dialog_turn';

export interface WriteLock {
  /** True while a save or a deletion runs. */
  ecriture: boolean;
  /** False when one already runs; otherwise takes the lock. */
  begin_write: () => boolean;
  end_write: () => void;
}

export function useWriteLock(): WriteLock {
  const [ecriture, setEcriture] = useState(false);
  // A second click can arrive before the disabled button is rendered: the ref is checked at once.
  const enCours = useRef(false);
  const tour = useRef<(() => void) | null>(null);
  const begin_write = useCallback(() => {
    if (enCours.current) return false;
    enCours.current = true;
    tour.current = take_turn('ecriture');
    setEcriture(true);
    return true;
  }, []);
  const end_write = useCallback(() => {
    enCours.current = false;
    tour.current?.();
    tour.current = null;
    setEcriture(false);
  }, []);
  // A view that goes while it writes holds the page no longer.
  useEffect(() => () => tour.current?.(), []);
  return { ecriture, begin_write, end_write };
}
