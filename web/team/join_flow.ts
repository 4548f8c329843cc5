// The join screen's rules without React: submitting a code, reading the owner's decision while
// waiting, and logging in (first access included). Each step returns the changes to the screen's
// state, so the screen only renders and the tests drive the flow with a fake client.

import { CLIENT_MESSAGES, type LoginForm, type TeamSessionAnswer } from './client';
import type { WayBack } from './join_memory';

export type JoinStep = 'invitation' | 'attente' | 'connexion';

/** The calls of the collaborator client that the join screen makes. */
export interface JoinClient {
  join_with_code(texte: string, device_label: string): Promise<unknown>;
  poll_join_request(demande_id: string): Promise<unknown>;
  fetch_salt(identifiant: string): Promise<unknown>;
  collaborator_login(form: LoginForm): Promise<unknown>;
  parse_invitation_input(texte: string): { code: string; base?: string };
  device_label_from_agent(): string;
  /** The stored reconnection of the member who left this device. */
  reconnect_session(): Promise<TeamSessionAnswer>;
  read_way_back(): WayBack | null;
  spent_code(code: string): boolean;
  remember_spent_code(code: string): void;
  /** Whether the account that just logged in has a password, for its way back on this device. */
  remember_login_access(identifiant: string, motDePasse: boolean): void;
}

export interface JoinState {
  etape: JoinStep;
  code: string;
  demandeId: string;
  structureNom: string;
  identifiant: string;
  nomMembre: string;
  sel: string;
  codeInvite: string;
  aMotDePasse: boolean;
  premierAcces: boolean;
  motDePasse: string;
  pin: string;
  nouveauMdp: string;
  nouveauMdpConfirm: string;
  nouveauPin: string;
  nouveauPinConfirm: string;
  erreur: string;
  info: string;
  /** The member who left this device with "Déconnexion", offered the way back. */
  retour: WayBack | null;
}

export const JOIN_MESSAGES = Object.freeze({
  codeInvalide: 'Tapez le code à 6 chiffres ou collez le lien du code carré affiché chez le patron.',
  codeRefuse: 'Code à 6 chiffres refusé : vérifiez le code affiché chez le patron.',
  demandeEnvoyee: "Demande envoyée. Demandez au patron d'appuyer sur Accepter sur son écran.",
  invitationRefusee: "Code d'invitation refusé par le poste patron.",
  aucunPatron: 'Aucun poste patron trouvé : connectez-vous au même Wi-Fi ou au partage de connexion du patron puis réessayez.',
  demandeRefusee: 'Le patron a refusé cette demande : rapprochez-vous de lui si besoin.',
  identifiantVide: 'Saisissez votre identifiant collaborateur.',
  pinInvalide: 'Saisissez votre code PIN à 6 chiffres.',
  compteIntrouvable: 'Compte collaborateur introuvable sur le poste patron.',
  premierAccesDetecte:
    'Premier accès détecté : définissez votre nouveau mot de passe personnel et votre nouveau PIN à 6 chiffres ci-dessous.',
  motDePasseVide: 'Saisissez votre mot de passe.',
  nouveauMdpCourt: 'Votre nouveau mot de passe personnel doit contenir au moins 6 caractères.',
  confirmationMdp: 'La confirmation du nouveau mot de passe ne correspond pas.',
  mdpIdentique: 'Choisissez un mot de passe différent du mot de passe initial.',
  nouveauPinInvalide: 'Votre nouveau PIN personnel doit comporter exactement 6 chiffres.',
  confirmationPin: 'La confirmation du nouveau PIN ne correspond pas.',
  pinIdentique: 'Choisissez un PIN personnel différent du PIN initial.',
  connexionRefusee: 'Connexion refusée par le poste patron.',
  patronInjoignable: 'Impossible de joindre le poste patron : vérifiez que vous êtes sur le même Wi-Fi puis réessayez.',
});

const SIX_DIGITS = /^\d{6}$/;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const object = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});

export function initial_join_state(structureNom = '', inviteParam = '', messageInitial = '', retour: WayBack | null = null): JoinState {
  return {
    etape: 'invitation',
    code: inviteParam.replace(/\D/g, '').slice(0, 6),
    demandeId: '',
    structureNom,
    identifiant: '',
    nomMembre: '',
    sel: '',
    codeInvite: '',
    aMotDePasse: true,
    premierAcces: false,
    motDePasse: '',
    pin: '',
    nouveauMdp: '',
    nouveauMdpConfirm: '',
    nouveauPin: '',
    nouveauPinConfirm: '',
    erreur: messageInitial,
    info: '',
    retour,
  };
}

/**
 * The screen as it opens on this device: the way back for the member who left it, and the code of
 * the address only while no one got in with it here (it would only be refused as already used).
 */
export function opening_join_state(client: JoinClient, inviteParam = '', messageInitial = ''): JoinState {
  const code = digits_only(inviteParam);
  return initial_join_state('', client.spent_code(code) ? '' : code, messageInitial, client.read_way_back());
}

/** The owner let this device in: a code that did it is never offered here again. */
export function spend_code(client: JoinClient, code: string): void {
  if (code) client.remember_spent_code(code);
}

/** What typing in the code field keeps: digits only, six at most. */
export const digits_only = (value: string, max = 6): string => value.replace(/\D/g, '').slice(0, max);

/** A typed or pasted text that carries a join link is submitted whole at once. */
export const carries_invitation_link = (value: string): boolean => value.includes('invite=');

/** Submits a typed code or a pasted link. */
export async function submit_code(texte: string, client: JoinClient): Promise<Partial<JoinState>> {
  const cleared = { erreur: '', info: '' };
  const { code } = client.parse_invitation_input(texte);
  if (!SIX_DIGITS.test(code)) return { ...cleared, erreur: JOIN_MESSAGES.codeInvalide };
  let reponse: Record<string, unknown>;
  try {
    reponse = object(await client.join_with_code(texte, client.device_label_from_agent()));
  } catch {
    return { ...cleared, erreur: JOIN_MESSAGES.aucunPatron };
  }
  if (!reponse.ok) return { ...cleared, erreur: text(reponse.erreur) || JOIN_MESSAGES.codeRefuse };
  const nom = text(reponse.nom_complet) || text(reponse.identifiant);
  if (reponse.attente_approbation && text(reponse.demande_id)) {
    return {
      ...cleared,
      demandeId: text(reponse.demande_id),
      nomMembre: nom,
      ...(text(reponse.structure_nom) ? { structureNom: text(reponse.structure_nom) } : {}),
      info: JOIN_MESSAGES.demandeEnvoyee,
      etape: 'attente',
    };
  }
  if (!text(reponse.identifiant) || !text(reponse.sel_hex)) {
    return { ...cleared, erreur: text(reponse.erreur) || JOIN_MESSAGES.invitationRefusee };
  }
  const premier = reponse.premier_acces === true;
  return {
    ...cleared,
    identifiant: text(reponse.identifiant),
    nomMembre: nom,
    sel: text(reponse.sel_hex),
    aMotDePasse: reponse.a_mot_de_passe === true,
    premierAcces: premier,
    codeInvite: code,
    info: premier
      ? `Invitation validée pour ${nom}. Personnalisez maintenant votre mot de passe et votre code secret.`
      : `Invitation validée pour ${nom}. Saisissez vos accès.`,
    etape: 'connexion',
  };
}

export type PollOutcome = { type: 'connecte'; reponse: TeamSessionAnswer } | { type: 'refuse'; patch: Partial<JoinState> } | { type: 'attente' };

/** What one answer of the waiting poll means; a failed call is passed as undefined and keeps waiting. */
export function poll_outcome(answer: unknown): PollOutcome {
  const a = object(answer);
  if (a.ok && a.statut === 'acceptee' && text(a.token) && a.compte) return { type: 'connecte', reponse: a as TeamSessionAnswer };
  // A refusal without a status (the server no longer knows the request) ends the wait too: waiting
  // on would never end, and its message tells the member to type a code again.
  if (a.statut === 'refusee' || (answer !== undefined && !a.ok && a.statut !== 'en_attente')) {
    return { type: 'refuse', patch: { demandeId: '', etape: 'invitation', info: '', erreur: text(a.erreur) || JOIN_MESSAGES.demandeRefusee } };
  }
  return { type: 'attente' };
}

/** Checks of the first-access block, in the order the member reads them. */
function first_access_error(s: JoinState): string {
  if (s.nouveauMdp.length < 6) return JOIN_MESSAGES.nouveauMdpCourt;
  if (s.nouveauMdpConfirm !== s.nouveauMdp) return JOIN_MESSAGES.confirmationMdp;
  if (s.aMotDePasse && s.nouveauMdp === s.motDePasse) return JOIN_MESSAGES.mdpIdentique;
  if (!SIX_DIGITS.test(s.nouveauPin)) return JOIN_MESSAGES.nouveauPinInvalide;
  if (s.nouveauPinConfirm !== s.nouveauPin) return JOIN_MESSAGES.confirmationPin;
  if (s.nouveauPin === s.pin) return JOIN_MESSAGES.pinIdentique;
  return '';
}

export type LoginOutcome = { patch: Partial<JoinState>; connecte?: TeamSessionAnswer };

/** The connection form's submit. */
export async function submit_login(state: JoinState, client: JoinClient): Promise<LoginOutcome> {
  const identifiant = state.identifiant.trim().toLowerCase();
  if (!identifiant) return { patch: { erreur: JOIN_MESSAGES.identifiantVide } };
  if (!SIX_DIGITS.test(state.pin)) return { patch: { erreur: JOIN_MESSAGES.pinInvalide } };
  let s: JoinState = { ...state, erreur: '' };
  const patch: Partial<JoinState> = { erreur: '' };
  try {
    if (!s.sel) {
      const sel = object(await client.fetch_salt(identifiant));
      if (!sel.ok || !text(sel.sel_hex)) return { patch: { erreur: text(sel.erreur) || JOIN_MESSAGES.compteIntrouvable } };
      Object.assign(patch, { sel: text(sel.sel_hex), aMotDePasse: sel.a_mot_de_passe === true, premierAcces: sel.premier_acces === true });
      s = { ...s, ...patch };
      if (s.premierAcces && (!s.nouveauMdp || !s.nouveauPin)) return { patch: { ...patch, erreur: JOIN_MESSAGES.premierAccesDetecte } };
    }
    if (s.aMotDePasse && !s.motDePasse) return { patch: { ...patch, erreur: JOIN_MESSAGES.motDePasseVide } };
    if (s.premierAcces) {
      const erreur = first_access_error(s);
      if (erreur) return { patch: { ...patch, erreur } };
    }
    const reponse = object(
      await client.collaborator_login({
        identifiant,
        sel_hex: s.sel,
        pin: s.pin,
        mot_de_passe: s.aMotDePasse ? s.motDePasse : '',
        code_invite: s.codeInvite,
        ...(s.premierAcces ? { nouveau_pin: s.nouveauPin, nouveau_mot_de_passe: s.nouveauMdp } : {}),
        device_label: client.device_label_from_agent(),
      }),
    );
    if (!reponse.ok || !text(reponse.token) || !reponse.compte) {
      return { patch: { ...patch, erreur: text(reponse.erreur) || JOIN_MESSAGES.connexionRefusee } };
    }
    // A first access always sets a password.
    client.remember_login_access(identifiant, s.aMotDePasse || s.premierAcces);
    return { patch, connecte: reponse as TeamSessionAnswer };
  } catch {
    return { patch: { ...patch, erreur: JOIN_MESSAGES.patronInjoignable } };
  }
}

/**
 * The way back's one press: the stored reconnection where the device keeps the account's secret;
 * for an account with a PIN, its direct login with the identifier filled, asking for the password
 * at once when the account has one. A secret the owner's server refuses (a withdrawn member) is
 * gone: the code field is offered again.
 */
export async function submit_way_back(retour: WayBack, client: JoinClient): Promise<LoginOutcome> {
  if (!retour.reconnexion) {
    return { patch: { ...to_direct_login_tab(), identifiant: retour.identifiant, nomMembre: retour.nom, aMotDePasse: retour.motDePasse, info: '' } };
  }
  const r = await client.reconnect_session();
  if (r.ok && text(r.token) && r.compte) return { patch: { erreur: '', info: '' }, connecte: r };
  if (r.revoque) return { patch: { retour: null, etape: 'invitation', code: '', info: '', erreur: text(r.erreur) || CLIENT_MESSAGES.reconnexionRevoquee } };
  const raison = text(r.erreur);
  return { patch: { erreur: raison && raison !== CLIENT_MESSAGES.horsReseau ? raison : JOIN_MESSAGES.patronInjoignable } };
}

/** "Code 6 chiffres" tab. */
export const to_code_tab = (): Partial<JoinState> => ({ demandeId: '', etape: 'invitation', erreur: '' });

/** "Connexion directe" tab: the held salt and code are forgotten and the account is asked again. */
export const to_direct_login_tab = (): Partial<JoinState> => ({
  demandeId: '',
  etape: 'connexion',
  sel: '',
  codeInvite: '',
  premierAcces: false,
  aMotDePasse: true,
  erreur: '',
});

/** "Annuler la demande": nothing is sent to the server. */
export const cancel_request = (): Partial<JoinState> => ({ demandeId: '', etape: 'invitation', info: '' });

/** Editing the identifier of a direct login forgets the salt fetched for the previous one. */
export function edit_identifier(state: JoinState, value: string): Partial<JoinState> {
  if (state.codeInvite) return {};
  return { identifiant: value, sel: '' };
}

/** The way back's line under the member's name: it names what the member will be asked for. */
export function way_back_text(retour: WayBack): string {
  if (retour.reconnexion) return ", cet appareil garde votre accès : revenez dans l'équipe sans code.";
  return retour.motDePasse ? ", revenez dans l'équipe avec votre code PIN et mot de passe." : ", revenez dans l'équipe avec votre code PIN.";
}

export function join_title(etape: JoinStep): string {
  if (etape === 'attente') return "En attente d'accord du patron";
  if (etape === 'connexion') return 'Connexion collaborateur';
  return 'Rejoindre mon équipe';
}
