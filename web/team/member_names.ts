// How the owner's messages, journal and conflict dialog name a team member: the full name the
// owner gave the account (else its display name, else its identifier), followed by the identifier
// only where two accounts carry the same name, so that one is never taken for the other.
import type { Account } from '../storage/accounts';


export type MemberNamer = (identifiant: string) => string;

type NamedAccount = Pick<Account, 'identifiant'> & Partial<Pick<Account, 'nom_complet' | 'nom_affiche'>>;

/** Who a member's change is journalled under when the server named nobody. */
export const DEFAULT_COLLABORATOR_USER = 'collab_wifi';

/** The owner's own PC, as the conflict dialog names it beside the members' devices. */
export const OWNER_DEVICE = 'Ce poste patron';

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const same_key = (s: string) => s.toLocaleLowerCase('fr');

export function member_namer(comptes: readonly NamedAccount[]): MemberNamer {
  const noms = new Map<string, string>();
  const porteurs = new Map<string, number>();
  for (const c of comptes) {
    const id = text(c?.identifiant);
    if (!id) continue;
    const nom = text(c.nom_complet) || text(c.nom_affiche) || id;
    noms.set(same_key(id), nom);
    porteurs.set(same_key(nom), (porteurs.get(same_key(nom)) ?? 0) + 1);
  }
  return (identifiant) => {
    const nom = noms.get(same_key(text(identifiant)));
    if (nom === undefined) return identifiant;
    return (porteurs.get(same_key(nom)) ?? 0) > 1 && same_key(nom) !== same_key(identifiant) ? `${nom} (${identifiant})` : nom;
  };
}

/**
 * The device an account's change or deletion was made on, as the owner's conflict dialog names it:
 * this PC for the owner's accounts (or no account at all), else "Appareil de <member's name>".
 */
export function device_namer(comptes: readonly (NamedAccount & Pick<Account, 'role'>)[]): MemberNamer {
  const nommer = member_namer(comptes);
  const patrons = new Set(comptes.filter((c) => c?.role === 'proprietaire').map((c) => same_key(text(c.identifiant))));
  return (identifiant) => (!text(identifiant) || patrons.has(same_key(text(identifiant))) ? OWNER_DEVICE : `Appareil de ${nommer(identifiant)}`);
}

