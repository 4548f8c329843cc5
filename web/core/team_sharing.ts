// The root's team-sharing rules, without React: which join requests the banner shows, the
// invitation form's phone prefix, and the word a settled conflict leaves for the module view.
import type { TeamServerStatus } from '../bridge';
import { CONFLICT_RESOLVED_EVENT, type ConflictResolvedDetail } from '../modules/module_view_hooks';
import type { Account } from '../storage/accounts';
import { country_by_code } from '../storage/countries';
import type { StructureSettings } from '../storage/settings';
import type { SyncConflict } from '../team/conflicts';
import { may_manage_team } from '../team/team_admin';
import { join_request_rows, type JoinRequestRow } from '../team/use_team_admin';

/** Join requests are decisions of the owner's account only: any other session sees none. */
export function pending_join_requests(compte: Account | null, collaborateur: boolean, statut: TeamServerStatus): JoinRequestRow[] {
  return may_manage_team(compte, collaborateur) ? join_request_rows(statut) : [];
}

/** The invitation form's phone prefix: the dialling code of the settings' country. */
export const invitation_prefix = (structure: Pick<StructureSettings, 'paysCode'>) => `${country_by_code(structure.paysCode).indicatif} `;

/** What the module view's message line is told once a conflict is settled, in place of the conflict's message. */
export function conflict_resolved_event(c: Pick<SyncConflict, 'table' | 'id'>, message: string): CustomEvent<ConflictResolvedDetail> {
  return new CustomEvent(CONFLICT_RESOLVED_EVENT, { detail: { table: c.table, id: c.id, message } });
}
