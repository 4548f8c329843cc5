// The PIN lock: an account, six digits typed or tapped, checked locally against the account's hash.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { pin_matches, type Account } from '../storage/accounts';
import { APP_CONFIG } from '../storage/app_config';
import { apply_theme, read_theme } from './display_prefs';
import { useFittedTitle } from './fitted_title';
import { icon_image } from '../ui/icons';
import { useLostFocus } from '../ui/view_focus';
import { digits_only, first_selection, listed_accounts, pin_state, pin_status_text, unlock_target, WRONG_PIN_MESSAGE } from './lock';

export interface LockScreenProps {
  comptes: readonly Account[];
  raisonVerrouillage: string;
  onConnecte: (compte: Account) => void;
  onRejoindreEquipe?: () => void;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

export function LockScreen({ comptes, raisonVerrouillage, onConnecte, onRejoindreEquipe }: LockScreenProps) {
  const listes = useMemo(() => listed_accounts(comptes), [comptes]);
  const [selection, setSelection] = useState(() => first_selection(comptes));
  const [pin, setPin] = useState('');
  const [message, setMessage] = useState('');
  const [erreur, setErreur] = useState(false);
  const [verification, setVerification] = useState(false);
  const titre = useRef<HTMLHeadingElement>(null);

  useEffect(() => apply_theme(read_theme()), []);
  useFittedTitle(titre, 13.5, 20, false);
  // Locked from the shell's button, which goes with the shell: the lock's heading takes the focus.
  useLostFocus(titre);

  const effacer_message = () => {
    setMessage('');
    setErreur(false);
  };

  async function try_unlock(e?: FormEvent) {
    e?.preventDefault();
    if (verification) return;
    const cible = unlock_target(comptes, selection, pin);
    if ('message' in cible) {
      setMessage(cible.message);
      setErreur(false);
      return;
    }
    setVerification(true);
    try {
      if (await pin_matches(cible.compte, pin)) {
        effacer_message();
        onConnecte(cible.compte);
      } else {
        setErreur(true);
        setMessage(WRONG_PIN_MESSAGE);
        setPin('');
      }
    } catch {
      // Without a working key derivation the screen only stops verifying.
    } finally {
      setVerification(false);
    }
  }

  const touche = (chiffre: string) => {
    if (verification) return;
    if (message || erreur) effacer_message();
    setPin((p) => (p.length < 6 ? p + chiffre : p));
  };
  const retour = () => {
    if (verification) return;
    if (message || erreur) effacer_message();
    setPin((p) => p.slice(0, -1));
  };

  return (
    <main className="talvek-gate">
      <form className="talvek-card talvek-gate-card talvek-lock-card" onSubmit={try_unlock} noValidate>
        <div className="talvek-gate-head">
          <img className="talvek-gate-logo" src="./favicon.svg" width={58} height={58} alt={`Logo ${APP_CONFIG.nom}`} />
          <h2 ref={titre} className="talvek-single-line-app">
            {APP_CONFIG.nom}
          </h2>
          <div className="talvek-gate-sub">{raisonVerrouillage || 'Session verrouillée — Déverrouillage local par PIN'}</div>
        </div>
        <div className="talvek-stack">
          <div className="talvek-field">
            <label htmlFor="verrou-compte">Compte *</label>
            {listes.length > 1 ? (
              <select
                id="verrou-compte"
                className="talvek-select"
                value={selection}
                onChange={(e) => {
                  setSelection(e.target.value);
                  effacer_message();
                }}
              >
                {listes.map((c) => (
                  <option key={c.id} value={c.identifiant}>{`${c.nom_complet} (${c.identifiant})`}</option>
                ))}
              </select>
            ) : (
              <input
                id="verrou-compte"
                className="talvek-input"
                type="text"
                autoComplete="username"
                value={selection}
                onChange={(e) => {
                  setSelection(e.target.value);
                  effacer_message();
                }}
              />
            )}
          </div>
          <div className="talvek-field">
            <label htmlFor="verrou-pin">Code PIN (6 chiffres) *</label>
            <input
              id="verrou-pin"
              className="talvek-input"
              type="password"
              inputMode="numeric"
              pattern="[0-9]*"
              autoComplete="current-password"
              placeholder="6 chiffres"
              maxLength={6}
              value={pin}
              onChange={(e) => {
                setPin(digits_only(e.target.value));
                if (message || erreur) effacer_message();
              }}
            />
          </div>
        </div>
        <div className="talvek-pin-dots" data-pin-state={pin_state(erreur, pin.length)} aria-hidden="true">
          {Array.from({ length: 6 }, (_, i) => (
            <span key={i} className={`talvek-pin-dot${i < pin.length ? ' filled' : ''}`} />
          ))}
        </div>
        <div className="talvek-pin-status" aria-live="polite">
          {pin_status_text(verification, erreur, pin.length)}
        </div>
        <div className="talvek-keypad" role="group" aria-label="Clavier numérique PIN">
          {KEYS.map((k) => (
            <button key={k} type="button" className="talvek-btn" onClick={() => touche(k)}>
              {k}
            </button>
          ))}
          <button type="button" className="talvek-btn talvek-key-small" aria-label="Effacer le dernier chiffre" onClick={retour}>
            Effacer
          </button>
          <button type="button" className="talvek-btn" onClick={() => touche('0')}>
            0
          </button>
          <button type="button" className="talvek-btn primaire talvek-key-small" disabled={verification || pin.length < 6} onClick={() => void try_unlock()}>
            OK
          </button>
        </div>
        {message && (
          <div className="talvek-error" role="alert" style={{ marginBottom: 12 }}>
            {message}
          </div>
        )}
        <button type="submit" className="talvek-btn primaire talvek-btn-block" disabled={verification}>
          {icon_image('cadenas')}
          {verification ? 'Vérification...' : "Déverrouiller l'application"}
        </button>
        {onRejoindreEquipe && (
          <button type="button" className="talvek-btn talvek-btn-block" style={{ marginTop: 10 }} onClick={onRejoindreEquipe}>
            Rejoindre mon équipe
          </button>
        )}
      </form>
    </main>
  );
}
