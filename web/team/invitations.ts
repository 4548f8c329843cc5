// Team access rules and invitation codes, as the owner's device builds and checks them.
//
// Exported for the team screens:
// - TEAM_ROLE_LIMITS: how long an invitation lives and how long a collaborator may stay idle.
// - new_invitation_code(), build_invitation(...), check_invitation(...), whatsapp_invitation_text(...).
// - with_expiry_ms(invitation): the invitation as the snapshot sends it.
// - add_invitation(list, invitation): the stored list with the new invitation first, at most 30.
import { random_bytes } from '../storage/crypto_primitives';
import { iso_time } from '../storage/clock';

export const TEAM_ROLE_LIMITS = Object.freeze({
  /** An invitation is valid this long from its creation. */
  invitationMs: 900_000,
  /** A collaborator's device leaves the team after this long without activity or in the background. */
  collaboratorIdleMs: 300_000,
});

export const INVITATION_LIST_LIMIT = 30;
export const INVITATIONS_META_KEY = 'invitations_equipe';

export type InvitationStatus = 'active' | 'reservee' | 'consommee' | 'annulee' | 'expiree';

export interface Invitation {
  code: string;
  collaborateur_id: string;
  identifiant: string;
  nom_complet: string;
  telephone_whatsapp: string;
  lien_local: string;
  cree_le: string;
  expire_le: string;
  expire_le_ms: number;
  express: boolean;
  statut: InvitationStatus | string;
  [cle: string]: unknown;
}

export type InvitationCheck = { valide: true } | { valide: false; raison: string };

/** Six decimal digits from one random 32-bit value. */
export function invitation_code_from(valeur: number): string {
  return String((valeur >>> 0) % 1_000_000).padStart(6, '0');
}

export function new_invitation_code(): string {
  const o = random_bytes(4);
  return invitation_code_from(new DataView(o.buffer).getUint32(0));
}

export function join_link(base_url: string, code: string, express: boolean): string {
  return `${base_url.replace(/\/+$/, '')}/rejoindre-equipe?invite=${code}${express ? '&express=1' : ''}`;
}

export function build_invitation(
  collaborateur_id: string,
  identifiant: string,
  nom_complet: string,
  telephone_whatsapp: string,
  base_url: string,
  express = false,
  now: number = Date.now(),
): Invitation {
  const expire = now + TEAM_ROLE_LIMITS.invitationMs;
  const code = new_invitation_code();
  return {
    code,
    collaborateur_id,
    identifiant,
    nom_complet,
    telephone_whatsapp,
    lien_local: join_link(base_url, code, express),
    cree_le: iso_time(now),
    expire_le: iso_time(expire),
    expire_le_ms: expire,
    express,
    statut: 'active',
  };
}

export function check_invitation(invitation: Pick<Invitation, 'statut' | 'expire_le' | 'code'>, saisi: string, now: number = Date.now()): InvitationCheck {
  if (invitation.statut === 'annulee') return { valide: false, raison: 'Cette invitation a été annulée.' };
  if (invitation.statut === 'consommee') return { valide: false, raison: 'Cette invitation a déjà été utilisée.' };
  if (now > Date.parse(invitation.expire_le)) {
    return { valide: false, raison: 'Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.' };
  }
  if (invitation.code !== String(saisi ?? '').trim()) return { valide: false, raison: "Code d'invitation incorrect." };
  return { valide: true };
}

const two = (n: number) => String(n).padStart(2, '0');

export function whatsapp_invitation_text(nom_application: string, invitation: Invitation, reseau: string, patron: string): string {
  const fin = new Date(invitation.expire_le);
  const heure = `${two(fin.getHours())}:${two(fin.getMinutes())}`;
  const lieu = reseau.trim() === '' ? 'le même Wi-Fi ou le partage de connexion du patron' : reseau;
  return [
    "*TALVEK | Rejoindre l'équipe en 3 gestes*",
    '',
    `Bonjour *${invitation.nom_complet}*,`,
    '',
    `Votre accès collaborateur à *${nom_application}* est prêt.`,
    '',
    `*1.* Connectez votre appareil à *${lieu}*.`,
    `*2.* Ouvrez *${nom_application}*, touchez *Rejoindre mon équipe* et tapez le code à 6 chiffres : *${invitation.code}* (valable 15 minutes jusqu'à ${heure}).`,
    `*3.* ${patron} appuie sur *Accepter* sur son écran : vos données sont immédiatement synchronisées.`,
  ].join('\n');
}

/** The invitation as the team server reads it: `expire_le_ms` filled from `expire_le` when missing. */
export function with_expiry_ms<T extends Record<string, unknown>>(invitation: T): T {
  if (invitation && typeof invitation === 'object' && invitation.expire_le_ms === undefined) {
    const ms = Date.parse(String(invitation.expire_le));
    return { ...invitation, expire_le_ms: Number.isFinite(ms) ? ms : 0 };
  }
  return invitation;
}

export function add_invitation(liste: readonly Invitation[], invitation: Invitation): Invitation[] {
  return [invitation, ...liste].slice(0, INVITATION_LIST_LIMIT);
}
