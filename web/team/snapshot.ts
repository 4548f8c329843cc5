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
// waits on the owner.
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
import { read_owner_conflicts } from './conflict_store';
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

/** The members' versions and deletions the open conflicts hold, each by its author and operation. */
export function members_held_in_conflicts(conflits: readonly SyncConflict[]): HeldMemberChange[] {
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
        ...(v.suppression ? { suppression: true as const } : { record: { ...v.record, id: c.id } }),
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

export async function build_team_snapshot(db: FoyoraDatabase, shown: ShownTeamData, applied_through: number | null = null): Promise<string> {
  const stores = MODULES.map((m) => db.module_table(m.table));
  return db.transaction('r', [db.comptes, db.meta, db.parametres, db.reception_equipe, db.conflits_proprietaire, ...stores], async () => {
    const en_attente = await db.reception_equipe.count();
    const tout_applique = applied_through !== null && en_attente === 0;
    const retenues = en_attente > 0 ? unbased_deletions(await db.reception_equipe.toArray()) : [];
    const reglages = await db.parametres.get(STRUCTURE_SETTINGS_KEY);
    const comptes = await db.comptes.toArray();
    const invitations = (await db.meta.get(INVITATIONS_META_KEY))?.valeur;
    const tables: Record<string, ModuleRecord[]> = {};
    for (const [i, m] of MODULES.entries()) tables[m.table] = (await stores[i].toArray()).filter(not_training);
    const marqueurs = (await db.meta.get(TOMBSTONES_META_KEY))?.valeur;
    const conflits = await read_owner_conflicts(db);
    const tenues = members_held_in_conflicts(conflits);
    // The owner's account stands for this database: collaborators know the owner by it.
    const proprietaire = comptes.filter((c) => c.role === 'proprietaire').sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))[0];
    const liste = Array.isArray(invitations) ? invitations : shown.invitations;
    return JSON.stringify({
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
  });
}

/** Keeps the last snapshot text while nothing it holds has changed. */
export class SnapshotBuilder {
  private texte: string | null = null;
  private generation = -1;
  private shownKey = '';
  /** The server's revision of its last confirmation, as its latest answer gave it. */
  private confirmations: number | null = null;

  constructor(private readonly db: FoyoraDatabase) {}

  /** Takes `revision_confirmation` from a pull or confirmation answer of the server. */
  note_confirmations(revision: unknown): void {
    if (typeof revision === 'number' && Number.isSafeInteger(revision) && revision >= 0) this.confirmations = revision;
  }

  async build(shown: ShownTeamData): Promise<string> {
    const shownKey = JSON.stringify([shown.structure, shown.invitations, this.confirmations]);
    const confirmations = this.confirmations;
    const avant = this.db.write_generation;
    if (this.texte !== null && avant === this.generation && shownKey === this.shownKey) return this.texte;
    const texte = await build_team_snapshot(this.db, shown, confirmations);
    // A write during the build leaves the generation moved: the next run builds again.
    this.texte = texte;
    this.generation = avant;
    this.shownKey = shownKey;
    return texte;
  }

  forget(): void {
    this.texte = null;
  }
}
