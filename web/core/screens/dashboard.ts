// The dashboard's figures and the one action it runs itself.
import { MODULES } from '../../modules/catalogue';
import type { Account, RoleRights } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import { load_sample_records } from '../../storage/records';
import type { RecordCounts } from '../record_counts';
import { account_may } from './owner_rights';

export function total_records(compteurs: RecordCounts): number {
  return MODULES.reduce((somme, m) => somme + (compteurs[m.id] ?? 0), 0);
}

/** Examples are offered only on an empty owner device, to an account that may write. */
export function offers_examples(compteurs: RecordCounts, collaborateur: boolean, droits: Pick<RoleRights, 'peutEcrire'>): boolean {
  return total_records(compteurs) === 0 && !collaborateur && droits.peutEcrire;
}

/** Loads the examples when the account may still write; the number of records written, or null when refused. */
export async function load_examples_for(
  db: FoyoraDatabase,
  compte: Pick<Account, 'id' | 'identifiant'> | null,
  collaborateur: boolean,
): Promise<number | null> {
  if (!(await account_may(db, compte, 'peutEcrire', collaborateur))) return null;
  return load_sample_records(db, compte?.identifiant ?? 'proprietaire');
}
