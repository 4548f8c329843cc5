// The owner's line for open conflicts, shown on every screen until each one is resolved; its
// button shows the conflict dialog again after "Reporter" or a lock.
import './team.css';

export const conflicts_to_resolve = (n: number) => `${n} conflit(s) à résoudre`;

export function ConflictBanner({ nombre, onResoudre }: { nombre: number; onResoudre: () => void }) {
  if (nombre <= 0) return null;
  return (
    <div className="talvek-conflict-banner talvek-no-print" data-testid="banniere-conflits" role="status">
      <span>{conflicts_to_resolve(nombre)}</span>
      <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-conflits-resoudre" onClick={onResoudre}>
        Résoudre
      </button>
    </div>
  );
}
