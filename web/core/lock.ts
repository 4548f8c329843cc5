// The lock screen's rules and the inactivity limits, apart from the screen itself.
import type { Account } from '../storage/accounts';

export const OWNER_IDLE_MS = 900_000;
export const COLLABORATOR_IDLE_MS = 300_000;
export const IDLE_CHECK_MS = 15_000;

export const DEFAULT_LOCK_REASON = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';
export const MANUAL_LOCK_REASON = 'Session verrouillée manuellement.';
export const IDLE_LOCK_REASON = "Verrouillage automatique après 15 minutes d'inactivité.";
export const BACKGROUND_LOCK_REASON = 'Verrouillage automatique après 15 minutes en arrière-plan.';
export const COLLABORATOR_IDLE_MESSAGE = "Session Wi-Fi expirée après 5 minutes d'inactivité.";
export const COLLABORATOR_BACKGROUND_MESSAGE = "Session Wi-Fi fermée après 5 minutes d'inactivité.";
export const WRONG_PIN_MESSAGE = 'Code PIN incorrect. Veuillez réessayer.';

/** Active accounts, the owner first, then by identifier in French order. */
export function listed_accounts(comptes: readonly Account[]): Account[] {
  const rang = (c: Account) => (c.role === 'proprietaire' ? 0 : 1);
  return comptes
    .filter((c) => c.actif === true)
    .sort((a, b) => rang(a) - rang(b) || a.identifiant.localeCompare(b.identifiant, 'fr'));
}

export function first_selection(comptes: readonly Account[]): string {
  return listed_accounts(comptes)[0]?.identifiant ?? comptes[0]?.identifiant ?? '';
}

export function pin_status_text(verification: boolean, erreur: boolean, chiffres: number): string {
  if (verification) return 'Vérification sécurisée…';
  if (erreur) return 'Code PIN erroné — saisissez vos 6 chiffres';
  if (chiffres === 0) return 'Saisissez vos 6 chiffres';
  if (chiffres < 6) return `Saisie en cours : ${chiffres} / 6 chiffres`;
  return '6 / 6 chiffres saisis — prêt à déverrouiller';
}

export function pin_state(erreur: boolean, chiffres: number): 'erreur' | 'saisie' | 'vide' {
  return erreur ? 'erreur' : chiffres > 0 ? 'saisie' : 'vide';
}

export const digits_only = (texte: string) => texte.replace(/\D/gu, '').slice(0, 6);

/** The checks made before the PIN's hash: the account to verify, or the message that stops. */
export function unlock_target(comptes: readonly Account[], selection: string, pin: string): { compte: Account } | { message: string } {
  const identifiant = selection.trim().toLowerCase();
  if (!identifiant) return { message: 'Sélectionnez ou saisissez votre identifiant.' };
  if (!/^\d{6}$/u.test(pin)) return { message: 'Saisissez votre code PIN personnel à 6 chiffres.' };
  const compte = comptes.find((c) => String(c.identifiant).toLowerCase() === identifiant);
  if (!compte) return { message: 'Identifiant introuvable sur cet appareil.' };
  if (compte.actif !== true) return { message: 'Ce compte a été révoqué par le Propriétaire.' };
  return { compte };
}

export type IdleOutcome = 'rien' | 'verrou' | 'deconnexion';

/** How long a session stays open without activity, or hidden: 5 minutes for a member, 15 for the owner. */
export const idle_limit = (collaborateur: boolean) => (collaborateur ? COLLABORATOR_IDLE_MS : OWNER_IDLE_MS);

/** Whether a session open for that long without activity ends, and how. */
export function idle_outcome(collaborateur: boolean, maintenant: number, derniereActivite: number): IdleOutcome {
  if (maintenant - derniereActivite < idle_limit(collaborateur)) return 'rien';
  return collaborateur ? 'deconnexion' : 'verrou';
}

/** Whether a page hidden since `cacheeDepuis` and shown again now has been away long enough to end its session. */
export function hidden_too_long(collaborateur: boolean, cacheeDepuis: number, maintenant: number): boolean {
  return maintenant - cacheeDepuis >= idle_limit(collaborateur);
}

export type SessionEnd = { deconnexion: true; message: string } | { deconnexion: false; motif: string };

/** How an inactive session ends: a member is signed out of the team, the owner's device locks. */
export function session_end(collaborateur: boolean, arrierePlan: boolean): SessionEnd {
  if (collaborateur) return { deconnexion: true, message: arrierePlan ? COLLABORATOR_BACKGROUND_MESSAGE : COLLABORATOR_IDLE_MESSAGE };
  return { deconnexion: false, motif: arrierePlan ? BACKGROUND_LOCK_REASON : IDLE_LOCK_REASON };
}
