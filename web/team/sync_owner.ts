// The owner's side of synchronisation: pull the collaborators' changes from the team server, apply
// them through the record store, take back the accounts and invitations the server changed, and
// push a fresh snapshot.
//
// Exported for the root and the team screen:
// - OwnerSync: one per page; owner_pull_and_push() runs one synchronisation (never two at once,
//   resolves to true when it ran to the end); snapshot(shown) gives the current snapshot text.
// - merge_pulled_accounts(local, pulled), merge_pulled_invitations(local, pulled): the merge rules.
// - owner_conflict_for(stored, pulled, marker): the rule that turns a pulled change into a conflict.
// - PENDING_PULL_META_KEY: where a pulled batch waits until it is applied.
// - refused_change_message(utilisateur, table, record, problem): how a refused change is reported.
import { has_native_layer } from '../bridge/platform';
import { pull_team_mutations, push_team_snapshot, type TeamServerStatus } from '../bridge/team';
import { MODULE_TABLES } from '../catalogue/catalogue';
import { module_record_problem, record_problem_text } from '../modules/record_rules';
import type { Account } from '../storage/accounts';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import { is_plain_object, type RecordProblem } from '../storage/record_check';
import { delete_records, upsert_record } from '../storage/records';
import { read_tombstones, type Tombstone } from '../storage/tombstones';
import { keep_owner_conflicts } from './conflict_store';
import { ConflictList, conflict_version, type SyncConflict } from './conflicts';
import { INVITATIONS_META_KEY, type Invitation } from './invitations';
import { SnapshotBuilder, type ShownTeamData } from './snapshot';

export const PENDING_PULL_META_KEY = 'equipe_reception_en_attente';
export const DEFAULT_COLLABORATOR_USER = 'collab_wifi';

/** What the server handed over and this device has not finished applying. */
interface PendingPull {
  mutations: unknown[];
  comptes_maj: unknown[] | null;
  invitations_maj: unknown[] | null;
}

const ACCOUNT_KEYS_FROM_SERVER = ['sel_hex', 'pin_hash_hex', 'mot_de_passe_hash_hex', 'premier_acces', 'reconnect_secret'] as const;

const as_object = (v: unknown): Record<string, unknown> | null => (is_plain_object(v) ? v : null);

/**
 * The accounts the server changed, laid over this device's: only the salts, hashes, first-access
 * flag and reconnect secret come from the server; everything else (a withdrawal made here
 * meanwhile) stays. Returns the local accounts that changed.
 */
export function merge_pulled_accounts(locaux: readonly Account[], recus: readonly unknown[]): Account[] {
  const par_id = new Map<string, Record<string, unknown>>();
  for (const r of recus) {
    const o = as_object(r);
    if (o && typeof o.id === 'string') par_id.set(o.id, o);
  }
  const changes: Account[] = [];
  for (const local of locaux) {
    const recu = par_id.get(local.id);
    if (!recu) continue;
    const suivant: Record<string, unknown> = { ...local };
    for (const k of ACCOUNT_KEYS_FROM_SERVER) {
      if (!(k in recu)) continue;
      // A member withdrawn here keeps no way back in.
      if (k === 'reconnect_secret' && local.actif !== true) continue;
      suivant[k] = recu[k];
    }
    if (ACCOUNT_KEYS_FROM_SERVER.some((k) => suivant[k] !== (local as unknown as Record<string, unknown>)[k])) changes.push(suivant as unknown as Account);
  }
  return changes;
}

/** The server's invitation statuses taken by code; invitations made here meanwhile stay as they are. */
export function merge_pulled_invitations(locales: readonly Invitation[], recues: readonly unknown[]): Invitation[] {
  const statuts = new Map<string, unknown>();
  for (const r of recues) {
    const o = as_object(r);
    if (o && typeof o.code === 'string' && typeof o.statut === 'string') statuts.set(o.code, o.statut);
  }
  return locales.map((inv) => {
    const s = statuts.get(inv.code);
    return typeof s === 'string' && s !== inv.statut ? { ...inv, statut: s } : inv;
  });
}

/**
 * A pulled upsert must not silently overwrite a newer edit made here: a record stored at a version
 * at least as high by another operation becomes a conflict. So does any edit of a record deleted
 * here, whatever the times: the server dates the change when it receives it, so a stale offline
 * edit would look newer than the deletion it never saw.
 */
export function owner_conflict_for(
  table: string,
  stocke: ModuleRecord | undefined,
  recu: Record<string, unknown>,
  marqueur: Tombstone | undefined,
  auteur?: string,
): SyncConflict | null {
  const id = String(recu.id);
  const de = auteur ? { auteur } : {};
  if (stocke) {
    if (stocke.op_uuid === recu.op_uuid) return null;
    if (conflict_version(stocke) >= conflict_version(recu)) return { id, table, local: stocke, distant: recu, source: 'wifi', ...de };
    return null;
  }
  if (marqueur) return { id, table, local: { id }, distant: recu, source: 'wifi', suppression_locale: marqueur, ...de };
  return null;
}

export function refused_change_message(utilisateur: string, table: string, record: unknown, probleme: RecordProblem): string {
  const id = as_object(record)?.id;
  const fiche = typeof id === 'string' && id !== '' ? ` (fiche ${id.slice(0, 12)})` : '';
  return `Modification de « ${utilisateur} » refusée${fiche} — ${record_problem_text(table, probleme)}`;
}

export interface OwnerSyncDeps {
  db: FoyoraDatabase;
  conflits: ConflictList;
  /** The shown server status; the run happens only while it is active. */
  status: () => Pick<TeamServerStatus, 'actif'>;
  shown: () => ShownTeamData;
  on_status: (patch: Partial<Pick<TeamServerStatus, 'sessions' | 'demandes' | 'revision' | 'codes_epuises'>>) => void;
  on_accounts: (comptes: Account[]) => void;
  on_invitations: (liste: Invitation[]) => void;
  on_records_changed: () => void;
  /** A pulled change that breaks the record rules: it is skipped, and this tells the owner. */
  on_refused?: (message: string) => void;
  has_native?: () => boolean;
  pull?: () => Promise<unknown>;
  push?: (snapshot: string) => Promise<unknown>;
  /** Runs once the pulled batch is kept, before it is applied (tests inject a failure here). */
  after_pull?: () => void | Promise<void>;
}

export class OwnerSync {
  private enCours = false;
  /** The text of the last push the server acknowledged, with the revision it answered. */
  private dernierEnvoi: { texte: string; revision: number } | null = null;
  readonly builder: SnapshotBuilder;

  constructor(private readonly deps: OwnerSyncDeps) {
    this.builder = new SnapshotBuilder(deps.db);
  }

  snapshot(shown: ShownTeamData = this.deps.shown()): Promise<string> {
    return this.builder.build(shown);
  }

  private async read_pending(): Promise<PendingPull> {
    const v = as_object((await this.deps.db.meta.get(PENDING_PULL_META_KEY))?.valeur);
    return {
      mutations: Array.isArray(v?.mutations) ? v!.mutations : [],
      comptes_maj: Array.isArray(v?.comptes_maj) ? v!.comptes_maj : null,
      invitations_maj: Array.isArray(v?.invitations_maj) ? v!.invitations_maj : null,
    };
  }

  private write_pending(p: PendingPull): Promise<unknown> {
    const vide = p.mutations.length === 0 && p.comptes_maj === null && p.invitations_maj === null;
    return vide ? this.deps.db.meta.delete(PENDING_PULL_META_KEY) : this.deps.db.meta.put({ cle: PENDING_PULL_META_KEY, valeur: p });
  }

  /** Adds a pull to what is still waiting, before anything of it is applied. */
  private async keep_pull(tire: Record<string, unknown>): Promise<void> {
    const recues = Array.isArray(tire.mutations) ? tire.mutations : [];
    const comptes = Array.isArray(tire.comptes_maj) && tire.comptes_maj.length > 0 ? tire.comptes_maj : null;
    const invitations = Array.isArray(tire.invitations_maj) ? tire.invitations_maj : null;
    if (recues.length === 0 && comptes === null && invitations === null) return;
    await this.deps.db.transaction('rw', this.deps.db.meta, async () => {
      const p = await this.read_pending();
      await this.write_pending({
        mutations: [...p.mutations, ...recues],
        comptes_maj: comptes ?? p.comptes_maj,
        invitations_maj: invitations ?? p.invitations_maj,
      });
    });
  }

  /**
   * Applies the waiting changes one by one; each is applied and leaves the waiting list in one
   * transaction, so a change is applied exactly once whatever stops the run.
   */
  private async apply_pending_mutations(): Promise<number> {
    const { db } = this.deps;
    let appliquees = 0;
    for (;;) {
      const premiere = (await this.read_pending()).mutations[0];
      if (premiere === undefined) return appliquees;
      const m = as_object(premiere) ?? {};
      const table = typeof m.table === 'string' && MODULE_TABLES.includes(m.table) ? m.table : null;
      const utilisateur = typeof m.utilisateur === 'string' && m.utilisateur ? m.utilisateur : DEFAULT_COLLABORATOR_USER;
      const retirer = async () => {
        const p = await this.read_pending();
        await this.write_pending({ ...p, mutations: p.mutations.slice(1) });
      };
      if (table === null) {
        // Accounts, settings and the journal are never changed from outside.
        await db.transaction('rw', db.meta, retirer);
        continue;
      }
      const store = db.module_table(table);
      const refus = m.type === 'upsert' ? module_record_problem(table, m.record) : null;
      let conflit: SyncConflict | null = null;
      let applique = false;
      await db.transaction('rw', [store, db.journal, db.meta], async () => {
        const record = as_object(m.record);
        if (!refus && m.type === 'upsert' && record && record.id !== undefined && record.id !== null && record.id !== '') {
          const id = String(record.id);
          const stocke = await store.get(id);
          const marqueur = (await read_tombstones(db)).find((t) => t.table === table && t.id === id);
          conflit = owner_conflict_for(table, stocke, record, marqueur, typeof m.utilisateur === 'string' ? m.utilisateur : undefined);
          // The conflict is kept with the data, in the transaction the change leaves the batch in.
          if (conflit) await keep_owner_conflicts(db, [conflit]);
          else {
            // A member's change never makes an example, which "Effacer les exemples" would delete.
            await upsert_record(db, table, { ...record, est_exemple: false }, utilisateur, false);
            applique = true;
          }
        } else if (m.type === 'delete' && typeof m.id === 'string' && m.id !== '') {
          await delete_records(db, table, [m.id], utilisateur);
          applique = true;
        }
        await retirer();
      });
      if (conflit) this.deps.conflits.adopt([conflit]);
      if (refus) this.deps.on_refused?.(refused_change_message(utilisateur, table, m.record, refus));
      if (applique) appliquees += 1;
    }
  }

  private async apply_pending_accounts_and_invitations(): Promise<void> {
    const { db } = this.deps;
    const p = await this.read_pending();
    if (p.comptes_maj === null && p.invitations_maj === null) return;
    let comptes: Account[] | null = null;
    let invitations: Invitation[] | null = null;
    await db.transaction('rw', [db.comptes, db.meta], async () => {
      const q = await this.read_pending();
      if (q.comptes_maj) {
        const changes = merge_pulled_accounts(await db.comptes.toArray(), q.comptes_maj);
        if (changes.length > 0) await db.comptes.bulkPut(changes);
        comptes = await db.comptes.toArray();
      }
      if (q.invitations_maj) {
        const stockees = (await db.meta.get(INVITATIONS_META_KEY))?.valeur;
        const locales = (Array.isArray(stockees) ? stockees : this.deps.shown().invitations) as Invitation[];
        invitations = merge_pulled_invitations(locales, q.invitations_maj);
        await db.meta.put({ cle: INVITATIONS_META_KEY, valeur: invitations });
      }
      await this.write_pending({ ...q, comptes_maj: null, invitations_maj: null });
    });
    if (comptes) this.deps.on_accounts(comptes);
    if (invitations) this.deps.on_invitations(invitations);
  }

  async owner_pull_and_push(): Promise<boolean> {
    const native = this.deps.has_native ?? has_native_layer;
    if (this.enCours || !this.deps.status().actif || !native()) return false;
    this.enCours = true;
    try {
      const tire = as_object(await (this.deps.pull ?? pull_team_mutations)()) ?? {};
      await this.keep_pull(tire);
      await this.deps.after_pull?.();
      const appliquees = await this.apply_pending_mutations();
      await this.apply_pending_accounts_and_invitations();
      if (appliquees > 0) this.deps.on_records_changed();
      const patch: Partial<Pick<TeamServerStatus, 'sessions' | 'demandes' | 'revision' | 'codes_epuises'>> = {};
      if (Array.isArray(tire.sessions)) patch.sessions = tire.sessions;
      if (Array.isArray(tire.demandes)) patch.demandes = tire.demandes;
      if (Array.isArray(tire.codes_epuises)) patch.codes_epuises = tire.codes_epuises;
      if (typeof tire.revision === 'number') patch.revision = tire.revision;
      this.deps.on_status(patch);
      const texte = await this.snapshot();
      // Nothing changed on either side since the last acknowledged push: the server already
      // holds this text, so a few megabytes need not travel again every two seconds.
      const envoi = this.dernierEnvoi;
      if (envoi && envoi.texte === texte && envoi.revision === tire.revision) return true;
      this.dernierEnvoi = null;
      const reponse = as_object(await (this.deps.push ?? push_team_snapshot)(texte));
      if (reponse?.ok === true && typeof reponse.revision === 'number') this.dernierEnvoi = { texte, revision: reponse.revision };
      return true;
    } catch {
      // The next tick tries again; what was pulled waits in the database.
      return false;
    } finally {
      this.enCours = false;
    }
  }
}
