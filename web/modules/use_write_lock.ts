// One save or deletion at a time from the module view: the buttons that start one are disabled
// while it runs.
import { useCallback, useRef, useState } from 'react';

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
  const begin_write = useCallback(() => {
    if (enCours.current) return false;
    enCours.current = true;
    setEcriture(true);
    return true;
  }, []);
  const end_write = useCallback(() => {
    enCours.current = false;
    setEcriture(false);
  }, []);
  return { ecriture, begin_write, end_write };
}
