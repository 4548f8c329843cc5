// The collaborator's join screen. Until the team client exists it only names itself and offers the
// way back to owner mode where that is allowed.
import type { TeamSessionAnswer } from '../team/client';

export interface JoinTeamScreenProps {
  structureNom?: string;
  inviteParam?: string;
  messageInitial?: string;
  onConnecteWifi: (reponse: TeamSessionAnswer) => void;
  onQuitterModeSecondaire?: () => void;
}

export function JoinTeamScreen({ messageInitial, onQuitterModeSecondaire }: JoinTeamScreenProps) {
  return (
    <main className="talvek-gate">
      <div className="talvek-card talvek-gate-card">
        <h2 className="talvek-screen-title">Rejoindre mon équipe</h2>
        {messageInitial && (
          <div className="talvek-error" role="alert">
            {messageInitial}
          </div>
        )}
        {onQuitterModeSecondaire && (
          <>
            <hr className="talvek-gate-sep" />
            <button type="button" className="talvek-btn talvek-btn-block" data-testid="btn-retour-mode-maitre" onClick={onQuitterModeSecondaire}>
              Utiliser cet appareil comme poste patron indépendant
            </button>
          </>
        )}
      </div>
    </main>
  );
}
