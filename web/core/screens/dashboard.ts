// The dashboard's figures, and the example records that it and the settings screen load or erase.
import { MODULES } from '../../catalogue/catalogue';
import type { Account, RoleRights } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import { erase_sample_records, load_sample_records } from '../../storage/records';
import type { RecordCounts } from '../record_counts';
import { account_may } from './owner_rights';

export function total_records(compteurs: RecordCounts): number {
  return MODULES.reduce((somme, m) => somme + (compteurs[m.id] ?? 0), 0);
}

/** Examples are offered only on an empty owner device, to an account that may write. */
export function offers_examples(compteurs: RecordCounts, collaborateur: boolean, droits: Pick<RoleRights, 'peutEcrire'>): boolean {
  return total_records(compteurs) === 0 && !collaborateur && droits.peutEcrire;
}

/**
 * A member's sync card: « Wi-Fi synchronisé » only once every change queued here was answered and
 * its answer kept; until then, what still waits.
 */
export function member_sync_label(enLigne: boolean, enAttente: number): string {
  if (!enLigne) return 'Hors ligne';
  return enAttente > 0 ? `${enAttente} opération(s) en attente` : 'Wi-Fi synchronisé';
}

type Who = Pick<Account, 'id' | 'identifiant'> | null;

/** Loads the examples when the account still holds the right; the number of records written, or null when refused. */
export async function load_examples_for(db: FoyoraDatabase, compte: Who, collaborateur: boolean, droit: keyof RoleRights = 'peutEcrire'): Promise<number | null> {
  if (!(await account_may(db, compte, droit, collaborateur))) return null;
  return load_sample_records(db, compte?.identifiant ?? 'proprietaire');
}

export async function erase_examples_for(db: FoyoraDatabase, compte: Who, collaborateur: boolean): Promise<number | null> {
  if (!(await account_may(db, compte, 'peutGererParametres', collaborateur))) return null;
  return erase_sample_records(db, compte?.identifiant ?? 'proprietaire');
}
