// The owner's team snapshot: the data the team server serves to collaborators, as compact JSON.
//
// Exported: build_team_snapshot(db, shown, applied_through) builds it fresh; SnapshotBuilder keeps
// the last text and builds again only when the database was written, the shown settings or
// invitations changed or the server's confirmations moved (the result is the same text a fresh
// build gives).
//
// `confirmations_appliquees`: the server's revision of its last confirmation, learned before the
// build, when no pulled change waits to be applied: this data then holds every change the owner
// had confirmed by that revision (it confirms only what it stored, and applying empties what it
// stored), and the server stops keeping versions and deletions this data answers.
//
// `conflits_membres`: every member's version or deletion held in an open conflict here
// (members_held_in_conflicts), which the server serves to its author so that her phone says it
// waits on the owner. The synchronisation run names each version by its operation alone: the
// server keeps the record it accepted, and says which it lacks (it started again), which the run
// then sends whole (SnapshotBuilder.note_held); a server that does not say is sent every record.
// A member's version never changes once sent, and large ones must not travel back and forth.
//
// `versions_tenues`: every member's version those conflicts hold, those of records deleted here
// included, named without its record (held_version_names); the server bounds each member's
// unanswered versions of a record by them. Always sent, so the server knows this page names them.
//
// `suppressions_retenues`: the members' deletions stored here unapplied without the version each
// removed; the server keeps their awaited markers and names those versions in its pulls.
import { MODULES } from '../catalogue/catalogue';
import { APP_CONFIG } from '../storage/app_config';
import type { FoyoraDatabase, ModuleRecord, PendingChangeRow } from '../storage/db';
import { pictures_within_bounds } from '../storage/pictures';
import { STRUCTURE_SETTINGS_KEY, structure_with_defaults, type StructureSettings } from '../storage/settings';
import { TOMBSTONES_META_KEY } from '../storage/tombstones';
import { stored_owner_conflict, whole_records } from './conflict_store';
import { version_op, type SyncConflict } from './conflicts';
import { held_version_names } from './held_version_names';
import { INVITATIONS_META_KEY, with_expiry_ms } from './invitations';

/** One member's version or deletion the owner holds in an open conflict, as the server serves it to her. */
export interface HeldMemberChange {
  auteur: string;
  table: string;
  id: string;
  op_uuid: string;
  record?: Record<string, unknown>;
  suppression?: true;
  base_version?: number;
}

/**
 * The members' versions and deletions the open conflicts hold, each by its author and operation;
 * with `portee`, a version's record only where it says so (the others are named alone).
 */
export function members_held_in_conflicts(conflits: readonly SyncConflict[], portee: (op_uuid: string) => boolean = () => true): HeldMemberChange[] {
  const out: HeldMemberChange[] = [];
  for (const c of conflits) {
    // A record deleted here is served to no member while the owner decides, so no phone shows a
    // version of it: naming them would only weigh down every snapshot (a flood of stale edits).
    if (c.source !== 'wifi' || c.formulaire || c.suppression_locale || !Array.isArray(c.versions)) continue;
    for (const v of c.versions) {
      const op_uuid = version_op(v);
      if (!v.auteur || !op_uuid) continue;
      const base = v.suppression ? v.record.version_enregistrement : v.base;
      out.push({
        auteur: v.auteur,
        table: c.table,
        id: c.id,
        op_uuid,
        ...(v.suppression ? { suppression: true as const } : !portee(op_uuid) ? {} : { record: { ...v.record, id: c.id } }),
        ...(typeof base === 'number' && Number.isSafeInteger(base) ? { base_version: base } : {}),
      });
    }
  }
  return out;
}

/** The version a pulled deletion was made from, as the server names it; null when it names none. */
export function pulled_base_version(v: unknown): number | null {
  return typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null;
}

/**
 * The members' deletions this device holds unapplied without the version each removed (an earlier
 * version of the application stored them so): the server keeps their awaited markers for them.
 */
export function unbased_deletions(lignes: readonly PendingChangeRow[]): string[] {
  return lignes.flatMap((l) => {
    const m = l.mutation as Record<string, unknown> | null;
    return m !== null && typeof m === 'object' && m.type === 'delete' && l.op_uuid !== '' && pulled_base_version(m.base_version) === null ? [l.op_uuid] : [];
  });
}

/** What the root shows, used when the database holds no settings or no invitation list. */
export interface ShownTeamData {
  structure: StructureSettings;
  invitations: readonly unknown[];
}

const not_training = (r: ModuleRecord) => !(r && r.est_formation === true);

/**
 * The open conflicts in their order, as stored (members' large versions stand in), one row per
 * read: only the records the snapshot carries are read whole (carried_whole).
 */
async function read_conflicts_by_row(db: FoyoraDatabase, gardees?: KeptConflicts): Promise<SyncConflict[]> {
  const cles = (await db.conflits_proprietaire.orderBy('rang').primaryKeys()) as unknown as [string, string][];
  const out: SyncConflict[] = [];
  const vues = new Map<string, { ecritures: string; conflit: SyncConflict | undefined }>();
  for (const [table, id] of cles) {
    const cle = `${table}|${id}`;
    // Noted before the row is read: a write under way meanwhile moves it again once done.
    const ecritures = `${db.conflict_rows_cleared}:${db.conflict_row_writes.get(cle) ?? 0}`;
    const gardee = gardees?.get(cle);
    const c = gardee && gardee.ecritures === ecritures ? gardee.conflit : await stored_owner_conflict(db, table, id);
    vues.set(cle, { ecritures, conflit: c });
    if (c) out.push(c);
  }
  if (gardees) {
    gardees.clear();
    for (const [cle, v] of vues) gardees.set(cle, v);
  }
  return out;
}

/** The conflict rows a builder read last, with the count of writes each had then. */
type KeptConflicts = Map<string, { ecritures: string; conflit: SyncConflict | undefined }>;

/** The held versions with the records they carry read from the rows they wait in. */
async function carried_whole(db: FoyoraDatabase, tenues: HeldMemberChange[]): Promise<HeldMemberChange[]> {
  const portees = tenues.filter((t) => t.record);
  if (portees.length === 0) return tenues;
  const records = await whole_records(db, portees.map((t) => t.record!));
  const par = new Map(portees.map((t, i) => [t, { ...records[i], id: t.id }]));
  return tenues.map((t) => (par.has(t) ? { ...t, record: par.get(t) } : t));
}

/** The held versions whose records the snapshot carries (`portees`) and those it names alone (`nommees`), by operation. */
export function held_versions_sent(tenues: readonly HeldMemberChange[]): { portees: string[]; nommees: string[] } {
  const versions = tenues.filter((t) => !t.suppression);
  return { portees: versions.flatMap((t) => (t.record ? [t.op_uuid] : [])), nommees: versions.flatMap((t) => (t.record ? [] : [t.op_uuid])) };
}

export async function build_team_snapshot(db: FoyoraDatabase, shown: ShownTeamData, applied_through: number | null = null): Promise<string> {
  return (await build_snapshot_naming(db, shown, applied_through, () => true)).texte;
}

/** The snapshot's text, with the held versions it carries and names. */
async function build_snapshot_naming(
  db: FoyoraDatabase,
  shown: ShownTeamData,
  applied_through: number | null,
  portee: (op_uuid: string) => boolean,
  gardees?: KeptConflicts,
): Promise<{ texte: string; portees: string[]; nommees: string[] }> {
  const stores = MODULES.map((m) => db.module_table(m.table));
  return db.transaction('r', [db.comptes, db.meta, db.parametres, db.reception_equipe, db.conflits_proprietaire, db.versions_a_part, ...stores], async () => {
    const en_attente = await db.reception_equipe.count();
    const tout_applique = applied_through !== null && en_attente === 0;
    const retenues = en_attente > 0 ? unbased_deletions(await db.reception_equipe.toArray()) : [];
    const reglages = await db.parametres.get(STRUCTURE_SETTINGS_KEY);
    const comptes = await db.comptes.toArray();
    const invitations = (await db.meta.get(INVITATIONS_META_KEY))?.valeur;
    const tables: Record<string, ModuleRecord[]> = {};
    for (const [i, m] of MODULES.entries()) tables[m.table] = (await stores[i].toArray()).filter(not_training);
    const marqueurs = (await db.meta.get(TOMBSTONES_META_KEY))?.valeur;
    const conflits = await read_conflicts_by_row(db, gardees);
    const tenues = await carried_whole(db, members_held_in_conflicts(conflits, portee));
    // The owner's account stands for this database: collaborators know the owner by it.
    const proprietaire = comptes.filter((c) => c.role === 'proprietaire').sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))[0];
    const liste = Array.isArray(invitations) ? invitations : shown.invitations;
    const texte = JSON.stringify({
      app_nom: APP_CONFIG.nom,
      app_version: APP_CONFIG.version,
      identifiant_paquet: APP_CONFIG.identifiantPaquet,
      // Members get the pictures within bounds only: the snapshot is read again and again over Wi-Fi.
      structure: pictures_within_bounds(reglages?.valeur ? structure_with_defaults(reglages.valeur) : shown.structure),
      comptes,
      invitations: liste.map((inv) => (inv && typeof inv === 'object' ? with_expiry_ms(inv as Record<string, unknown>) : inv)),
      tables,
      tombstones: Array.isArray(marqueurs) ? marqueurs : [],
      identifiant_maitre: proprietaire?.id ?? '',
      ...(tenues.length > 0 ? { conflits_membres: tenues } : {}),
      versions_tenues: held_version_names(conflits),
      ...(tout_applique ? { confirmations_appliquees: applied_through } : {}),
      ...(retenues.length > 0 ? { suppressions_retenues: retenues } : {}),
    });
    return { texte, ...held_versions_sent(tenues) };
  });
}

/** Keeps the last snapshot text while nothing it holds has changed. */
export class SnapshotBuilder {
  private texte: string | null = null;
  private generation = -1;
  private shownKey = '';
  /** The held versions the last text carries, and those it names alone. */
  private envoyees: { portees: string[]; nommees: string[] } = { portees: [], nommees: [] };
  /** The server's revision of its last confirmation, as its latest answer gave it. */
  private confirmations: number | null = null;
  /** The held versions the server said it lacks, by operation: the next text carries them. */
  private manquantes = new Set<string>();
  /** The server does not name what it lacks (an earlier build): every record is carried. */
  private toutPorter = false;
  /** Moves whenever what is carried changes, so that the text is built again. */
  private porteesRang = 0;
  /** The conflict rows read for the last text: one no write touched since is not read again. */
  private readonly conflitsLus: KeptConflicts = new Map();

  constructor(private readonly db: FoyoraDatabase) {}

  /** Takes `revision_confirmation` from a pull or confirmation answer of the server. */
  note_confirmations(revision: unknown): void {
    if (typeof revision === 'number' && Number.isSafeInteger(revision) && revision >= 0) this.confirmations = revision;
  }

  /**
   * The snapshot text. With `nommer`, the held versions are named by their operation alone but for
   * those the server lacks; without, every record is carried (a push whose answer is not read).
   */
  async build(shown: ShownTeamData, nommer = false): Promise<string> {
    const shownKey = JSON.stringify([shown.structure, shown.invitations, this.confirmations, nommer ? this.porteesRang : -1]);
    const confirmations = this.confirmations;
    const avant = this.db.write_generation;
    if (this.texte !== null && avant === this.generation && shownKey === this.shownKey) return this.texte;
    const manquantes = new Set(this.manquantes);
    const tout = !nommer || this.toutPorter;
    const { texte, ...envoyees } = await build_snapshot_naming(this.db, shown, confirmations, (op) => tout || manquantes.has(op), this.conflitsLus);
    // A write during the build leaves the generation moved: the next run builds again.
    this.texte = texte;
    this.envoyees = envoyees;
    this.generation = avant;
    this.shownKey = shownKey;
    return texte;
  }

  /**
   * Takes the server's answer to a push of `texte`: it names the versions it lacks
   * (`conflits_membres_manquants`), or, an earlier build, nothing. Returns true when the text
   * named versions the server lacks: the next text, built at once, carries them.
   */
  note_held(texte: string, reponse: unknown): boolean {
    const r = reponse !== null && typeof reponse === 'object' ? (reponse as Record<string, unknown>) : null;
    if (texte !== this.texte || r?.ok !== true) return false;
    const { nommees } = this.envoyees;
    const manquants = r.conflits_membres_manquants;
    if (!Array.isArray(manquants)) {
      if (nommees.length === 0) return false;
      this.toutPorter = true;
      this.porteesRang += 1;
      return true;
    }
    const manque = new Set(manquants.filter((op): op is string => typeof op === 'string'));
    // Those carried now are held; only the versions still named count.
    const suivantes = new Set(nommees.filter((op) => manque.has(op)));
    const change = suivantes.size !== this.manquantes.size || [...suivantes].some((op) => !this.manquantes.has(op));
    this.manquantes = suivantes;
    if (change) this.porteesRang += 1;
    return suivantes.size > 0;
  }

  forget(): void {
    this.texte = null;
  }
}
