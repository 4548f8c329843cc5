// The root's update-reminder flag: evaluated at creation and, on the owner's device, every minute.
import { useCallback, useEffect, useState } from 'react';
import { update_reminder_due } from './update_storage';

export const REMINDER_REFRESH_MS = 60_000;

export function useUpdateReminder(collaborateur: boolean): [boolean, () => void] {
  const [rappel, setRappel] = useState(() => update_reminder_due());
  useEffect(() => {
    if (collaborateur) return;
    const minuterie = setInterval(() => setRappel(update_reminder_due()), REMINDER_REFRESH_MS);
    return () => clearInterval(minuterie);
  }, [collaborateur]);
  const acquitter = useCallback(() => setRappel(false), []);
  return [rappel && !collaborateur, acquitter];
}
