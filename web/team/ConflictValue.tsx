// One value cell of the conflict dialog: a long value is shown cut, with a button that opens it
// whole in a scrolling box of its own and closes it again.
import { useState } from 'react';
import { cut_value } from './conflict_value';

export interface ConflictValueProps {
  texte: string;
  /** The field and the column, for the button's accessible name. */
  nom: string;
}

export function ConflictValue({ texte, nom }: ConflictValueProps) {
  const [entier, setEntier] = useState(false);
  const v = cut_value(texte);
  if (!v.coupee) return <>{texte}</>;
  return (
    <div className="talvek-conflict-value">
      {entier ? (
        <div className="talvek-conflict-value-whole" tabIndex={0} role="region" aria-label={`${nom} (texte complet)`} data-testid="conflit-valeur-entiere">
          {texte}
        </div>
      ) : (
        <span data-testid="conflit-valeur-coupee">{v.debut}</span>
      )}
      <span className="talvek-conflict-value-size">{v.longueur}</span>
      <button
        type="button"
        className="talvek-btn talvek-btn-compact talvek-conflict-value-toggle"
        aria-expanded={entier}
        aria-label={`${entier ? 'Réduire' : 'Afficher tout'} : ${nom}`}
        onClick={() => setEntier((e) => !e)}
      >
        {entier ? 'Réduire' : 'Afficher tout'}
      </button>
    </div>
  );
}
