// The dashboard's one-time card after an update, naming the installed version.
import './updates.css';

export interface PostUpdateCardProps {
  version: string;
  /** Acknowledges and opens the updates screen; absent where that screen may not open (collaborator mode). */
  onLireJournal?: () => void;
  onFermer: () => void;
}

export function PostUpdateCard({ version, onLireJournal, onFermer }: PostUpdateCardProps) {
  return (
    <section className="talvek-card talvek-maj-apres" data-testid="carte-post-mise-a-jour">
      <strong>Version {version} installée</strong>
      <span className="talvek-maj-sub">Vos données sont intactes. L'application fonctionne 100 % hors ligne.</span>
      <div className="talvek-maj-apres-actions">
        {onLireJournal && (
          <button type="button" className="talvek-btn primaire" onClick={onLireJournal}>
            Lire le journal des mises à jour
          </button>
        )}
        <button type="button" className="talvek-btn" onClick={onFermer}>
          Fermer
        </button>
      </div>
    </section>
  );
}
