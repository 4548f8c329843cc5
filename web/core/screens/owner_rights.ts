// Owner actions check the account's rights again when they run: the account may have been revoked
// or given another role since the screen was drawn.
import { rights_for_role, type Account, type RoleRights } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';

export async function account_may(
  db: FoyoraDatabase,
  compte: Pick<Account, 'id'> | null | undefined,
  droit: keyof RoleRights,
  collaborateur: boolean,
): Promise<boolean> {
  if (collaborateur || !compte) return false;
  const stocke = await db.comptes.get(compte.id);
  return stocke !== undefined && stocke.actif === true && rights_for_role(stocke.role)[droit] === true;
}
