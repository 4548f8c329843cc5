// The collaborator's side of synchronisation: the session, the snapshot tables shown with the
// queued changes laid over them, the offline queue's flush, the module views' send hook and the
// collaborator's choice on a conflict.
//
// Exported for the root, the banner and the conflict dialog:
// - CollaboratorSync: one per page. State (`state`, `subscribe`): token, account, online and
//   syncing flags, snapshot tables, queue count, message, structure. Methods:
//   open_session(answer, token), end_session(message), logout(), collaborator_pull(),
//   flush_offline_queue(), tick(), push_collaborator_mutation(change) (the module views'
//   `onMutationExterne`), resolve_wifi_conflict(conflict, choice), queued_count().
// - COLLABORATOR_MESSAGES: the texts this side shows.
import { MODULE_TABLES } from '../modules/catalogue';
import type { CollaboratorAnswer, ModuleMutation } from '../modules/record_form';
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import type { ModuleRecord } from '../storage/db';
import { random_uuid } from '../storage/security';
import { structure_with_defaults, type StructureSettings } from '../storage/settings';
import {
  current_master_address,
  fetch_team_snapshot,
  read_team_token,
  send_team_mutation,
  store_team_token,
  team_logout,
  type MutationResult,
  type TeamMutation,
  type TeamSessionAnswer,
} from './client';
import { ConflictList, conflict_version, type ConflictChoice, type SyncConflict } from './conflicts';
import {
  belongs_to,
  drop_queued_upserts,
  enqueue_offline_mutation,
  mutation_target,
  overlay_queued_changes,
  queue_entry_for,
  read_offline_queue,
  remove_queued,
  wire_mutation,
  type QueueOwner,
  type QueuedMutation,
} from './offline_queue';

export const COLLABORATOR_MESSAGES = Object.freeze({
  sessionInactive: 'Session Wi-Fi non active.',
  revoqueLecture: 'Votre session a été révoquée par le patron.',
  revoqueFile: 'Session révoquée ou expirée.',
  revoqueEnvoi: 'Session révoquée ou expirée par le Propriétaire.',
  horsLigne: 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.',
  enAttenteConflit: 'Opération mise en attente : elle partira une fois le conflit de cette fiche résolu.',
  conflit: 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.',
  refus: "Action refusée par l'appareil maître.",
  deconnecte: "Vous avez été déconnecté de l'équipe.",
  conflitSansSession: "Session Wi-Fi non active : ce conflit reste en attente jusqu'à votre reconnexion.",
});

export interface CollaboratorSyncState {
  jeton: string;
  compte: Account | null;
  enLigne: boolean;
  synchro: boolean;
  tables: Record<string, ModuleRecord[]>;
  /** Changes of this account for this owner still waiting in the queue. */
  enAttente: number;
  message: string;
  structure: StructureSettings | null;
}

interface FlushReport {
  arret: 'revoque' | 'horsLigne' | null;
  resultats: Map<string, MutationResult>;
  /** The server's words when the session was refused. */
  erreur?: string;
}

type Listener = (s: CollaboratorSyncState) => void;

export class CollaboratorSync {
  private etat: CollaboratorSyncState = {
    jeton: '',
    compte: null,
    enLigne: true,
    synchro: false,
    tables: {},
    enAttente: 0,
    message: '',
    structure: null,
  };
  private listeners = new Set<Listener>();
  private brut: Record<string, unknown> | undefined;
  private enCours: Promise<FlushReport> | null = null;
  private suivant: Promise<FlushReport> | null = null;

  constructor(
    readonly conflits: ConflictList,
    private readonly now: () => number = Date.now,
  ) {}

  get state(): CollaboratorSyncState {
    return this.etat;
  }

  subscribe(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  private update(p: Partial<CollaboratorSyncState>) {
    this.etat = { ...this.etat, ...p };
    for (const l of this.listeners) l(this.etat);
  }

  private owner(): QueueOwner {
    return { compte: this.etat.compte?.identifiant ?? '', maitre: current_master_address() };
  }

  private my_queue(): QueuedMutation[] {
    const owner = this.owner();
    return read_offline_queue().filter((e) => belongs_to(e, owner));
  }

  queued_count(): number {
    return this.my_queue().length;
  }

  /** Shows the snapshot's tables again with the queue as it is now. */
  private relay() {
    const file = this.my_queue();
    this.update({ tables: overlay_queued_changes(MODULE_TABLES, this.brut, file), enAttente: file.length });
  }

  /** A session opened by the join screen or found again at start-up. */
  open_session(answer: TeamSessionAnswer, token: string): void {
    if (answer.tables) this.brut = answer.tables;
    this.update({
      jeton: token,
      compte: answer.compte ?? null,
      enLigne: true,
      message: '',
      structure: structure_with_defaults(answer.structure ?? {}),
    });
    this.relay();
  }

  /** The session is over (revoked, expired, logged out): the join screen shows the message. */
  end_session(message: string): void {
    store_team_token(null);
    this.brut = undefined;
    this.update({ jeton: '', compte: null, tables: {}, enAttente: 0, message });
  }

  clear_message(): void {
    this.update({ message: '' });
  }

  async logout(): Promise<void> {
    const token = this.etat.jeton;
    this.end_session(COLLABORATOR_MESSAGES.deconnecte);
    await team_logout(token);
  }

  async collaborator_pull(): Promise<void> {
    const token = this.etat.jeton;
    if (!token) return;
    this.update({ synchro: true });
    try {
      const a = await fetch_team_snapshot(token);
      // A logout or another session meanwhile: this answer belongs to a session that is over.
      if (this.etat.jeton !== token) return;
      const stocke = read_team_token();
      if (stocke && stocke !== token) this.update({ jeton: stocke });
      if (a.revoque) {
        this.end_session(a.erreur || COLLABORATOR_MESSAGES.revoqueLecture);
        return;
      }
      if (!a.ok) {
        this.update({ enLigne: false });
        return;
      }
      const p: Partial<CollaboratorSyncState> = { enLigne: true };
      if (a.structure) p.structure = structure_with_defaults(a.structure);
      if (a.compte) p.compte = a.compte;
      this.update(p);
      if (a.tables) {
        this.brut = a.tables;
        this.relay();
      }
    } finally {
      this.update({ synchro: false });
    }
  }

  /** One flush at a time; a flush asked for while one runs follows it, and several such asks share one. */
  flush_offline_queue(): Promise<FlushReport> {
    if (!this.enCours) {
      this.enCours = this.flush_once().finally(() => {
        this.enCours = null;
      });
      return this.enCours;
    }
    this.suivant ??= this.enCours
      .catch(() => undefined)
      .then(() => {
        this.suivant = null;
        return this.flush_offline_queue();
      });
    return this.suivant;
  }

  private blocked(e: QueuedMutation, nouveaux: readonly SyncConflict[]): boolean {
    if (e.force) return false;
    const { table, id } = mutation_target(e);
    return this.conflits.blocks(table, id) || nouveaux.some((c) => c.table === table && c.id === id);
  }

  private async flush_once(): Promise<FlushReport> {
    const report: FlushReport = { arret: null, resultats: new Map() };
    if (!this.etat.jeton || !this.etat.compte) return report;
    const owner = this.owner();
    const tentes = new Set<string>();
    const nouveaux: SyncConflict[] = [];
    for (;;) {
      // The queue is read again before each send: a change queued meanwhile goes out in its turn.
      const suivante = read_offline_queue().find(
        (e) => belongs_to(e, owner) && !tentes.has(JSON.stringify(e)) && !this.blocked(e, nouveaux),
      );
      if (!suivante) break;
      tentes.add(JSON.stringify(suivante));
      const r = await send_team_mutation(read_team_token() || this.etat.jeton, wire_mutation(suivante), suivante.force === true);
      report.resultats.set(suivante.op_uuid, r);
      if (r.revoque) {
        report.arret = 'revoque';
        report.erreur = r.erreur;
        this.end_session(r.erreur || COLLABORATOR_MESSAGES.revoqueFile);
        break;
      }
      if (r.horsLigne) {
        report.arret = 'horsLigne';
        this.update({ enLigne: false });
        break;
      }
      remove_queued(suivante);
      if (r.ok) this.update({ enLigne: true });
      if (r.conflit && r.current && suivante.type === 'upsert' && suivante.record) {
        nouveaux.push({
          id: mutation_target(suivante).id,
          table: suivante.table,
          local: suivante.record as Record<string, unknown>,
          distant: r.current,
          source: 'wifi',
        });
      }
    }
    this.conflits.append(nouveaux);
    if (report.arret !== 'revoque') this.relay();
    if (report.arret === null) await this.collaborator_pull();
    return report;
  }

  /** The collaborator's 4-second tick. */
  async tick(): Promise<void> {
    if (this.my_queue().length > 0) await this.flush_offline_queue();
    else await this.collaborator_pull();
  }

  /**
   * The module views' hook for every save and delete. The change joins the queue and the queue is
   * flushed, so it never overtakes older changes still waiting.
   */
  push_collaborator_mutation = async (change: ModuleMutation): Promise<CollaboratorAnswer> => {
    if (!this.etat.jeton || !this.etat.compte) return { ok: false, message: COLLABORATOR_MESSAGES.sessionInactive };
    const record = change.type === 'upsert' ? change.record : undefined;
    const m: TeamMutation = {
      op_uuid: record && typeof record.op_uuid === 'string' && record.op_uuid ? record.op_uuid : random_uuid(),
      type: change.type,
      table: change.table,
      ...(change.type === 'upsert' ? { record: change.record } : { id: change.id }),
      ...(change.type === 'upsert' && change.base_version !== null ? { base_version: change.base_version } : {}),
      cree_le: iso_time(this.now()),
    };
    const entree = queue_entry_for(m, this.owner());
    enqueue_offline_mutation(entree);
    this.relay();
    const report = await this.flush_offline_queue();
    const r = report.resultats.get(entree.op_uuid);
    if (report.arret === 'revoque' && (r === undefined || r.revoque)) {
      // The form reports a refusal: the change must not go out later behind the user's back.
      remove_queued(entree);
      return { ok: false, message: report.erreur || COLLABORATOR_MESSAGES.revoqueEnvoi };
    }
    if (r === undefined || r.horsLigne) {
      const bloque = r === undefined && report.arret === null;
      return {
        ok: true,
        horsLigne: true,
        record: record,
        message: bloque ? COLLABORATOR_MESSAGES.enAttenteConflit : COLLABORATOR_MESSAGES.horsLigne,
      };
    }
    if (r.conflit) return { ok: false, conflit: true, message: COLLABORATOR_MESSAGES.conflit };
    if (r.ok) return { ok: true, record: (r.record as Record<string, unknown> | undefined) ?? record };
    return { ok: false, message: (r.erreur as string | undefined) || COLLABORATOR_MESSAGES.refus };
  };

  /**
   * The collaborator's choice on a refused change. "local" sends its version past the version check
   * (kept in the queue until the server has it); either way the queued versions of that record
   * are dropped and the server's data are read again.
   */
  async resolve_wifi_conflict(c: SyncConflict, choice: ConflictChoice): Promise<void> {
    if (!this.etat.jeton || !this.etat.compte) throw new Error(COLLABORATOR_MESSAGES.conflitSansSession);
    drop_queued_upserts(c.table, c.id);
    if (choice === 'local') {
      const m: TeamMutation = {
        op_uuid: random_uuid(),
        type: 'upsert',
        table: c.table,
        record: c.local,
        base_version: conflict_version(c.distant),
        cree_le: iso_time(this.now()),
      };
      enqueue_offline_mutation(queue_entry_for(m, this.owner(), true));
    }
    this.conflits.remove_first(c);
    this.relay();
    if (this.my_queue().length > 0) await this.flush_offline_queue();
    else await this.collaborator_pull();
  }
}
