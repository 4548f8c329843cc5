// The training flag: held by the root for the page's life, never stored.
import { useCallback, useEffect, useState } from 'react';

/** `session` names the open session (the account), or is null while none is open. */
export function useTrainingMode(session: string | null) {
  const [modeFormation, setModeFormation] = useState(false);
  // Locking, signing out and changing account all end training: every session starts operational.
  useEffect(() => {
    setModeFormation(false);
  }, [session]);
  const start_training = useCallback(() => setModeFormation(true), []);
  const end_training = useCallback(() => setModeFormation(false), []);
  return { modeFormation, start_training, end_training };
}
