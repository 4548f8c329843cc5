// The collaborator's side of synchronisation: the session, the snapshot tables shown with the
// queued changes laid over them, the offline queue's flush, the module views' send hook and the
// collaborator's choice on a conflict.
//
// Exported for the root, the banner and the conflict dialog:
// - CollaboratorSync: one per page. State (`state`, `subscribe`): token, account, owner identity,
//   online and syncing flags, snapshot tables, queue counts, message, structure, whether a
//   session held by the device waits for the owner, the word on the owner's return. Methods:
//   resume_session(), stop_waiting(), open_session(answer, token), end_session(message), logout(),
//   collaborator_pull(), flush_offline_queue(), tick(), push_collaborator_mutation(change) (the module views'
//   `onMutationExterne`), resolve_wifi_conflict(conflict, choice), queued_count(), owner(),
//   storage_changed().
// - COLLABORATOR_MESSAGES, wifi_resolution_message(label, choice, state): the texts this side shows.
// - conflict_following_server(conflict, tables, tombstones): an open conflict as the owner serves
//   its record now; conflict_with_local_state(conflict, queue): as this device's latest local
//   state of the record shows it.
//
// A save is answered "done" only once the owner accepted it or once it really waits in the queue;
// its answer reaches it whichever flush sends it. While a conflict on a record is open, later
// changes of that record wait in the queue: they never go out on their old base. An open conflict
// follows each snapshot read and each change queued here, so a "keep mine" sends exactly the
// version (or the deletion) its dialog shows, over the version its dialog shows.
import { MODULE_TABLES } from '../catalogue/catalogue';
import { CHANGE_KEPT_ASIDE_EVENT } from '../modules/module_view_hooks';
import type { CollaboratorAnswer, ModuleMutation } from '../modules/record_form';
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import type { ModuleRecord } from '../storage/db';
import { random_uuid } from '../storage/security';
import { drop_withdrawal, queue_withdrawal, read_withdrawals, withdrawal_mutation } from './withdrawals_outbox';
import { received_structure } from '../storage/pictures';
import type { StructureSettings } from '../storage/settings';
import {
  CLIENT_MESSAGES,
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
import { collaborator_conflict_store, read_collaborator_conflicts, type ConflictStore } from './conflict_store';
import { find_held_session } from './session_resume';
import { ConflictList, conflict_key, conflict_record_label, conflict_version, known_version, record_label, type ConflictChoice, type SyncConflict } from './conflicts';
import { drop_kept_aside, keep_aside, read_kept_aside } from './kept_aside';
import type { TeamMember } from './phone_device_names';
import {
  adopt_owner_identity,
  belongs_to,
  changes_of_record,
  enqueue_offline_mutation,
  mutation_target,
  overlay_queued_changes,
  queue_entry_for,
  read_offline_queue,
  remove_queued,
  wire_mutation,
  write_offline_queue,
  type QueueOwner,
  type QueuedMutation,
} from './offline_queue';
import {
  lay_own_versions,
  note_own_accepted,
  note_own_save,
  read_own_versions,
  restore_own_version,
  settled_own_versions,
  withdraw_own_versions,
  without_withdrawn,
  write_own_versions,
  type OwnVersion,
} from './own_versions';
import { mark_waiting_rows, overlay_waiting_on_owner, read_waiting_changes, type WaitingChange } from './waiting_on_owner';

const text_of = (v: unknown) => (typeof v === 'string' ? v : '');

export const COLLABORATOR_MESSAGES = Object.freeze({
  sessionInactive: 'Session Wi-Fi non active.',
  revoqueLecture: 'Votre session a été révoquée par le patron.',
  revoqueFile: 'Session révoquée ou expirée.',
  horsLigne: 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.',
  indisponible: 'Poste patron momentanément indisponible : opération mise en attente, elle sera renvoyée automatiquement.',
  enAttenteConflit: 'Opération mise en attente : elle partira une fois le conflit de cette fiche résolu.',
  conflit: 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.',
  refus: "Action refusée par l'appareil maître.",
  conflitSansSession: "Session Wi-Fi non active : ce conflit reste en attente jusqu'à votre reconnexion.",
  sessionTerminee: "Session terminée : l'opération est gardée sur cet appareil et partira à votre retour dans l'équipe.",
  memoirePleine: CLIENT_MESSAGES.memoirePleine,
  abandonnee: 'Modification abandonnée : la version du poste patron de cette fiche a été conservée.',
  decisionProprietaire:
    'Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et il décidera de la garder ou non.',
  versionPlusRecente: 'Une version plus récente de cette fiche est arrivée sur le poste patron : comparez-la à la vôtre avant de choisir.',
  localePlusRecente: 'Vous avez modifié ou supprimé cette fiche sur cet appareil depuis : comparez votre dernière version avant de choisir.',
});

/**
 * What the join screen tells the member after her own sign-out: no error, and how many of her
 * changes stay on this phone until she is back in the team.
 */
export function signed_out_message(restantes: number): string {
  const tete = "Vous vous êtes déconnecté de l'équipe.";
  if (restantes <= 0) return tete;
  if (restantes === 1) return `${tete} 1 modification reste sur ce téléphone : elle partira au poste patron à votre retour dans l'équipe.`;
  return `${tete} ${restantes} modifications restent sur ce téléphone : elles partiront au poste patron à votre retour dans l'équipe.`;
}

/** What the member reads of a change kept aside because it is too large for the link. */
export function kept_aside_message(label: string): string {
  return `« ${label} » : modification trop volumineuse pour cette connexion, mise de côté sur cet appareil. Renvoyez-la depuis une connexion plus rapide, ou abandonnez-la.`;
}

/** What the member reads of a queued change the owner's server refused, in the server's words. */
export function refused_change_message(label: string, refus: string): string {
  const raison = /[.!?…]$/.test(refus) ? refus : `${refus}.`;
  return `« ${label} » : modification refusée par le poste patron. ${raison} Elle reste gardée sur cet appareil jusqu'à ce que vous l'abandonniez.`;
}

/**
 * What the member reads of a change the owner's server holds back until the owner answers her
 * earlier versions of the record, in the server's words.
 */
export function versions_waiting_message(label: string, refus: string): string {
  const raison = /[.!?…]$/.test(refus) ? refus : `${refus}.`;
  return `« ${label} » : ${raison.charAt(0).toLowerCase()}${raison.slice(1)} Renvoyez-la une fois qu'il aura choisi, ou abandonnez-la.`;
}

/** A kept-aside line of the banner: its words, and whether it may be sent again as it is. */
export function kept_aside_line(m: { libelle: string; refus?: string; attente?: true }): { texte: string; renvoyable: boolean } {
  if (m.refus === undefined) return { texte: kept_aside_message(m.libelle), renvoyable: true };
  // Sent again as it is, a change refused by the owner's rules would be refused again.
  if (m.attente) return { texte: versions_waiting_message(m.libelle, m.refus), renvoyable: true };
  return { texte: refused_change_message(m.libelle, m.refus), renvoyable: false };
}

/**
 * The message line after a choice on a collaborator's conflict. `supprimee`: the record was
 * deleted on the owner; `decision`: the owner received the version and decides whether it comes back.
 */
export function wifi_resolution_message(
  label: string,
  choice: ConflictChoice,
  suite: { envoyee: boolean; abandonnees: number; supprimee?: boolean; decision?: boolean; suppressionLocale?: boolean; auteur?: string },
): string {
  const tete = `Conflit résolu sur « ${label} » : `;
  const partie = suite.envoyee ? 'a été envoyée au poste patron' : 'partira vers le poste patron dès son retour';
  if (choice === 'local') {
    if (suite.suppressionLocale) return `${tete}votre suppression ${partie}.`;
    if (suite.decision) return `${tete}votre version est transmise au poste patron, qui décidera de la garder ou non.`;
    return `${tete}votre dernière version ${partie}.`;
  }
  // Whose version she took, as "la version …" goes on: the owner's unless another member's is named.
  const gardee = suite.supprimee ? 'la suppression faite sur le poste patron est conservée' : `la version ${suite.auteur || 'du poste patron'} est conservée`;
  if (suite.suppressionLocale) {
    const autres = suite.abandonnees - 1;
    return `${tete}${gardee}, votre suppression est abandonnée${autres > 0 ? `, ainsi que ${autres} autre(s) modification(s) en attente sur cette fiche` : ''}.`;
  }
  if (suite.abandonnees === 0) return `${tete}${gardee}, la vôtre est abandonnée.`;
  return `${tete}${gardee} ; votre version et ${suite.abandonnees} modification(s) en attente sur cette fiche sont abandonnées.`;
}

/** The record's module says what is now true of a change kept aside, in place of "it will be sent". */
function tell_kept_aside(m: QueuedMutation, message: string): void {
  if (typeof window === 'undefined' || typeof CustomEvent !== 'function') return;
  const { table, id } = mutation_target(m);
  window.dispatchEvent(new CustomEvent(CHANGE_KEPT_ASIDE_EVENT, { detail: { table, id, message } }));
}

const is_object = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
/** The key under which a withdrawal's time is kept among the operations' ones. */
const withdrawal_key = (table: string, id: string) => `retrait:${table}|${id}`;

/**
 * An open conflict brought up to what the owner's server serves now: a newer version of the record
 * takes the other side's place; a record no longer served is shown as deleted there, with its
 * deletion marker's time and author when the marker is served; a record served again after its
 * deletion is shown again. Null when nothing changes, and when the snapshot does not serve the
 * conflict's table at all.
 */
export function conflict_following_server(
  c: SyncConflict,
  tables: Readonly<Record<string, unknown>>,
  tombstones: readonly unknown[] = [],
): SyncConflict | null {
  const rows = tables[c.table];
  if (!Array.isArray(rows)) return null;
  const servie = rows.find((r): r is Record<string, unknown> => is_object(r) && String(r.id ?? '') === c.id);
  if (servie) {
    if (c.suppression_distante) {
      const { suppression_distante: _partie, ...reste } = c;
      return { ...reste, distant: servie };
    }
    return conflict_version(servie) > conflict_version(c.distant) ? { ...c, distant: servie } : null;
  }
  const marque = tombstones.find((t): t is Record<string, unknown> => is_object(t) && t.table === c.table && String(t.id ?? '') === c.id);
  const version = known_version(marque?.version_enregistrement);
  const suppression = { deleted_at: text_of(marque?.deleted_at), deleted_by: text_of(marque?.deleted_by), ...(version !== null ? { version_enregistrement: version } : {}) };
  const avant = c.suppression_distante;
  if (avant && avant.deleted_at === suppression.deleted_at && avant.deleted_by === suppression.deleted_by && avant.version_enregistrement === suppression.version_enregistrement) return null;
  return { ...c, suppression_distante: suppression };
}

/**
 * An open conflict as its dialog must show it: this device's side is the latest local state of
 * the record (its last queued save or deletion, else the version refused), and a version is
 * numbered as it will be once kept over the other side, as every device then numbers it.
 */
export function conflict_with_local_state(c: SyncConflict, file: readonly QueuedMutation[]): SyncConflict {
  const derniere = changes_of_record(file, c.table, c.id).at(-1);
  let vue = c;
  if (derniere?.type === 'delete') {
    const suppression_locale = { table: c.table, id: c.id, deleted_at: derniere.cree_le, deleted_by: derniere.compte ?? '' };
    vue = { ...c, local: { id: c.id }, suppression_locale };
  } else if (derniere?.type === 'upsert' && derniere.record) {
    const { suppression_locale: _avant, ...reste } = c;
    vue = { ...reste, local: derniere.record as Record<string, unknown> };
  }
  if (vue.suppression_locale) return vue;
  const version = conflict_version(vue.distant) + 1;
  return vue.local.version_enregistrement === version ? vue : { ...vue, local: { ...vue.local, version_enregistrement: version } };
}

/** What a "keep mine" of the conflict would send, whatever its number. */
const local_state = (c: SyncConflict) => (c.suppression_locale ? 'suppression' : JSON.stringify({ ...c.local, version_enregistrement: null }));

const changed = (a: SyncConflict, b: SyncConflict) => JSON.stringify(a) !== JSON.stringify(b);

export interface CollaboratorSyncState {
  jeton: string;
  compte: Account | null;
  /** The owner's identity as its server told it ("" until known). */
  maitreId: string;
  enLigne: boolean;
  synchro: boolean;
  tables: Record<string, ModuleRecord[]>;
  /** Changes of this account for this owner still waiting in the queue. */
  enAttente: number;
  /** Changes kept for another account or another owner: they go only with that session. */
  nonEnvoyees: number;
  message: string;
  /** The message tells of her own sign-out, not of a failure. */
  messageInfo: boolean;
  structure: StructureSettings | null;
  /** The team as the owner's server lists it, which names the author of each version. */
  membres: TeamMember[];
  /** The device holds a session the owner's PC could not open yet: the page waits for the owner. */
  reprise: boolean;
  /**
   * A session waited for is open again: how many kept changes went out then (the banner tells it
   * until the next change saved); null when there is nothing to tell.
   */
  retour: number | null;
  /**
   * This account's changes kept aside until the member deals with them: too large for the link
   * (sent again or dropped), or refused by the owner's server in the words of `refus` (dropped).
   */
  misesDeCote: KeptAsideView[];
}

/** A change kept aside as the banner shows it: its record's name, the owner's words, what she saved. */
export interface KeptAsideView {
  op_uuid: string;
  libelle: string;
  refus?: string;
  table: string;
  type: 'upsert' | 'delete';
  /** The record as she saved it (an upsert). */
  record?: Record<string, unknown>;
  /** Waiting for the owner to answer her earlier versions of the record: sent again once it has. */
  attente?: true;
}

interface FlushReport {
  /**
   * Why the flush stopped before the end of the queue; `fin`: the session it sent for ended on this
   * device (a sign-out, another session), and what is left waits for that account's next session.
   */
  arret: 'revoque' | 'horsLigne' | 'indisponible' | 'fin' | null;
  /** The server's words when the session was refused. */
  erreur?: string;
  /** The server's own reason when it could not take a change now. */
  raison?: string;
}

type Listener = (s: CollaboratorSyncState) => void;

export class CollaboratorSync {
  private etat: CollaboratorSyncState = {
    jeton: '',
    compte: null,
    maitreId: '',
    enLigne: true,
    synchro: false,
    tables: {},
    enAttente: 0,
    nonEnvoyees: 0,
    message: '',
    messageInfo: false,
    structure: null,
    membres: [],
    reprise: false,
    retour: null,
    misesDeCote: [],
  };
  private listeners = new Set<Listener>();
  private brut: Record<string, unknown> | undefined;
  /** The deletion markers of the last snapshot read. */
  private marques: unknown[] = [];
  /** This member's versions and deletions the owner holds in a conflict, as the last snapshot read named them. */
  private attentes: WaitingChange[] = [];
  private enCours: Promise<FlushReport> | null = null;
  private suivant: Promise<FlushReport> | null = null;
  /** Saves waiting for their own answer, and the answers any flush got for them. */
  private attendus = new Set<string>();
  private reponses = new Map<string, MutationResult>();
  /** Changes the owner accepted, shown until a snapshot read after them holds them. */
  private acceptes: QueuedMutation[] = [];
  /** Snapshot reads begun so far, and the number of the one the tables shown come from. */
  private lectures = 0;
  private brutLu = 0;
  /** For each of her own versions noted here, the reads begun before it was saved or accepted: none of them can hold it. */
  private vuApres = new Map<string, number>();
  /** The account and owner she signed out of, while the join screen tells what she left behind. */
  private sortie: QueueOwner | null = null;
  /** Bumped whenever a session opens or ends, or the member stops waiting: a late answer is then ignored. */
  private tour = 0;
  private repriseEnCours: Promise<boolean> | null = null;
  /** A session waited for is open: what went out since; the first flush that sends the whole queue tells it. */
  private retourAttendu: number | null = null;
  readonly conflict_store: ConflictStore;

  constructor(
    readonly conflits: ConflictList,
    private readonly now: () => number = Date.now,
  ) {
    this.conflict_store = collaborator_conflict_store(() => this.owner());
  }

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

  /** The deletion markers of the last snapshot read. */
  deletion_markers(): readonly unknown[] {
    return this.marques;
  }

  /** The account and the owner this page's changes and conflicts belong to. */
  owner(): QueueOwner {
    return { compte: this.etat.compte?.identifiant ?? '', maitre_id: this.etat.maitreId, maitre: current_master_address() };
  }

  private my_queue(): QueuedMutation[] {
    const owner = this.owner();
    return read_offline_queue().filter((e) => belongs_to(e, owner));
  }

  queued_count(): number {
    return this.my_queue().length;
  }

  /**
   * Shows the snapshot's tables again with this member's versions waiting on the owner, then the
   * accepted and queued changes as they are now; each record holding something of hers that waits
   * on the owner says so.
   */
  private relay() {
    const owner = this.owner();
    const toutes = read_offline_queue();
    const file = toutes.filter((e) => belongs_to(e, owner));
    const propres = read_own_versions();
    const attentes = without_withdrawn(this.attentes, propres, owner);
    const { tables, marks } = overlay_waiting_on_owner(this.brut, attentes, owner.compte);
    // What she was last told saved stands over any earlier version of hers the server still shows.
    const montrees = lay_own_versions(overlay_queued_changes(MODULE_TABLES, tables, [...this.acceptes, ...file]), propres, owner, attentes, this.brut);
    const gardees = read_kept_aside().filter((k) => belongs_to(k.change, owner));
    // Her refused change is not on its row (the owner's version is): the row says it is kept here.
    // One too large for the link keeps its open form, which tells it itself.
    for (const k of gardees.filter((g) => g.refus !== undefined)) {
      const { table, id } = mutation_target(k.change);
      if (!marks.has(`${table}|${id}`)) marks.set(`${table}|${id}`, 'mise_de_cote');
    }
    this.update({
      tables: mark_waiting_rows(montrees, marks),
      enAttente: file.length,
      nonEnvoyees: toutes.length - file.length,
      misesDeCote: gardees.map((k) => ({
          op_uuid: k.change.op_uuid,
          libelle: k.libelle,
          table: k.change.table,
          type: k.change.type,
          ...(k.change.record ? { record: k.change.record as Record<string, unknown> } : {}),
          ...(k.refus !== undefined ? { refus: k.refus } : {}),
          ...(k.attente ? { attente: k.attente } : {}),
        })),
    });
  }

  /** The owner's identity, once told: what was queued for it before is stamped with it. */
  private learn_owner_identity(id: string) {
    if (!id || id === this.etat.maitreId) return;
    this.update({ maitreId: id });
    const owner = this.owner();
    const file = read_offline_queue();
    const adoptee = adopt_owner_identity(file, owner);
    if (adoptee !== file) write_offline_queue(adoptee);
    void this.conflits.reload();
  }

  /**
   * Opens the session this device holds (a page started again) once the owner answers; while the
   * owner does not, the page waits for it (`reprise`) and this is tried again. Resolves to true
   * once the session is open; its queued changes then go out, and the page says so.
   */
  resume_session(): Promise<boolean> {
    this.repriseEnCours ??= this.resume_once().finally(() => {
      this.repriseEnCours = null;
    });
    return this.repriseEnCours;
  }

  private async resume_once(): Promise<boolean> {
    if (this.etat.jeton) return true;
    const tour = this.tour;
    const trouvee = await find_held_session();
    // The member chose the join screen meanwhile, or a session opened there: this answer is late.
    if (tour !== this.tour || this.etat.jeton) return this.etat.jeton !== '';
    if (trouvee.etat === 'aucune') {
      this.update({ reprise: false, message: trouvee.message });
      return false;
    }
    if (trouvee.etat === 'injoignable') {
      this.update({ reprise: true, enLigne: false });
      return false;
    }
    this.open_session(trouvee.reponse, trouvee.jeton);
    this.retourAttendu = 0;
    void this.flush_offline_queue();
    return true;
  }

  /**
   * The owner stopped answering: the banner says so. A return it told stays told (what went out
   * did go); one still to tell is not, since the queue did not go whole.
   */
  private went_away() {
    this.retourAttendu = null;
    this.update({ enLigne: false });
  }

  /** The member leaves the wait for the join screen: the page no longer opens the held session by itself. */
  stop_waiting(): void {
    this.tour += 1;
    this.update({ reprise: false });
  }

  /** A session opened by the join screen or found again at start-up. */
  open_session(answer: TeamSessionAnswer, token: string): void {
    this.tour += 1;
    this.sortie = null;
    this.retourAttendu = null;
    if (answer.tables) this.take_snapshot(answer);
    this.acceptes = [];
    this.update({
      jeton: token,
      compte: answer.compte ?? null,
      // A login answer does not carry it: the first snapshot read tells it.
      maitreId: '',
      enLigne: true,
      message: '',
      messageInfo: false,
      structure: received_structure(answer.structure ?? {}),
      reprise: false,
      retour: null,
    });
    // The conflicts this account left open come back with its session, as the server holds their records now.
    void this.conflits.attach(this.conflict_store).then(() => this.follow_server());
    this.learn_owner_identity(text_of(answer.identifiant_maitre));
    this.relay();
  }

  /**
   * The session is over (revoked, expired, logged out): the join screen shows the message, as a
   * failure unless `info` (her own sign-out).
   */
  end_session(message: string, info = false): void {
    store_team_token(null);
    if (!info) this.sortie = null;
    this.tour += 1;
    this.retourAttendu = null;
    this.brut = undefined;
    this.marques = [];
    this.attentes = [];
    this.acceptes = [];
    this.update({ jeton: '', compte: null, maitreId: '', tables: {}, enAttente: 0, nonEnvoyees: 0, message, messageInfo: info, membres: [], reprise: false, retour: null, misesDeCote: [] });
    // The conflicts stay stored for the next session of their account.
    void this.conflits.attach(null);
  }

  /** Another tab of this device changed the queue or the conflicts: show them as stored now. */
  storage_changed(): void {
    if (!this.etat.jeton) return;
    this.relay();
    void this.conflits.reload();
  }

  clear_message(): void {
    this.sortie = null;
    this.update({ message: '', messageInfo: false });
  }

  /** Her own sign-out: the join screen says how many of her changes stay here. */
  async logout(): Promise<void> {
    const token = this.etat.jeton;
    this.sortie = this.owner();
    this.end_session(signed_out_message(this.left_behind()), true);
    await team_logout(token);
  }

  /** Her changes that stay on this phone after her sign-out (queued, for that account and owner). */
  private left_behind(): number {
    const sortie = this.sortie;
    return sortie ? read_offline_queue().filter((e) => belongs_to(e, sortie)).length : 0;
  }

  /** A send on its way when she signed out was answered: the sign-out message counts what is left now. */
  private recount_left_behind(): void {
    if (this.sortie === null || this.etat.jeton || !this.etat.messageInfo) return;
    const message = signed_out_message(this.left_behind());
    if (message !== this.etat.message) this.update({ message });
  }

  private take_snapshot(a: TeamSessionAnswer, lue: number = ++this.lectures) {
    this.brut = a.tables;
    this.brutLu = lue;
    this.marques = Array.isArray(a.tombstones) ? a.tombstones : [];
    this.attentes = read_waiting_changes(a.attente_patron);
    if (Array.isArray(a.membres)) this.update({ membres: a.membres.filter((m): m is TeamMember => is_object(m) && typeof m.identifiant === 'string') });
  }

  /**
   * The open conflicts show the owner's records as the last snapshot read served them, beside
   * the latest local state of each record.
   */
  private async follow_server(): Promise<void> {
    const tables = this.brut;
    if (!tables) return;
    const file = this.my_queue();
    const suivis = this.conflits.items
      .map((c) => {
        const vue = conflict_with_local_state(conflict_following_server(c, tables, this.marques) ?? c, file);
        return changed(vue, c) ? vue : null;
      })
      .filter((c) => c !== null);
    // Brought up to date in place: the dialog stays open or closed as it was.
    if (suivis.length > 0) await this.conflits.append(suivis, false);
  }

  /** Her own versions the owner's side has answered, as the tables shown now tell it, are no longer kept. */
  private settle_own_versions(): void {
    const owner = this.owner();
    const liste = read_own_versions();
    const pending = new Set([...this.my_queue(), ...this.acceptes].map((e) => e.op_uuid));
    const lue = this.brutLu;
    const reste = settled_own_versions(liste, owner, this.brut, this.attentes, pending, (e) => lue > (this.vuApres.get(e.derniere?.op_uuid ?? withdrawal_key(e.table, e.id)) ?? 0));
    if (JSON.stringify(reste) !== JSON.stringify(liste)) write_own_versions(reste);
  }

  /** A change she is told saved or queued: her phone shows and builds on it from now on. Returns what it replaced. */
  private note_own_save(e: QueuedMutation): OwnVersion | undefined {
    this.vuApres.set(e.op_uuid, this.lectures);
    const liste = read_own_versions();
    const { table, id } = mutation_target(e);
    const avant = liste.find((x) => x.table === table && x.id === id && belongs_to(x, this.owner()));
    write_own_versions(note_own_save(liste, e, this.owner()));
    return avant;
  }

  /** A change the owner's server refused was not saved: her phone shows what it showed before it. */
  private undo_own_save(e: QueuedMutation, avant: OwnVersion | undefined): void {
    const { table, id } = mutation_target(e);
    write_own_versions(restore_own_version(read_own_versions(), this.owner(), table, id, e.op_uuid, avant));
    this.relay();
  }

  async collaborator_pull(): Promise<void> {
    const token = this.etat.jeton;
    if (!token) return;
    const dejaAcceptes = new Set(this.acceptes);
    const tour = this.tour;
    const lue = ++this.lectures;
    this.update({ synchro: true });
    try {
      const a = await fetch_team_snapshot(token, () => this.tour === tour);
      // A logout or another session meanwhile: this answer belongs to a session that is over.
      if (this.etat.jeton !== token) return;
      const stocke = read_team_token();
      if (stocke && stocke !== token) this.update({ jeton: stocke });
      if (a.revoque) {
        this.end_session(a.erreur || COLLABORATOR_MESSAGES.revoqueLecture);
        return;
      }
      if (!a.ok) {
        this.went_away();
        return;
      }
      const p: Partial<CollaboratorSyncState> = { enLigne: true };
      if (a.structure) p.structure = received_structure(a.structure);
      if (a.compte) p.compte = a.compte;
      this.update(p);
      this.learn_owner_identity(text_of(a.identifiant_maitre));
      if (a.tables) {
        this.take_snapshot(a, lue);
        // The server applies an accepted change to what it serves at once: a read begun after it holds it.
        this.acceptes = this.acceptes.filter((m) => !dejaAcceptes.has(m));
        this.settle_own_versions();
        this.relay();
        await this.follow_server();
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

  /**
   * The records whose conflict is still open: their changes wait for the user's choice. Read from
   * storage too, so a page just reloaded holds them before its list is read back.
   */
  private held_records(): Set<string> {
    const owner = this.owner();
    const cles = new Set(this.conflits.items.map((c) => conflict_key(c.table, c.id)));
    for (const c of read_collaborator_conflicts()) if (belongs_to(c, owner)) cles.add(conflict_key(c.table, c.id));
    return cles;
  }

  private held(e: QueuedMutation, retenues: Set<string> = this.held_records()): boolean {
    if (e.force) return false;
    const { table, id } = mutation_target(e);
    return retenues.has(conflict_key(table, id));
  }

  private async flush_once(): Promise<FlushReport> {
    const report: FlushReport = { arret: null };
    if (!this.etat.jeton || !this.etat.compte) return report;
    const tour = this.tour;
    const ouverte = () => this.tour === tour;
    const tentes = new Set<string>();
    for (;;) {
      // Signed out, or another session opened: the rest waits for its own account's next session.
      if (!ouverte()) {
        report.arret = 'fin';
        break;
      }
      const owner = this.owner();
      const retenues = this.held_records();
      // The queue is read again before each send: a change queued meanwhile goes out in its turn.
      const suivante = read_offline_queue().find((e) => belongs_to(e, owner) && !tentes.has(JSON.stringify(e)) && !this.held(e, retenues));
      if (!suivante) {
        // Her withdrawals follow the changes queued before them.
        await this.send_withdrawals(report, ouverte);
        break;
      }
      tentes.add(JSON.stringify(suivante));
      const r = await send_team_mutation(read_team_token() || this.etat.jeton, wire_mutation(suivante), suivante.force === true, ouverte);
      if (this.attendus.has(suivante.op_uuid)) this.reponses.set(suivante.op_uuid, r);
      // The session ended here while the change was on its way: only an answer kept for its account takes it out.
      const finie = !ouverte();
      if (r.revoque) {
        // Refused because this device ended the session: that is no revocation by the owner.
        if (finie) {
          report.arret = 'fin';
          break;
        }
        report.arret = 'revoque';
        report.erreur = r.erreur;
        this.end_session(r.erreur || COLLABORATOR_MESSAGES.revoqueFile);
        break;
      }
      if (r.horsLigne) {
        // Not received, or received but not stored (5xx): it stays queued, and so do the later ones.
        report.arret = finie ? 'fin' : r.indisponible ? 'indisponible' : 'horsLigne';
        if (r.raison) report.raison = r.raison;
        if (!r.indisponible && !finie) this.went_away();
        break;
      }
      if (r.lienTropLent) {
        // Sent again over this link it would be cut again: it waits aside under its record's name
        // for the member's choice. Nowhere to keep it, it stays queued.
        if (!keep_aside(suivante, this.label_of(suivante))) continue;
        remove_queued(suivante);
        // A save waiting on it tells its own form; otherwise the module's line says it.
        if (!this.attendus.has(suivante.op_uuid)) tell_kept_aside(suivante, kept_aside_message(this.label_of(suivante)));
        continue;
      }
      if (!r.ok && r.versions_en_attente === true) {
        // The owner has not answered her earlier versions of this record yet: it waits aside in the
        // server's words, a form waiting on it or not, until she sends it again. Nowhere to keep it, it stays queued.
        const mots = text_of(r.erreur) || COLLABORATOR_MESSAGES.refus;
        if (!keep_aside(suivante, this.label_of(suivante), mots, true)) continue;
        remove_queued(suivante);
        if (!this.attendus.has(suivante.op_uuid)) tell_kept_aside(suivante, versions_waiting_message(this.label_of(suivante), mots));
        continue;
      }
      if (r.conflit && r.current) {
        const { id } = mutation_target(suivante);
        // The dialog shows this device's latest change of the record (this one, still queued, or a
        // later one), the one a "keep mine" sends.
        const base = known_version(suivante.base_version);
        const refusee: SyncConflict = {
          id,
          table: suivante.table,
          local: (suivante.record as Record<string, unknown> | undefined) ?? { id },
          distant: r.current,
          source: 'wifi',
          ...(base !== null ? { base_version: base } : {}),
        };
        const vue = conflict_with_local_state(
          refusee,
          read_offline_queue().filter((e) => belongs_to(e, owner)),
        );
        // Only the answer to her own save or choice opens at once; one met in the background waits for her form.
        const garde = finie ? await this.keep_conflict_of_ended_session(vue, owner) : await this.conflits.append([vue], true, this.attendus.has(suivante.op_uuid));
        // A conflict this device could not store leaves its change queued: it is found again later.
        if (!garde) {
          if (finie) {
            report.arret = 'fin';
            break;
          }
          continue;
        }
      } else if (!r.ok && !this.attendus.has(suivante.op_uuid)) {
        // Refused by the owner's rules (role, size, a bad field) with no form waiting to tell it: it
        // waits aside with the owner's words until the member drops it. Nowhere to keep it, it stays queued.
        const refus = text_of(r.erreur) || COLLABORATOR_MESSAGES.refus;
        if (!keep_aside(suivante, this.label_of(suivante), refus)) continue;
        tell_kept_aside(suivante, refused_change_message(this.label_of(suivante), refus));
      }
      remove_queued(suivante);
      if (finie) {
        report.arret = 'fin';
        break;
      }
      if (r.ok) {
        this.update({ enLigne: true });
        if (suivante.type === 'upsert' && is_object(r.record)) {
          this.vuApres.set(suivante.op_uuid, this.lectures);
          write_own_versions(note_own_accepted(read_own_versions(), suivante.op_uuid, r.record));
        }
        if (this.retourAttendu !== null) this.retourAttendu += 1;
        // A change held for the owner's decision is not served: this device does not show it either.
        if (r.decision_proprietaire !== true) this.acceptes.push(suivante.type === 'upsert' && r.record ? { ...suivante, record: r.record } : suivante);
      }
    }
    // A session ended meanwhile has nothing to show; one opened since shows its own queue.
    if (report.arret !== 'revoque' && this.etat.jeton) this.relay();
    // Every change that could go went: the session waited for is back, and the page says what went out.
    if (this.retourAttendu !== null && report.arret === null && this.etat.jeton) {
      this.update({ retour: this.retourAttendu });
      this.retourAttendu = null;
    }
    if (report.arret === null || report.arret === 'indisponible') await this.collaborator_pull();
    this.recount_left_behind();
    return report;
  }

  /** Whether a withdrawal of hers waits to be sent. */
  private my_withdrawals(): boolean {
    const owner = this.owner();
    return read_withdrawals().some((e) => belongs_to(e, owner));
  }

  /** Sends her withdrawals, each until the server has answered it; stops at a lost link or session. */
  private async send_withdrawals(report: FlushReport, ouverte: () => boolean): Promise<void> {
    for (const e of read_withdrawals()) {
      if (!ouverte()) {
        report.arret = 'fin';
        return;
      }
      if (!belongs_to(e, this.owner())) continue;
      const r = await send_team_mutation(read_team_token() || this.etat.jeton!, withdrawal_mutation(e), false, ouverte);
      if (r.revoque) {
        report.arret = ouverte() ? 'revoque' : 'fin';
        if (ouverte()) this.end_session(r.erreur || COLLABORATOR_MESSAGES.revoqueFile);
        return;
      }
      if (r.horsLigne || r.lienTropLent) {
        report.arret = !ouverte() ? 'fin' : r.indisponible ? 'indisponible' : 'horsLigne';
        return;
      }
      // Taken, or refused by a server that knows no withdrawal (it keeps her version offered, as before): nothing to send again.
      drop_withdrawal(e.op_uuid);
    }
  }

  private label_of(m: QueuedMutation): string {
    const { table, id } = mutation_target(m);
    // A deletion carries no record: the owner's served one names it.
    const servies = this.brut?.[table];
    const servie = Array.isArray(servies) ? servies.find((r): r is Record<string, unknown> => is_object(r) && String(r.id ?? '') === id) : undefined;
    return record_label(table, id, [m.record as Record<string, unknown> | undefined, servie]);
  }

  /**
   * The member sends a change kept aside again: it goes back at the end of the queue, then out.
   * Where the queue cannot take it, it stays aside.
   */
  async resend_kept_aside(op_uuid: string): Promise<void> {
    const item = read_kept_aside().find((k) => k.change.op_uuid === op_uuid);
    if (!item || !enqueue_offline_mutation(item.change)) return;
    drop_kept_aside(op_uuid);
    this.relay();
    await this.flush_offline_queue();
  }

  /** The member drops a change kept aside: it is never sent. */
  drop_kept_aside(op_uuid: string): void {
    drop_kept_aside(op_uuid);
    this.relay();
  }

  /**
   * A conflict answered after its session ended on this device: stored for the account and owner
   * it was sent for, to be offered at that account's next session (at once when it is the session
   * open now). False when the storage refused it: the change then stays queued.
   */
  private async keep_conflict_of_ended_session(c: SyncConflict, owner: QueueOwner): Promise<boolean> {
    const garde = await collaborator_conflict_store(() => owner).add([c]);
    if (garde && this.etat.jeton) await this.conflits.reload(true);
    return garde;
  }

  /** The collaborator's 4-second tick. */
  async tick(): Promise<void> {
    if (this.my_queue().length > 0 || this.my_withdrawals()) await this.flush_offline_queue();
    else await this.collaborator_pull();
  }

  /** The dialog shows the latest local change (a save or a deletion) of a record held by its conflict. */
  private async show_latest_in_conflict(table: string, id: string): Promise<void> {
    const c = this.conflits.items.find((x) => x.table === table && x.id === id);
    if (!c) return;
    const vue = conflict_with_local_state(c, this.my_queue());
    if (changed(vue, c)) await this.conflits.append([vue], false);
  }

  /** The version of a record as this device shows it now, which a deletion of it is based on. */
  private shown_version(table: string, id: string): number | null {
    const r = this.etat.tables[table]?.find((x) => x && x.id === id);
    return r ? conflict_version(r) : null;
  }

  /** The operation of the version of a record this device shows now, when it names one. */
  private shown_op(table: string, id: string): string {
    const op = this.etat.tables[table]?.find((x) => x && x.id === id)?.op_uuid;
    return typeof op === 'string' ? op : '';
  }

  /**
   * The module views' hook for every save and delete. The change joins the queue and the queue is
   * flushed, so it never overtakes older changes still waiting.
   */
  push_collaborator_mutation = async (change: ModuleMutation): Promise<CollaboratorAnswer> => {
    if (!this.etat.jeton || !this.etat.compte) return { ok: false, message: COLLABORATOR_MESSAGES.sessionInactive };
    const record = change.type === 'upsert' ? change.record : undefined;
    // A deletion, like a save, replaces only the version it was asked on.
    const base = change.type === 'upsert' ? change.base_version : this.shown_version(change.table, change.id);
    // What it was made from: the version the form was opened on, or the one the deletion was asked on.
    const depuis = change.type === 'upsert' ? change.base_op : this.shown_op(change.table, change.id);
    const m: TeamMutation = {
      op_uuid: record && typeof record.op_uuid === 'string' && record.op_uuid ? record.op_uuid : random_uuid(),
      type: change.type,
      table: change.table,
      ...(change.type === 'upsert' ? { record: change.record } : { id: change.id }),
      ...(base !== null ? { base_version: base } : {}),
      ...(depuis ? { depuis_op: depuis } : {}),
      cree_le: iso_time(this.now()),
    };
    const entree = queue_entry_for(m, this.owner());
    // A new change is what the banner tells of now, not the last return.
    if (this.etat.retour !== null) this.update({ retour: null });
    // Nowhere to keep it: the form stays open with its input.
    if (!enqueue_offline_mutation(entree)) return { ok: false, message: COLLABORATOR_MESSAGES.memoirePleine };
    const avant = this.note_own_save(entree);
    // Awaited from the moment it is queued: a flush already running may answer it before this one starts.
    this.attendus.add(entree.op_uuid);
    const tour = this.tour;
    try {
      if (this.held(entree)) await this.show_latest_in_conflict(change.table, mutation_target(entree).id);
      this.relay();
      const report = await this.flush_offline_queue();
      const r = this.reponses.get(entree.op_uuid);
      const enFile = read_offline_queue().some((e) => e.op_uuid === entree.op_uuid);
      // The session ended (signed out, revoked, expired, withdrawn) before an answer was kept for
      // this change: it stays queued for this account and goes at its next session.
      if (enFile && (r?.revoque || ((!r || r.horsLigne) && (tour !== this.tour || !this.etat.jeton)))) {
        return { ok: true, horsLigne: true, record, message: COLLABORATOR_MESSAGES.sessionTerminee };
      }
      if (!r || r.horsLigne || r.revoque) {
        if (!enFile) return { ok: false, message: COLLABORATOR_MESSAGES.abandonnee };
        if (!r && this.held(entree)) return { ok: true, horsLigne: true, record, message: COLLABORATOR_MESSAGES.enAttenteConflit, conflitOuvert: true };
        const indisponible = r ? r.indisponible === true : report.arret === 'indisponible';
        // The server's own reason (the change limit, a full disk) is told as the server gave it.
        const raison = r ? r.raison : report.raison;
        return { ok: true, horsLigne: true, record, message: indisponible ? raison || COLLABORATOR_MESSAGES.indisponible : COLLABORATOR_MESSAGES.horsLigne };
      }
      if (r.conflit) return { ok: false, conflit: true, message: COLLABORATOR_MESSAGES.conflit };
      // Received, but not a plain success: the owner decides whether the deleted record comes back.
      if (r.ok && r.decision_proprietaire === true) return { ok: true, record, message: (typeof r.message === 'string' && r.message) || COLLABORATOR_MESSAGES.decisionProprietaire };
      if (r.ok) return { ok: true, record: (r.record as Record<string, unknown> | undefined) ?? record };
      // Kept aside by the flush, not lost: the form keeps its input too, to be shortened.
      if (r.lienTropLent && read_kept_aside().some((k) => k.change.op_uuid === entree.op_uuid)) {
        this.undo_own_save(entree, avant);
        return { ok: false, message: kept_aside_message(this.label_of(entree)) };
      }
      this.undo_own_save(entree, avant);
      if (r.versions_en_attente === true && read_kept_aside().some((k) => k.change.op_uuid === entree.op_uuid)) {
        return { ok: false, message: versions_waiting_message(this.label_of(entree), text_of(r.erreur) || COLLABORATOR_MESSAGES.refus) };
      }
      return { ok: false, message: (r.erreur as string | undefined) || COLLABORATOR_MESSAGES.refus };
    } finally {
      this.attendus.delete(entree.op_uuid);
      this.reponses.delete(entree.op_uuid);
    }
  };

  /**
   * The collaborator's choice on a refused change; resolves to the message line. "local" sends
   * exactly what the dialog shows on this device's side (its version, or its deletion) past the
   * version check, based on the version the dialog shows on the other side: when the server holds
   * a newer one by then, it refuses it and the conflict stays open with that version; when this
   * device changed the record again since the dialog was drawn, nothing is sent and the dialog
   * shows that change. Of a record deleted on the owner, it sends the version for the owner's
   * decision. "distant" drops every held change of the record. The queue is written once, before
   * the conflict is forgotten.
   */
  async resolve_wifi_conflict(c: SyncConflict, choice: ConflictChoice): Promise<string> {
    if (!this.etat.jeton || !this.etat.compte) throw new Error(COLLABORATOR_MESSAGES.conflitSansSession);
    const owner = this.owner();
    const tour = this.tour;
    const file = read_offline_queue();
    const retenues = changes_of_record(
      file.filter((e) => belongs_to(e, owner)),
      c.table,
      c.id,
    );
    const reste = file.filter((e) => !retenues.includes(e));
    const supprimee = c.suppression_distante !== undefined;
    const suppressionLocale = c.suppression_locale !== undefined;
    const libelle = conflict_record_label(c);
    if (choice !== 'local') {
      if (!write_offline_queue(reste)) throw new Error(COLLABORATOR_MESSAGES.memoirePleine);
      // Her versions of the record, held here or named by the server as waiting on the owner, are withdrawn.
      const siennes = [
        ...retenues.map((e) => e.op_uuid),
        ...this.attentes.filter((w) => w.table === c.table && w.id === c.id).map((w) => w.op_uuid),
        ...(typeof c.local.op_uuid === 'string' && c.local.op_uuid ? [c.local.op_uuid] : []),
      ];
      const retrait = withdraw_own_versions(read_own_versions(), owner, c.table, c.id, siennes);
      write_own_versions(retrait);
      this.vuApres.set(withdrawal_key(c.table, c.id), this.lectures);
      // Where the owner holds them too: her versions of the record the server may have taken; not
      // the ones dropped here unsent, nor the one this conflict's refusal answered.
      const jamais = new Set([...retenues.map((e) => e.op_uuid), text_of(c.local.op_uuid)]);
      const envoyees = (retrait.find((e) => e.table === c.table && e.id === c.id && belongs_to(e, owner))?.retirees ?? []).filter((op) => !jamais.has(op));
      if (envoyees.length > 0) queue_withdrawal(owner, c.table, c.id, envoyees);
      const { phone_author_namer } = await import('./phone_device_names');
      const auteur = phone_author_namer(this.etat.membres)(text_of(c.distant.modifie_par));
      await this.conflits.remove(c);
      this.relay();
      if (this.my_queue().length > 0 || this.my_withdrawals()) await this.flush_offline_queue();
      else await this.collaborator_pull();
      return wifi_resolution_message(libelle, choice, { envoyee: false, abandonnees: retenues.length, supprimee, suppressionLocale, auteur });
    }
    const montre = conflict_with_local_state(c, retenues);
    if (local_state(montre) !== local_state(c)) {
      // A save or a deletion made here after the dialog was drawn: it is shown before anything goes.
      await this.conflits.append([montre], false);
      return COLLABORATOR_MESSAGES.localePlusRecente;
    }
    // The version sent was made from what its last save was made from.
    const depuis = retenues.at(-1)?.depuis_op;
    const cible = { table: c.table, base_version: conflict_version(c.distant), ...(depuis ? { depuis_op: depuis } : {}), cree_le: iso_time(this.now()) };
    const envoi = queue_entry_for(
      suppressionLocale
        ? { op_uuid: random_uuid(), type: 'delete', id: c.id, ...cible }
        : { op_uuid: random_uuid(), type: 'upsert', record: c.local, ...cible },
      owner,
      true,
    );
    if (!write_offline_queue([...reste, envoi])) throw new Error(COLLABORATOR_MESSAGES.memoirePleine);
    this.note_own_save(envoi);
    // The conflict stays open until the server has answered: a refusal brings it up to date in place.
    this.attendus.add(envoi.op_uuid);
    let r: MutationResult | undefined;
    let report: FlushReport;
    try {
      this.relay();
      report = await this.flush_offline_queue();
      r = this.reponses.get(envoi.op_uuid);
    } finally {
      this.attendus.delete(envoi.op_uuid);
      this.reponses.delete(envoi.op_uuid);
    }
    if (r?.conflit) return COLLABORATOR_MESSAGES.versionPlusRecente;
    // Refused by the owner's rules: nothing was kept there, so the dialog stays with this version and says why.
    if (r && !r.ok && !r.revoque && !r.horsLigne && !r.lienTropLent) {
      return `Conflit non résolu sur « ${libelle} » : le poste patron a refusé votre version. ${text_of(r.erreur) || COLLABORATOR_MESSAGES.refus}`;
    }
    if (tour === this.tour) await this.conflits.remove(c);
    else {
      // The session ended before the answer: the choice waits in the queue for its account, whose
      // stored conflict it settles.
      await collaborator_conflict_store(() => owner).remove(c);
      this.conflits.forget(c);
    }
    if (this.etat.jeton) this.relay();
    // Too large for the link: it waits aside, where the banner offers to send it again.
    if (r?.lienTropLent && read_kept_aside().some((k) => k.change.op_uuid === envoi.op_uuid)) return kept_aside_message(libelle);
    const envoyee = !read_offline_queue().some((e) => e.op_uuid === envoi.op_uuid);
    const raison = r ? r.raison : report.raison;
    // Waiting because the server said why: its words, not the owner's absence.
    if (!envoyee && raison) return `Conflit résolu sur « ${libelle} ». ${raison}`;
    return wifi_resolution_message(libelle, choice, {
      envoyee,
      abandonnees: retenues.length,
      decision: r?.ok === true && r.decision_proprietaire === true,
      suppressionLocale,
    });
  }
}
