// How the owner's messages, journal and conflict dialog name a team member: the full name the
// owner gave the account (else its display name, else its identifier), followed by the identifier
// only where two accounts carry the same name, so that one is never taken for the other.
import type { Account } from '../storage/accounts';

export type MemberNamer = (identifiant: string) => string;

type NamedAccount = Pick<Account, 'identifiant' | 'nom_complet' | 'nom_affiche'>;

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
