// How a member's phone names the device each version or deletion was made on, and its author, from
// the team its owner's server lists (names and roles only). Loaded with the conflict dialogs, not at start.
import type { Account } from '../storage/accounts';
import { member_namer, type MemberNamer } from './member_names';

/** The owner's PC as a member's phone names it. */
export const OWNER_DEVICE_FROM_PHONE = 'Poste patron';

/** A member of the team as the owner's server lists it to members: names and role only. */
export type TeamMember = Pick<Account, 'identifiant'> & Partial<Pick<Account, 'nom_complet' | 'nom_affiche' | 'role'>>;

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const lower = (s: string) => s.toLocaleLowerCase('fr');

/** Who an account is in the team the owner's server lists: the owner, a member by name, or null when not listed. */
function team_lookup(membres: readonly TeamMember[]): (identifiant: string) => { proprietaire: boolean; nom: string } | null {
  const listes = membres.filter((m) => trimmed(m?.identifiant) !== '').map((m) => ({ nom_complet: '', nom_affiche: '', ...m }));
  const nommer = member_namer(listes);
  const connus = new Map(listes.map((m) => [lower(trimmed(m.identifiant)), m.role]));
  return (identifiant) => {
    const cle = lower(trimmed(identifiant));
    if (!connus.has(cle)) return null;
    return { proprietaire: connus.get(cle) === 'proprietaire', nom: nommer(identifiant) };
  };
}

/**
 * The device a version or a deletion was made on, as a member's phone names it from the team its
 * owner's server lists: the owner's PC for the owner's accounts, "Appareil de <name>" for any other
 * member, and "" when the author is unknown (a version older than this naming, an account no
 * longer listed): then no device is claimed.
 */
export function phone_device_namer(membres: readonly TeamMember[]): MemberNamer {
  const qui = team_lookup(membres);
  return (identifiant) => {
    const m = qui(identifiant);
    if (!m) return '';
    return m.proprietaire ? OWNER_DEVICE_FROM_PHONE : `Appareil de ${m.nom}`;
  };
}

/**
 * Who made a version or a deletion, as "la version …" goes on, on a member's phone: "du poste
 * patron" for the owner's accounts, "de <name>" for any other member, "" when the author is unknown.
 */
export function phone_author_namer(membres: readonly TeamMember[]): MemberNamer {
  const qui = team_lookup(membres);
  return (identifiant) => {
    const m = qui(identifiant);
    if (!m) return '';
    return m.proprietaire ? 'du poste patron' : `de ${m.nom}`;
  };
}
