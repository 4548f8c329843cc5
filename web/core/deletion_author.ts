// Who deleted a record, as the module view's message names them: the account its deletion marker
// names, by its full name where the device knows the account (every account on the owner's PC, the
// team the owner's server lists on a phone), else by its identifier; null without a marker.
import type { Account } from '../storage/accounts';
import { member_namer } from '../team/member_names';

type NamedAccount = Pick<Account, 'identifiant'> & Partial<Pick<Account, 'nom_complet' | 'nom_affiche'>>;

export function deletion_author(marqueurs: readonly unknown[], comptes: readonly NamedAccount[], table: string, id: string): string | null {
  const m = marqueurs.find((t): t is Record<string, unknown> => t !== null && typeof t === 'object' && 'table' in t && t.table === table && 'id' in t && String(t.id) === id);
  const auteur = typeof m?.deleted_by === 'string' ? m.deleted_by.trim() : '';
  return auteur ? member_namer(comptes)(auteur) : null;
}
