import { pbkdf2_hex } from './security';

export const OWNER_IDLE_LIMIT_MS = 900_000;

export type Role = 'proprietaire' | 'gestionnaire' | 'operateur' | 'lecteur';

export interface Account {
  id: string;
  identifiant: string;
  nom_affiche: string;
  nom_complet: string;
  role: Role | string;
  sel_hex: string;
  pin_hash_hex: string;
  mot_de_passe_hash_hex?: string;
  actif: boolean;
  premier_acces?: boolean;
  express_wifi?: boolean;
  reconnect_secret?: string;
  telephone_whatsapp?: string;
  cree_le: string;
}

export interface RoleRights {
  peutEcrire: boolean;
  peutSupprimer: boolean;
  peutGererEquipe: boolean;
  peutGererParametres: boolean;
  peutVoirAudit: boolean;
}

const droits = (
  peutEcrire: boolean,
  peutSupprimer: boolean,
  peutGererEquipe: boolean,
  peutGererParametres: boolean,
  peutVoirAudit: boolean,
): Readonly<RoleRights> => Object.freeze({ peutEcrire, peutSupprimer, peutGererEquipe, peutGererParametres, peutVoirAudit });

const ROLES: Readonly<Record<string, { libelle: string; droits: Readonly<RoleRights> }>> = Object.freeze({
  proprietaire: { libelle: 'Propriétaire', droits: droits(true, true, true, true, true) },
  gestionnaire: { libelle: 'Gestionnaire', droits: droits(true, true, false, false, true) },
  operateur: { libelle: 'Opérateur', droits: droits(true, false, false, false, false) },
  lecteur: { libelle: 'Lecteur', droits: droits(false, false, false, false, false) },
});

function role_entry(role?: string | null) {
  return role && Object.prototype.hasOwnProperty.call(ROLES, role) ? ROLES[role] : ROLES.lecteur;
}

export function rights_for_role(role?: string | null): RoleRights {
  return { ...role_entry(role).droits };
}

export function role_label(role?: string | null): string {
  return role_entry(role).libelle;
}

export function owner_idle_elapsed(moment_ms?: number | null, now: number = Date.now()): boolean {
  if (moment_ms === null || moment_ms === undefined) return false;
  return now - moment_ms >= OWNER_IDLE_LIMIT_MS;
}

/** The lock screen's check: the typed PIN's hash with the account's salt, compared as text. */
export async function pin_matches(compte: Pick<Account, 'sel_hex' | 'pin_hash_hex'>, pin: string): Promise<boolean> {
  return (await pbkdf2_hex(pin, compte.sel_hex)) === compte.pin_hash_hex;
}
