// The root's post-update version: read once when the root is created, forgotten once acknowledged.
import { useCallback, useState } from 'react';
import type { PostUpdateCardProps } from './PostUpdateCard';
import { acknowledge_post_update, post_update_version } from './update_storage';

export function usePostUpdate() {
  const [version, setVersion] = useState<string | null>(() => post_update_version());
  const acquitter = useCallback(() => {
    acknowledge_post_update();
    setVersion(null);
  }, []);
  return { version, acquitter };
}

/**
 * The card's properties for the dashboard, or null when no card is due. A collaborator never
 * reaches the updates screen, so the card then only offers to close.
 */
export function post_update_card_props(
  version: string | null,
  acquitter: () => void,
  ouvrirMisesAJour: () => void,
  collaborateur: boolean,
): PostUpdateCardProps | null {
  if (!version) return null;
  return {
    version,
    onFermer: acquitter,
    onLireJournal: collaborateur
      ? undefined
      : () => {
          acquitter();
          ouvrirMisesAJour();
        },
  };
}
