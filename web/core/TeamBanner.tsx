// The banner under the header: join requests and conflicts on the owner's device, the member's
// sync state on a member's.
import type { Account } from '../storage/accounts';
import { CollaboratorBanner } from '../team/CollaboratorBanner';
import { ConflictBanner } from '../team/ConflictBanner';
import { JoinRequestBanner } from '../team/JoinRequestBanner';
import { pending_join_requests } from './team_sharing';
import type { TeamSharing } from './use_team_sharing';

export function TeamBanner({ partage, compte, collaborateur, onDeconnexion }: { partage: TeamSharing; compte: Account; collaborateur: boolean; onDeconnexion: () => void }) {
  const { admin, conflits, vueConflits, collab } = partage;
  if (collaborateur) {
    return (
      <CollaboratorBanner
        etat={partage.collabEtat}
        conflits={vueConflits.items.length}
        onConflits={() => conflits.offer()}
        onSynchroniser={() => void collab.tick()}
        onDeconnexion={onDeconnexion}
        onRenvoyer={(op_uuid) => void collab.resend_kept_aside(op_uuid)}
        onAbandonner={(op_uuid) => collab.drop_kept_aside(op_uuid)}
      />
    );
  }
  const demandes = pending_join_requests(compte, collaborateur, partage.statut);
  return (
    <>
      {demandes.length > 0 ? (
        <JoinRequestBanner demandes={demandes} onDecider={(demande, accepter) => void admin.decide_join_request_ui(demande.id, accepter, demande.nom_complet)} />
      ) : null}
      <ConflictBanner nombre={vueConflits.items.length} onResoudre={() => conflits.offer()} />
    </>
  );
}
