// What a member's page shows when it started again while the owner's PC did not answer: the
// session is kept on the device and opens by itself once the owner answers, so no code is asked.
// It comes with the page's first script and fetches nothing: it shows exactly when the owner's PC,
// which serves the page's files, is away.
import { useRef, useState } from 'react';
import { APP_CONFIG } from '../storage/app_config';
import { useLostFocus } from '../ui/view_focus';
import { read_reconnect_credentials } from './client';
import { read_offline_queue } from './offline_queue';

/** The changes kept on this device for the held session's account (every one when it is not known). */
export function changes_held_for_session(): number {
  const compte = read_reconnect_credentials()?.identifiant;
  return read_offline_queue().filter((e) => !compte || e.compte === undefined || e.compte === compte).length;
}

export interface SessionResumeScreenProps {
  /** Tries to open the session now; resolves to true once it is open. */
  onReessayer: () => Promise<boolean>;
  /** The member chooses the join screen (a code, their access, or this device for the owner). */
  onAutreConnexion: () => void;
}

export const RESUME_TITLE = 'Poste patron injoignable';

export function waiting_changes_text(n: number): string {
  if (n <= 0) return '';
  if (n === 1) return 'Une modification attend sur cet appareil : elle sera envoyée au poste patron dès son retour.';
  return `${n} modifications attendent sur cet appareil : elles seront envoyées au poste patron dès son retour.`;
}

export function SessionResumeScreen({ onReessayer, onAutreConnexion }: SessionResumeScreenProps) {
  const [essai, setEssai] = useState<'aucun' | 'en_cours' | 'sans_reponse'>('aucun');
  const carte = useRef<HTMLDivElement>(null);
  useLostFocus(carte);
  // Nothing is queued while no session is open: the count read once holds.
  const [attente] = useState(() => waiting_changes_text(changes_held_for_session()));

  // The button stays enabled while it runs (a disabled button would drop the keyboard's focus).
  const reessayer = async () => {
    if (essai === 'en_cours') return;
    setEssai('en_cours');
    const ouverte = await onReessayer().catch(() => false);
    if (!ouverte) setEssai('sans_reponse');
  };

  return (
    <main className="talvek-gate">
      <div ref={carte} className="talvek-card talvek-gate-card" data-testid="ecran-reprise-session">
        <div className="talvek-gate-head">
          <h2 className="talvek-screen-title">{RESUME_TITLE}</h2>
          <div className="talvek-gate-sub">{`${APP_CONFIG.nom} · Reprise automatique de votre session`}</div>
        </div>
        <div className="talvek-stack">
          <p className="talvek-gate-text">
            Votre session est gardée sur cet appareil : elle reprendra d'elle-même dès que le poste patron répondra de nouveau, sans code à saisir.
          </p>
          {attente && (
            <p className="talvek-gate-text" data-testid="reprise-modifications-en-attente">
              <strong>{attente}</strong>
            </p>
          )}
          <p className="talvek-gate-text talvek-gate-hint">
            Vérifiez que cet appareil est sur le même Wi-Fi (ou le partage de connexion) que le poste patron, et que le partage d'équipe y est actif.
          </p>
          <button type="button" className="talvek-btn primaire talvek-btn-block" data-testid="btn-reprise-reessayer" aria-busy={essai === 'en_cours'} onClick={() => void reessayer()}>
            Réessayer maintenant
          </button>
          <div className="talvek-gate-status" role="status" data-testid="reprise-etat">
            {essai === 'en_cours' ? 'Recherche du poste patron…' : essai === 'sans_reponse' ? 'Le poste patron ne répond toujours pas : cet appareil réessaie tout seul.' : ''}
          </div>
        </div>
        <hr className="talvek-gate-sep" />
        <button type="button" className="talvek-btn talvek-btn-block" data-testid="btn-reprise-autre-connexion" onClick={onAutreConnexion}>
          Saisir un code ou mes accès
        </button>
      </div>
    </main>
  );
}
