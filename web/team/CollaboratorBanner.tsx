// The collaborator's status banner, shown on every screen of a collaborator's device.
import { has_native_layer } from '../bridge/platform';
import { role_label } from '../storage/accounts';
import { WAY_BACK_TO_CONFLICTS } from '../ui/way_back_focus';
import { conflicts_to_resolve } from './ConflictBanner';
import { KeptAsideNotices } from './KeptAsideNotice';
import type { CollaboratorSyncState } from './sync_collaborator';

export const BANNER_COLOURS = Object.freeze({ synchro: '#2563EB', enLigne: '#1D3F91', horsLigne: '#B45309' });

export function banner_status(etat: Pick<CollaboratorSyncState, 'synchro' | 'enLigne'>): { texte: string; fond: string } {
  if (etat.synchro) return { texte: 'Mise à jour en cours', fond: BANNER_COLOURS.synchro };
  if (etat.enLigne) return { texte: 'Connecté', fond: BANNER_COLOURS.enLigne };
  return { texte: 'Hors du réseau', fond: BANNER_COLOURS.horsLigne };
}

/**
 * What a browser page says while the owner does not answer at its address and changes wait here:
 * a browser keeps them with the page's address, so they leave only from this page (or another
 * page at the same address) once the owner's PC answers there again. The desktop application
 * keeps them whatever the owner's address; it says nothing more than "Hors du réseau".
 */
export function waiting_at_this_address(etat: Pick<CollaboratorSyncState, 'enLigne' | 'enAttente'>, navigateur: boolean): string {
  if (!navigateur || etat.enLigne || etat.enAttente <= 0) return '';
  const n = etat.enAttente;
  const attendent = n === 1 ? '1 modification attend' : `${n} modifications attendent`;
  return `Poste patron injoignable à cette adresse : ${attendent} sur cet appareil. Gardez cette page (ou son adresse) : ${n === 1 ? 'elle partira' : 'elles partiront'} dès que le poste patron sera de retour.`;
}

/** What the banner says once the session the page waited for is open again, and what went out then. */
export function return_message(envoyees: number): string {
  const tete = 'Poste patron de retour : votre session a repris';
  if (envoyees <= 0) return `${tete}.`;
  if (envoyees === 1) return `${tete} et la modification gardée sur cet appareil lui a été envoyée.`;
  return `${tete} et les ${envoyees} modifications gardées sur cet appareil lui ont été envoyées.`;
}

export interface CollaboratorBannerProps {
  etat: CollaboratorSyncState;
  /** Open conflicts of this account; the button shows the dialog again. */
  conflits: number;
  onConflits: () => void;
  onSynchroniser: () => void;
  onDeconnexion: () => void;
  /** A change kept aside: sent again (too large for the link only), or dropped once she confirmed it. */
  onRenvoyer: (op_uuid: string) => void;
  onAbandonner: (op_uuid: string) => void;
}

export function CollaboratorBanner({ etat, conflits, onConflits, onSynchroniser, onDeconnexion, onRenvoyer, onAbandonner }: CollaboratorBannerProps) {
  const { texte, fond } = banner_status(etat);
  const injoignable = waiting_at_this_address(etat, !has_native_layer());
  return (
    <div className="talvek-banner-formation talvek-banner-wifi talvek-no-print" data-testid="banniere-wifi-secondaire" role="region" aria-label="Connexion à l'équipe" style={{ background: fond }}>
      <span data-testid="statut-wifi-secondaire">
        {`${texte} · ${etat.compte?.nom_complet ?? ''} (${role_label(etat.compte?.role)})`}
        {etat.enAttente > 0 && (
          <>
            {' '}
            <b data-testid="compteur-brouillons-wifi">{`· ${etat.enAttente} opération(s) en attente`}</b>
          </>
        )}
        {etat.nonEnvoyees > 0 && (
          <>
            {' '}
            <b data-testid="compteur-non-envoyees-wifi">{`· ${etat.nonEnvoyees} opération(s) non envoyée(s) : autre compte ou autre poste patron`}</b>
          </>
        )}
      </span>
      <span className="talvek-banner-wifi-actions">
        <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-sync-wifi-maintenant" onClick={onSynchroniser}>
          Synchroniser
        </button>
        <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-deconnexion-wifi" onClick={onDeconnexion}>
          Déconnexion
        </button>
      </span>
      {injoignable && (
        <p className="talvek-banner-wifi-injoignable" data-testid="message-poste-injoignable" role="status">
          {injoignable}
        </p>
      )}
      {etat.retour !== null && (
        <p className="talvek-banner-wifi-injoignable" data-testid="message-retour-poste" role="status">
          {return_message(etat.retour)}
        </p>
      )}
      <KeptAsideNotices misesDeCote={etat.misesDeCote} onRenvoyer={onRenvoyer} onAbandonner={onAbandonner} />
      {conflits > 0 && (
        <button type="button" className="talvek-banner-wifi-conflits" data-testid="btn-conflits-wifi" {...{ [WAY_BACK_TO_CONFLICTS]: 'banniere' }} onClick={onConflits}>
          {conflicts_to_resolve(conflits)}
        </button>
      )}
    </div>
  );
}
