// The owner's side of synchronisation: pull the collaborators' changes from the team server, apply
// them through the record store, take back the accounts and invitations the server changed, and
// push a fresh snapshot.
//
// Exported for the root and the team screen:
// - OwnerSync: one per page; owner_pull_and_push() runs one synchronisation (never two at once,
//   resolves to true when it ran to the end); snapshot(shown) gives the current snapshot text.
// - merge_pulled_accounts(local, pulled), merge_pulled_invitations(local, pulled): the merge rules.
// - owner_conflict_for(table, stored, pulled, marker, pulled_upsert) and
//   owner_deletion_conflict_for(table, stored, base, pulled): the rules that turn a pulled edit or
//   deletion into a conflict, or into a version joining the record's open conflict (the version a
//   pulled deletion names is read by pulled_base_version, snapshot.ts).
// - PENDING_PULL_META_KEY: where pulled accounts and invitations wait until they are applied (the
//   pulled changes wait in the `reception_equipe` table, one row each).
// - RECEIVED_OPERATIONS_KEPT: how many taken-in operations the owner's device remembers.
// - refused_change_message(member, table, record, problem): how a refused change is reported.
import { has_native_layer } from '../bridge/platform';
import { confirm_team_mutations, pull_team_mutations, push_team_snapshot, type TeamServerStatus } from '../bridge/team';
import { MODULE_TABLES } from '../catalogue/catalogue';
import { module_record_problem, record_problem_text } from '../modules/record_rules';
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import { record_weight } from '../storage/conflict_records';
import { TEAM_PENDING_META_KEY, type FoyoraDatabase, type ModuleRecord, type PendingChangeRow } from '../storage/db';
import { is_plain_object, type RecordProblem } from '../storage/record_check';
import { delete_records, upsert_record } from '../storage/records';
import { read_tombstones, type Tombstone } from '../storage/tombstones';
import {
  join_conflict,
  keep_owner_conflicts,
  OwnerConflictRows,
  OWNER_CONFLICT_TABLES,
  owner_conflict_keys,
  same_record,
  stored_owner_conflict,
  whole_conflicts,
  write_owner_conflicts,
} from './conflict_store';
import { ConflictList, conflict_version, record_label, type ConflictVersion, type SyncConflict } from './conflicts';
import { DEFAULT_COLLABORATOR_USER, member_namer, type MemberNamer } from './member_names';
import { INVITATIONS_META_KEY, type Invitation } from './invitations';
import { SnapshotBuilder, pulled_base_version, type ShownTeamData } from './snapshot';
import { apply_withdrawals, conflicts_after_withdrawals, withdrawal_of, type Withdrawal } from './withdrawn_versions';

export const PENDING_PULL_META_KEY = TEAM_PENDING_META_KEY;
/** How many pulled changes one transaction applies. */
const APPLY_BATCH = 100;
/** About the characters of members' records past which a transaction takes no more changes. */
const APPLY_BATCH_CHARS = 1_000_000;
/** Slices pulled in one run at most; a longer queue goes on at the next run. */
const MAX_SLICES_PER_RUN = 64;
/**
 * The server hands a change over again until the owner confirms it. It remembers each member's
 * newest 10,000 operations and refuses another change under one of them, so that every operation
 * skipped here as known is one the server never served: this memory must stay within it.
 */
export const RECEIVED_OPERATIONS_KEPT = 10_000;

/** What one batch has read and found so far, so that each is read and written once per batch. */
interface BatchState {
  /** The deletion markers as they stand; null once the batch has changed them. */
  marqueurs: Tombstone[] | null;
  /** The conflicts the batch found, as they stand with the stored ones they join. */
  ouverts: Map<string, SyncConflict>;
  /** The same, as found: each record's row is written once at the end of the batch. */
  trouves: SyncConflict[];
  /** Members' withdrawals of their versions, taken out of the conflicts at the end of the batch. */
  retraits: Withdrawal[];
  /** The conflict rows the batch read. */
  lues: OwnerConflictRows;
}

/** A pulled change's operation identifier, when it has one. */
function op_of(m: unknown): string | null {
  const op = as_object(m)?.op_uuid;
  return typeof op === 'string' && op !== '' ? op : null;
}

/** The accounts and invitations the server handed over and this device has not applied yet. */
interface PendingPull {
  comptes_maj: unknown[] | null;
  invitations_maj: unknown[] | null;
}

const as_object = (v: unknown): Record<string, unknown> | null => (is_plain_object(v) ? v : null);

const ACCOUNT_KEYS_FROM_SERVER = ['sel_hex', 'pin_hash_hex', 'mot_de_passe_hash_hex', 'premier_acces', 'reconnect_secret'] as const;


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

/** What is known of a pulled change besides its record. */
export interface PulledUpsert {
  /** The member's version, as a conflict keeps it. */
  version: ConflictVersion;
  /** The record's conflict still open here, if any. */
  ouvert?: SyncConflict;
  /** The server did not serve the change: the record was deleted, the owner decides. */
  decision_proprietaire?: boolean;
}

/**
 * A pulled upsert must not silently overwrite a newer edit made here: a record stored at a version
 * at least as high by another operation becomes a conflict. So does any edit of a record deleted
 * here, whatever the times: the server dates the change when it receives it, so a stale offline
 * edit would look newer than the deletion it never saw; and so does any edit the server held back
 * for the owner's decision. While the record's conflict is open, every pulled edit joins it: none
 * is applied behind the owner's open choice. The conflict returned holds the member's version
 * only; keeping it joins it to the open one (join_conflict).
 */
export function owner_conflict_for(
  table: string,
  stocke: ModuleRecord | undefined,
  recu: Record<string, unknown>,
  marqueur: Tombstone | undefined,
  tire: PulledUpsert = { version: { auteur: '', record: recu, recu_le: '' } },
): SyncConflict | null {
  const id = String(recu.id);
  if (stocke && stocke.op_uuid === recu.op_uuid) return null;
  const { version, ouvert } = tire;
  const de = { versions: [version], distant: recu, ...(version.auteur ? { auteur: version.auteur } : {}) };
  if (stocke) {
    if (ouvert || tire.decision_proprietaire || conflict_version(stocke) >= conflict_version(recu)) return { id, table, local: stocke, source: 'wifi', ...de };
    return null;
  }
  const suppression = marqueur ?? ouvert?.suppression_locale;
  if (suppression) return { id, table, local: { id }, source: 'wifi', suppression_locale: suppression, ...de };
  if (ouvert) return { id, table, local: { id }, source: 'wifi', ...de };
  return null;
}

/**
 * A member's deletion removes only the version it was made from (`base`, the version the server
 * removed), as an edit replaces only a version it has seen: a record stored here at a later version
 * (edited here since, however long the deletion waited) becomes a conflict for the owner's choice,
 * and so does a record whose conflict is open, since nothing is applied behind that choice. A
 * deletion that names no version (handed over before the server named it) cannot show that no
 * edit made here is newer: the owner decides, rather than lose one with no word.
 */
export function owner_deletion_conflict_for(table: string, stocke: ModuleRecord, base: number | null, tire: PulledUpsert): SyncConflict | null {
  const { version, ouvert } = tire;
  if (!ouvert && base !== null && conflict_version(stocke) <= base) return null;
  return { id: String(stocke.id), table, local: stocke, source: 'wifi', versions: [version], distant: version.record, ...(version.auteur ? { auteur: version.auteur } : {}) };
}

/** What a pulled change says it was made from: the operation and the version, when named. */
function made_from(m: Record<string, unknown>, avec_base = true): Pick<ConflictVersion, 'depuis' | 'base'> {
  // A deletion's version holds its base as the record's own version.
  const base = avec_base ? pulled_base_version(m.base_version) : null;
  return { ...(typeof m.depuis_op === 'string' && m.depuis_op !== '' ? { depuis: m.depuis_op } : {}), ...(base !== null ? { base } : {}) };
}

/** How the owner's message line reports a member's change that the record rules refused. */
export function refused_change_message(membre: string, table: string, record: unknown, probleme: RecordProblem): string {
  const o = as_object(record);
  const id = o?.id;
  const fiche = typeof id === 'string' && id !== '' ? ` sur « ${record_label(table, id, [o!])} »` : '';
  return `Modification de « ${membre} » refusée${fiche} — ${record_problem_text(table, probleme)}`;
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
  /** Tells the server which pulled changes this device now holds. */
  confirm?: (op_uuids: readonly string[]) => Promise<unknown>;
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
      comptes_maj: Array.isArray(v?.comptes_maj) ? v!.comptes_maj : null,
      invitations_maj: Array.isArray(v?.invitations_maj) ? v!.invitations_maj : null,
    };
  }

  private write_pending(p: PendingPull): Promise<unknown> {
    const vide = p.comptes_maj === null && p.invitations_maj === null;
    return vide ? this.deps.db.meta.delete(PENDING_PULL_META_KEY) : this.deps.db.meta.put({ cle: PENDING_PULL_META_KEY, valeur: p });
  }

  /**
   * Adds a pull to what is still waiting, before anything of it is applied. A change already
   * waiting or already taken in (the server hands a change over again until it hears it is
   * stored) is not kept twice. Resolves to the operations of the pull this device now holds.
   */
  private async keep_pull(tire: Record<string, unknown>): Promise<string[]> {
    const { db } = this.deps;
    const recues = Array.isArray(tire.mutations) ? tire.mutations : [];
    const comptes = Array.isArray(tire.comptes_maj) && tire.comptes_maj.length > 0 ? tire.comptes_maj : null;
    const invitations = Array.isArray(tire.invitations_maj) ? tire.invitations_maj : null;
    if (recues.length === 0 && comptes === null && invitations === null) return [];
    const ops = [...new Set(recues.map(op_of).filter((op): op is string => op !== null))];
    await db.transaction('rw', [db.meta, db.reception_equipe, db.operations_recues], async () => {
      const connues = new Set((await db.reception_equipe.where('op_uuid').anyOf(ops).keys()).map(String));
      for (const [i, pris] of (await db.operations_recues.bulkGet(ops)).entries()) if (pris) connues.add(ops[i]);
      const nouvelles = recues.filter((m) => {
        const op = op_of(m);
        if (op === null) return true;
        if (connues.has(op)) return false;
        connues.add(op);
        return true;
      });
      // One at a time: a member's version can weigh a megabyte, and each is copied into the
      // database in the step that asks for it, the page drawing between two.
      for (const mutation of nouvelles) await db.reception_equipe.add({ op_uuid: op_of(mutation) ?? '', mutation });
      if (comptes === null && invitations === null) return;
      const p = await this.read_pending();
      await this.write_pending({ comptes_maj: comptes ?? p.comptes_maj, invitations_maj: invitations ?? p.invitations_maj });
    });
    return ops;
  }

  /**
   * A member's deletion an earlier version of this application stored without the version it
   * removed takes the one the server's awaited marker remembers (a pull's `suppressions_attendues`),
   * so that it is applied over that version only, and offered by name over a newer one. One the
   * server names nothing for stays without: the owner then decides.
   */
  private async learn_deletion_bases(attendues: unknown): Promise<void> {
    if (!Array.isArray(attendues) || attendues.length === 0) return;
    const bases = new Map<string, number>();
    for (const a of attendues) {
      const op = op_of(a);
      const base = pulled_base_version(as_object(a)?.base_version);
      if (op !== null && base !== null) bases.set(op, base);
    }
    if (bases.size === 0) return;
    const { db } = this.deps;
    await db.transaction('rw', db.reception_equipe, async () => {
      const lignes = await db.reception_equipe.where('op_uuid').anyOf([...bases.keys()]).toArray();
      const nommees = lignes.flatMap((l) => {
        const m = as_object(l.mutation);
        return m?.type === 'delete' && pulled_base_version(m.base_version) === null ? [{ ...l, mutation: { ...m, base_version: bases.get(l.op_uuid) } }] : [];
      });
      if (nommees.length > 0) await db.reception_equipe.bulkPut(nommees);
    });
  }

  /**
   * Notes operations as taken in, in the caller's transaction with what they changed, and forgets
   * the oldest beyond RECEIVED_OPERATIONS_KEPT.
   */
  private async note_taken_in(ops: readonly string[]): Promise<void> {
    if (ops.length === 0) return;
    const table = this.deps.db.operations_recues;
    const rang = ((await table.orderBy('rang').last())?.rang ?? 0) + 1;
    await table.bulkPut(ops.map((op_uuid, i) => ({ op_uuid, rang: rang + i })));
    const trop = (await table.count()) - RECEIVED_OPERATIONS_KEPT;
    if (trop > 0) await table.bulkDelete(await table.orderBy('rang').limit(trop).primaryKeys());
  }

  /**
   * Applies the waiting changes in order, a batch at a time: a batch is applied, noted as taken in
   * and leaves the waiting list in one transaction, so a change is applied exactly once whatever
   * stops the run, and an operation taken in before (its record overwritten since) is skipped.
   * A member's deletion of a record this device does not hold changes nothing: it leaves no marker
   * and no journal entry, so that deletions of made-up identifiers cannot bury the markers of
   * real ones. One of a record edited here since the version it removed asks the owner.
   */
  private async apply_pending_mutations(): Promise<number> {
    const { db } = this.deps;
    if ((await db.reception_equipe.count()) === 0) return 0;
    const nommer = member_namer(await db.comptes.toArray());
    const stores = MODULE_TABLES.map((t) => db.module_table(t));
    let appliquees = 0;
    for (;;) {
      const lot = await db.transaction('rw', [...stores, db.journal, db.meta, ...OWNER_CONFLICT_TABLES(db), db.operations_recues, db.reception_equipe], async () => {
        const lignes = await this.next_batch();
        const mutations = lignes.map((l) => l.mutation);
        const issue = { taille: mutations.length, appliquees: 0, conflits: [] as SyncConflict[], refus: [] as string[] };
        const etat: BatchState = { marqueurs: null, ouverts: new Map(), trouves: [], retraits: [], lues: new OwnerConflictRows(db) };
        const ops = [...new Set(mutations.map(op_of).filter((op): op is string => op !== null))];
        const prises = new Set<string>();
        for (const [i, pris] of (await db.operations_recues.bulkGet(ops)).entries()) if (pris) prises.add(ops[i]);
        const nouvelles: string[] = [];
        for (const brut of mutations) {
          const op = op_of(brut);
          if (op !== null) {
            if (prises.has(op)) continue;
            prises.add(op);
            nouvelles.push(op);
          }
          const r = await this.apply_pulled_change(as_object(brut) ?? {}, nommer, etat);
          if (r.refus) issue.refus.push(r.refus);
          if (r.applique) issue.appliquees += 1;
        }
        // The conflicts are kept with the data, in the transaction the changes leave the batch in.
        const gardes = await apply_withdrawals(db, etat.retraits, etat.trouves);
        // A row a withdrawal rewrote is read again, not taken from what the batch read before.
        for (const w of etat.retraits) etat.lues.forget(w.table, w.id);
        issue.conflits = await keep_owner_conflicts(db, gardes, etat.lues);
        const retires = await conflicts_after_withdrawals(db, etat.retraits);
        await this.note_taken_in(nouvelles);
        await db.reception_equipe.bulkDelete(lignes.map((l) => l.rang!));
        return { ...issue, retires };
      });
      // A withdrawn record's conflict replaces the one shown: joining it would bring her versions back.
      // The versions stored before stand in the rows: the page takes them from what it shows.
      const adoptes = await whole_conflicts(db, lot.conflits.filter((c) => !lot.retires.some((r) => same_record(r, c))), this.deps.conflits.items);
      if (adoptes.length > 0) this.deps.conflits.adopt(adoptes);
      for (const r of lot.retires) {
        if (r.conflit) this.deps.conflits.revise(r.conflit);
        else this.deps.conflits.forget({ ...r, local: {}, distant: {}, source: 'wifi' });
      }
      for (const message of lot.refus) this.deps.on_refused?.(message);
      appliquees += lot.appliquees;
      if (lot.taille === 0 || (await db.reception_equipe.count()) === 0) return appliquees;
    }
  }

  /**
   * The oldest waiting changes, inside the batch's transaction: APPLY_BATCH at most, and no more
   * once they weigh APPLY_BATCH_CHARS, each read by itself, so that megabytes of members' versions
   * are never taken in or written back in one step of the page.
   */
  private async next_batch(): Promise<PendingChangeRow[]> {
    const { db } = this.deps;
    const rangs = await db.reception_equipe.orderBy('rang').limit(APPLY_BATCH).primaryKeys();
    const lignes: PendingChangeRow[] = [];
    let poids = 0;
    for (const rang of rangs) {
      const ligne = await db.reception_equipe.get(rang);
      if (!ligne) continue;
      lignes.push(ligne);
      const record = as_object(as_object(ligne.mutation)?.record);
      poids += record ? record_weight(record) : 0;
      if (poids >= APPLY_BATCH_CHARS) break;
    }
    return lignes;
  }

  /** One pulled change, inside the batch's transaction. */
  private async apply_pulled_change(m: Record<string, unknown>, nommer: MemberNamer, etat: BatchState): Promise<{ applique?: boolean; refus?: string }> {
    const { db } = this.deps;
    // Accounts, settings and the journal are never changed from outside.
    if (typeof m.table !== 'string' || !MODULE_TABLES.includes(m.table)) return {};
    const table = m.table;
    const auteur = typeof m.utilisateur === 'string' && m.utilisateur ? m.utilisateur : '';
    const utilisateur = auteur || DEFAULT_COLLABORATOR_USER;
    const store = db.module_table(table);
    const retrait = withdrawal_of(m);
    if (retrait) {
      etat.retraits.push(retrait);
      return {};
    }
    if (m.type === 'delete') {
      if (typeof m.id !== 'string' || m.id === '') return {};
      const id = m.id;
      const stocke = await store.get(id);
      if (stocke === undefined) return {};
      const cle = `${table}|${id}`;
      const ouvert = etat.ouverts.get(cle) ?? (await etat.lues.conflict(table, id));
      const base = pulled_base_version(m.base_version);
      const record = { id, op_uuid: op_of(m) ?? '', ...(base !== null ? { version_enregistrement: base } : {}) };
      const version: ConflictVersion = { auteur, ...(auteur ? { nom: nommer(auteur) } : {}), record, recu_le: iso_time(db.clock()), suppression: true, ...made_from(m, false) };
      const trouve = owner_deletion_conflict_for(table, stocke, base, { version, ouvert });
      if (trouve) {
        etat.ouverts.set(cle, ouvert ? join_conflict(ouvert, trouve) : trouve);
        etat.trouves.push(trouve);
        return {};
      }
      await delete_records(db, table, [id], utilisateur);
      etat.marqueurs = null;
      return { applique: true };
    }
    if (m.type !== 'upsert') return {};
    const probleme = module_record_problem(table, m.record);
    if (probleme) return { refus: refused_change_message(nommer(utilisateur), table, m.record, probleme) };
    const record = as_object(m.record);
    if (!record || record.id === undefined || record.id === null || record.id === '') return {};
    const id = String(record.id);
    const stocke = await store.get(id);
    etat.marqueurs ??= await read_tombstones(db);
    const marqueur = etat.marqueurs.find((t) => t.table === table && t.id === id);
    const cle = `${table}|${id}`;
    const ouvert = etat.ouverts.get(cle) ?? (await etat.lues.conflict(table, id));
    const version: ConflictVersion = { auteur, ...(auteur ? { nom: nommer(auteur) } : {}), record, recu_le: iso_time(db.clock()), ...made_from(m) };
    const trouve = owner_conflict_for(table, stocke, record, marqueur, { version, ouvert, decision_proprietaire: m.decision_proprietaire === true });
    if (trouve) {
      etat.ouverts.set(cle, ouvert ? join_conflict(ouvert, trouve) : trouve);
      etat.trouves.push(trouve);
      return {};
    }
    // A member's change never makes an example, which "Effacer les exemples" would delete.
    await upsert_record(db, table, { ...record, est_exemple: false }, utilisateur, false);
    etat.marqueurs = null;
    return { applique: true };
  }

  /**
   * Brings the owner's side of each open conflict up to what the database holds now (an edit or a
   * deletion made here while the conflict was open), so that the dialog shows what "keep local"
   * keeps.
   */
  private async refresh_open_conflicts(): Promise<void> {
    const { db } = this.deps;
    // Only the conflicts whose record moved on here are read whole: the rest cost a key each.
    const depasses = async () => {
      const cles = (await owner_conflict_keys(db)).filter((k) => MODULE_TABLES.includes(k.table));
      const ops = new Map<string, string>();
      for (const t of MODULE_TABLES) {
        const ids = cles.filter((k) => k.table === t).map((k) => k.id);
        for (const [i, r] of (await db.module_table(t).bulkGet(ids)).entries()) ops.set(`${t}|${ids[i]}`, r?.op_uuid ?? '');
      }
      return cles.filter((k) => ops.get(`${k.table}|${k.id}`) !== k.local_op);
    };
    if ((await depasses()).length === 0) return;
    const tables = MODULE_TABLES.map((t) => db.module_table(t));
    const revus = await db.transaction('rw', [...tables, db.meta, ...OWNER_CONFLICT_TABLES(db)], async () => {
      const changes: { conflit: SyncConflict; rang: number }[] = [];
      const marqueurs = await read_tombstones(db);
      for (const k of await depasses()) {
        const ligne = await db.conflits_proprietaire.get([k.table, k.id]);
        const c = await stored_owner_conflict(db, k.table, k.id);
        if (!c || !ligne) continue;
        const actuel = await db.module_table(c.table).get(c.id);
        const suppression = actuel ? undefined : marqueurs.find((t) => same_record(t, c));
        const { suppression_locale: _avant, ...reste } = c;
        changes.push({ rang: ligne.rang, conflit: { ...reste, local: actuel ?? { id: c.id }, ...(suppression ? { suppression_locale: suppression } : {}) } });
      }
      // Each record's row is written again in its place, with the owner's side as it is now.
      await write_owner_conflicts(db, changes);
      return changes.map((x) => x.conflit);
    });
    this.deps.conflits.adopt(await whole_conflicts(db, revus, this.deps.conflits.items), false);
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
      await this.write_pending({ comptes_maj: null, invitations_maj: null });
    });
    if (comptes) this.deps.on_accounts(comptes);
    if (invitations) this.deps.on_invitations(invitations);
  }

  async owner_pull_and_push(): Promise<boolean> {
    const native = this.deps.has_native ?? has_native_layer;
    if (this.enCours || !this.deps.status().actif || !native()) return false;
    this.enCours = true;
    try {
      let tire: Record<string, unknown> = {};
      // The server hands its queue over a slice at a time: each slice is kept and confirmed before
      // the next is asked for, the page drawing in between, and what they hold is applied once.
      for (let tranche = 0; ; tranche += 1) {
        if (tranche > 0) await new Promise((fin) => setTimeout(fin, 0));
        tire = as_object(await (this.deps.pull ?? pull_team_mutations)()) ?? {};
        this.builder.note_confirmations(tire.revision_confirmation);
        const tenues = await this.keep_pull(tire);
        // Only now may the server forget them. A lost answer costs nothing: what it hands over
        // again is recognised by its operation.
        let confirme = false;
        if (tenues.length > 0) {
          const confirmation = await (this.deps.confirm ?? confirm_team_mutations)(tenues).catch(() => undefined);
          this.builder.note_confirmations(as_object(confirmation)?.revision_confirmation);
          confirme = as_object(confirmation)?.ok === true;
        }
        // An unconfirmed slice would come back the same: the next run asks again.
        if (tire.encore !== true || !confirme || tranche + 1 >= MAX_SLICES_PER_RUN) break;
      }
      await this.learn_deletion_bases(tire.suppressions_attendues);
      await this.deps.after_pull?.();
      const appliquees = await this.apply_pending_mutations();
      await this.refresh_open_conflicts();
      await this.apply_pending_accounts_and_invitations();
      if (appliquees > 0) this.deps.on_records_changed();
      const patch: Partial<Pick<TeamServerStatus, 'sessions' | 'demandes' | 'revision' | 'codes_epuises'>> = {};
      if (Array.isArray(tire.sessions)) patch.sessions = tire.sessions;
      if (Array.isArray(tire.demandes)) patch.demandes = tire.demandes;
      if (Array.isArray(tire.codes_epuises)) patch.codes_epuises = tire.codes_epuises;
      if (typeof tire.revision === 'number') patch.revision = tire.revision;
      this.deps.on_status(patch);
      let texte = await this.builder.build(this.deps.shown(), true);
      // Nothing changed on either side since the last acknowledged push: the server already
      // holds this text, so a few megabytes need not travel again every two seconds.
      const envoi = this.dernierEnvoi;
      if (envoi && envoi.texte === texte && envoi.revision === tire.revision) return true;
      this.dernierEnvoi = null;
      const push = this.deps.push ?? push_team_snapshot;
      let reponse = as_object(await push(texte));
      // The server lacks versions the text named alone (it started again): they go whole at once.
      if (this.builder.note_held(texte, reponse)) {
        texte = await this.builder.build(this.deps.shown(), true);
        reponse = as_object(await push(texte));
        this.builder.note_held(texte, reponse);
      }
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
