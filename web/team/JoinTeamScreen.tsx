// The collaborator's join screen: a 6-digit code (typed, pasted or from the QR link) then either the
// wait for the owner's approval or the login, or a direct login; for the member who left this
// device with "Déconnexion", the way back in one press. The rules live in join_flow.ts.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { APP_CONFIG, CERTIFICATE_ISSUER } from '../storage/app_config';
import { APP_LOGO, icon_image, picture_src } from '../ui/icons';
import { keep_pictures } from '../ui/kept_pictures';
import { on_tab_list_key } from '../ui/tabs';
import { useLostFocus } from '../ui/view_focus';
import {
  cancel_request,
  carries_invitation_link,
  digits_only,
  edit_identifier,
  join_title,
  opening_join_state,
  poll_outcome,
  spend_code,
  submit_code,
  submit_login,
  submit_way_back,
  to_code_tab,
  to_direct_login_tab,
  way_back_text,
  type JoinClient,
  type JoinState,
} from './join_flow';
import * as team_client from './client';
import type { TeamSessionAnswer } from './client';
import { read_way_back, remember_login_access, remember_spent_code, spent_code } from './join_memory';
import './team.css';
import { sync_periods } from './sync_periods';

// The phone holds its icons and logo from the join screen on, before any session: an owner's PC
// that stops right after the join leaves no picture to fetch.
keep_pictures();

const JOIN_PANEL = 'rubrique-rejoindre';
const TEAM_CLIENT: JoinClient = { ...team_client, read_way_back, spent_code, remember_spent_code, remember_login_access };

export interface JoinTeamScreenProps {
  structureNom?: string;
  inviteParam?: string;
  messageInitial?: string;
  /** The message tells of her own sign-out: shown as information, not as a failure. */
  messageInfo?: boolean;
  onConnecteWifi: (reponse: TeamSessionAnswer) => void;
  onQuitterModeSecondaire?: () => void;
  /** Tests give a double; the page uses the team client. */
  client?: JoinClient;
}

export function JoinTeamScreen({ structureNom = '', inviteParam = '', messageInitial = '', messageInfo = false, onConnecteWifi, onQuitterModeSecondaire, client = TEAM_CLIENT }: JoinTeamScreenProps) {
  const [s, setS] = useState<JoinState>(() => ({ ...opening_join_state(client, inviteParam, messageInfo ? '' : messageInitial), ...(messageInfo ? { info: messageInitial } : {}) }));
  const [occupe, setOccupe] = useState(false);
  const [retourEnCours, setRetourEnCours] = useState(false);
  const patch = (p: Partial<JoinState>) => setS((prev) => ({ ...prev, ...p }));
  const connecte = useRef(onConnecteWifi);
  connecte.current = onConnecteWifi;
  const codeSoumis = useRef(s.code);
  // Each step replaces the button that led to it: its title takes the focus.
  const carte = useRef<HTMLDivElement>(null);
  useLostFocus(carte, s.etape);

  useEffect(() => {
    if (messageInitial) patch(messageInfo ? { info: messageInitial, erreur: '' } : { erreur: messageInitial });
  }, [messageInitial, messageInfo]);

  // Waiting: poll at once, then every 1.2 s, until the step or the request changes.
  useEffect(() => {
    if (s.etape !== 'attente' || !s.demandeId) return;
    let actif = true;
    let minuterie: ReturnType<typeof setTimeout> | undefined;
    const interroger = async () => {
      let reponse: unknown;
      try {
        reponse = await client.poll_join_request(s.demandeId);
      } catch {
        reponse = undefined;
      }
      if (!actif) return;
      const issue = poll_outcome(reponse);
      if (issue.type === 'connecte') {
        actif = false;
        spend_code(client, codeSoumis.current);
        connecte.current(issue.reponse);
        return;
      }
      if (issue.type === 'refuse') {
        actif = false;
        patch(issue.patch);
        return;
      }
      minuterie = setTimeout(() => void interroger(), sync_periods().joinPollMs);
    };
    void interroger();
    return () => {
      actif = false;
      if (minuterie) clearTimeout(minuterie);
    };
  }, [s.etape, s.demandeId, client]);

  const envoyer_code = async (texte: string) => {
    setOccupe(true);
    codeSoumis.current = client.parse_invitation_input(texte).code;
    try {
      patch(await submit_code(texte, client));
    } finally {
      setOccupe(false);
    }
  };

  const sur_code = (e: FormEvent) => {
    e.preventDefault();
    if (!occupe) void envoyer_code(s.code);
  };

  const saisir_code = (valeur: string) => {
    if (carries_invitation_link(valeur)) {
      patch({ code: client.parse_invitation_input(valeur).code });
      if (!occupe) void envoyer_code(valeur);
      return;
    }
    patch({ code: digits_only(valeur) });
  };

  const sur_connexion = async (e: FormEvent) => {
    e.preventDefault();
    if (occupe) return;
    patch({ erreur: '' });
    setOccupe(true);
    try {
      const issue = await submit_login(s, client);
      patch(issue.patch);
      if (issue.connecte) {
        spend_code(client, s.codeInvite);
        onConnecteWifi(issue.connecte);
      }
    } finally {
      setOccupe(false);
    }
  };

  const revenir = async () => {
    if (occupe || !s.retour) return;
    patch({ erreur: '' });
    setOccupe(true);
    setRetourEnCours(true);
    try {
      const issue = await submit_way_back(s.retour, client);
      patch(issue.patch);
      if (issue.connecte) onConnecteWifi(issue.connecte);
    } finally {
      setOccupe(false);
      setRetourEnCours(false);
    }
  };

  const sousTitre = s.structureNom || structureNom || 'Même Wi-Fi ou partage de connexion';
  const premier = s.premierAcces;

  return (
    <main className="talvek-gate">
      <div ref={carte} className="talvek-card talvek-gate-card talvek-join-card" data-testid="ecran-rejoindre-equipe">
        <div className="talvek-join-head">
          <div className="talvek-join-logos">
            <img src={picture_src(APP_LOGO)} width={48} height={48} alt={`Logo VUR ${APP_CONFIG.nom}`} />
            <img className="talvek-join-publisher" src={CERTIFICATE_ISSUER.logoPng} alt={`Logo ${CERTIFICATE_ISSUER.nom}`} />
          </div>
          <h2 className="talvek-screen-title">{join_title(s.etape)}</h2>
          <div className="talvek-gate-sub">{`${APP_CONFIG.nom} · ${sousTitre}`}</div>
        </div>

        <div className="talvek-join-tabs" role="tablist" onKeyDown={on_tab_list_key}>
          <button
            id="onglet-rejoindre-invite"
            type="button"
            role="tab"
            aria-selected={s.etape !== 'connexion'}
            aria-controls={s.etape !== 'connexion' ? JOIN_PANEL : undefined}
            tabIndex={s.etape !== 'connexion' ? 0 : -1}
            className={`talvek-btn${s.etape !== 'connexion' ? ' primaire' : ''}`}
            data-testid="onglet-rejoindre-invite"
            onClick={() => patch(to_code_tab())}
          >
            Code 6 chiffres
          </button>
          <button
            id="onglet-connexion-directe"
            type="button"
            role="tab"
            aria-selected={s.etape === 'connexion'}
            aria-controls={s.etape === 'connexion' ? JOIN_PANEL : undefined}
            tabIndex={s.etape === 'connexion' ? 0 : -1}
            className={`talvek-btn${s.etape === 'connexion' ? ' primaire' : ''}`}
            data-testid="onglet-connexion-directe"
            onClick={() => patch(to_direct_login_tab())}
          >
            Connexion directe
          </button>
        </div>

        {/* The chosen tab's panel runs to the end of the forms. */}
        <div role="tabpanel" id={JOIN_PANEL} aria-labelledby={s.etape === 'connexion' ? 'onglet-connexion-directe' : 'onglet-rejoindre-invite'}>
        {s.info && (
          <div className="talvek-alert-info" role="status" data-testid="info-rejoindre">
            {s.info}
          </div>
        )}
        {s.erreur && (
          <div className="talvek-error" role="alert" data-testid="erreur-rejoindre">
            {s.erreur}
          </div>
        )}

        {s.etape === 'attente' && (
          <div className="talvek-join-wait" data-testid="bloc-attente-approbation-wifi">
            <p>
              {s.nomMembre ? `${s.nomMembre}, regardez` : 'Regardez'}
              {" l'écran du patron et demandez-lui de toucher"} <strong>Accepter</strong>.
            </p>
            <button type="button" className="talvek-btn talvek-btn-block" onClick={() => patch(cancel_request())}>
              Annuler la demande
            </button>
          </div>
        )}

        {s.etape === 'invitation' && s.retour && (
          <section className="talvek-join-back talvek-stack" data-testid="bloc-retour-equipe" aria-labelledby="titre-retour-equipe">
            <p id="titre-retour-equipe" className="talvek-join-text">
              <strong>{s.retour.nom}</strong>
              {way_back_text(s.retour)}
            </p>
            <button type="button" className="talvek-btn primaire talvek-btn-block" data-testid="btn-revenir-equipe" disabled={occupe} onClick={() => void revenir()}>
              {retourEnCours ? 'Reconnexion au poste patron...' : "Revenir dans l'équipe"}
            </button>
          </section>
        )}

        {s.etape === 'invitation' && (
          <form className="talvek-stack" data-testid="form-rejoindre-code" onSubmit={sur_code} noValidate>
            <p className="talvek-join-text">
              {s.retour && <strong>{'Une autre personne, ou une nouvelle invitation ? '}</strong>}
              Connectez-vous au même Wi-Fi ou au partage de connexion du patron, puis scannez son QR Code ou tapez les 6 chiffres affichés sur son écran.
            </p>
            <div className="talvek-field">
              <label htmlFor="wifi-input-code">Code à 6 chiffres (valable 15 minutes) *</label>
              <input
                id="wifi-input-code"
                className="talvek-input talvek-join-code"
                data-testid="wifi-input-code"
                type="text"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="000000"
                value={s.code}
                onChange={(e) => saisir_code(e.target.value)}
                onPaste={(e) => {
                  const colle = e.clipboardData.getData('text');
                  if (carries_invitation_link(colle)) {
                    e.preventDefault();
                    saisir_code(colle);
                  }
                }}
              />
            </div>
            <button type="submit" className={`talvek-btn${s.retour ? '' : ' primaire'} talvek-btn-block`} data-testid="btn-verifier-invitation-wifi" disabled={occupe}>
              {occupe && !retourEnCours ? 'Recherche automatique du poste patron...' : 'Rejoindre mon équipe'}
            </button>
          </form>
        )}

        {s.etape === 'connexion' && (
          <form className="talvek-stack" data-testid="form-connexion-collaborateur" onSubmit={(e) => void sur_connexion(e)} noValidate>
            {s.nomMembre && (
              <p className="talvek-join-text">
                Collaborateur : <strong>{s.nomMembre}</strong>
              </p>
            )}
            <div className="talvek-field">
              <label htmlFor="wifi-login-identifiant">Identifiant collaborateur *</label>
              <input
                id="wifi-login-identifiant"
                className="talvek-input"
                data-testid="wifi-login-identifiant"
                type="text"
                autoComplete="username"
                autoCapitalize="none"
                readOnly={s.codeInvite !== ''}
                value={s.identifiant}
                onChange={(e) => patch(edit_identifier(s, e.target.value))}
              />
            </div>
            {s.aMotDePasse && (
              <SecretField
                id="wifi-login-mdp"
                label={premier ? 'Mot de passe initial (remis par le patron) *' : 'Mot de passe personnel *'}
                autoComplete="current-password"
                value={s.motDePasse}
                onChange={(motDePasse) => patch({ motDePasse })}
              />
            )}
            <SecretField
              id="wifi-login-pin"
              label={premier ? 'Code PIN initial à 6 chiffres *' : 'Code PIN personnel à 6 chiffres *'}
              pin
              value={s.pin}
              onChange={(pin) => patch({ pin })}
            />
            {premier && (
              <fieldset className="talvek-join-first" data-testid="bloc-personnalisation-premier-acces">
                <legend>Premier accès — Personnalisation obligatoire</legend>
                <SecretField
                  id="wifi-new-mdp"
                  label="Nouveau mot de passe personnel (6+ car.) *"
                  autoComplete="new-password"
                  value={s.nouveauMdp}
                  onChange={(nouveauMdp) => patch({ nouveauMdp })}
                />
                <SecretField
                  id="wifi-new-mdp-confirm"
                  label="Confirmer le nouveau mot de passe *"
                  autoComplete="new-password"
                  value={s.nouveauMdpConfirm}
                  onChange={(nouveauMdpConfirm) => patch({ nouveauMdpConfirm })}
                />
                <SecretField id="wifi-new-pin" label="Nouveau PIN (6 chiffres) *" pin value={s.nouveauPin} onChange={(nouveauPin) => patch({ nouveauPin })} />
                <SecretField
                  id="wifi-new-pin-confirm"
                  label="Confirmer le nouveau PIN *"
                  pin
                  value={s.nouveauPinConfirm}
                  onChange={(nouveauPinConfirm) => patch({ nouveauPinConfirm })}
                />
              </fieldset>
            )}
            <button type="submit" className="talvek-btn primaire talvek-btn-block" data-testid="btn-connexion-collaborateur-wifi" disabled={occupe}>
              {icon_image('cadenas')}
              {occupe ? 'Authentification sécurisée...' : premier ? "Enregistrer mes accès et ouvrir l'application" : "Se connecter à l'équipe"}
            </button>
          </form>
        )}

        </div>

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

interface SecretFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (v: string) => void;
  /** A PIN keeps digits only, six at most, with the numeric keyboard. */
  pin?: boolean;
  autoComplete?: string;
}

function SecretField({ id, label, value, onChange, pin = false, autoComplete = 'off' }: SecretFieldProps) {
  return (
    <div className="talvek-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        className="talvek-input"
        data-testid={id}
        type="password"
        autoComplete={autoComplete}
        {...(pin ? { inputMode: 'numeric' as const, placeholder: '6 chiffres', maxLength: 6 } : {})}
        value={value}
        onChange={(e) => onChange(pin ? digits_only(e.target.value) : e.target.value)}
      />
    </div>
  );
}
