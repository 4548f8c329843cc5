// The owner's banner for the first device asking to join, shown over every screen.
import { role_label } from '../storage/accounts';
import type { JoinRequestRow } from './use_team_admin';
import './team.css';

export function JoinRequestBanner({ demande, onDecider }: { demande: JoinRequestRow; onDecider: (accepter: boolean) => void }) {
  return (
    <div className="talvek-join-banner talvek-no-print" data-testid="banniere-demandes-wifi" role="status">
      <span className="talvek-join-banner-text">
        <strong>{demande.nom_complet}</strong>
        {` (${role_label(demande.role)} · ${demande.device_label}) demande à rejoindre l'équipe`}
      </span>
      <span className="talvek-join-banner-actions">
        <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-accepter-demande-wifi" onClick={() => onDecider(true)}>
          Accepter
        </button>
        <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-refuser-demande-wifi" onClick={() => onDecider(false)}>
          Refuser
        </button>
      </span>
    </div>
  );
}
