// The owner's banner for the devices asking to join, shown over every screen: one line per
// request, each decided on its own, so that accepting one device lets in that device alone.
import { role_label } from '../storage/accounts';
import type { JoinRequestRow } from './use_team_admin';
import './team.css';

export function JoinRequestBanner({
  demandes,
  onDecider,
}: {
  demandes: readonly JoinRequestRow[];
  onDecider: (demande: JoinRequestRow, accepter: boolean) => void;
}) {
  return (
    <div className="talvek-join-banner talvek-no-print" data-testid="banniere-demandes-wifi" role="status">
      {demandes.map((demande) => (
        <div key={demande.id} className="talvek-join-banner-line" data-testid="ligne-demande-wifi" data-demande-id={demande.id}>
          <span className="talvek-join-banner-text">
            <strong>{demande.nom_complet}</strong>
            {` (${role_label(demande.role)} · ${demande.device_label}) demande à rejoindre l'équipe`}
          </span>
          <span className="talvek-join-banner-actions">
            <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-accepter-demande-wifi" onClick={() => onDecider(demande, true)}>
              Accepter
            </button>
            <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-refuser-demande-wifi" onClick={() => onDecider(demande, false)}>
              Refuser
            </button>
          </span>
        </div>
      ))}
    </div>
  );
}
