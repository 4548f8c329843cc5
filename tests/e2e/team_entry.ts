// Page-side entry for the team-sharing browser tests and benchmark: the owner's synchronisation and
// the collaborator's client as the front end uses them, reachable from page.evaluate. Bundled on
// the fly; never part of the application build.
import { confirm_team_mutations, decide_join_request, pull_team_mutations, push_team_snapshot, start_team_server } from '../../web/bridge';
import { open_database, type FoyoraDatabase } from '../../web/storage/db';
import { upsert_record, delete_records } from '../../web/storage/records';
import { default_structure_settings } from '../../web/storage/settings';
import * as client from '../../web/team/client';
import { ConflictList } from '../../web/team/conflicts';
import { add_invitation, build_invitation, INVITATIONS_META_KEY, type Invitation } from '../../web/team/invitations';
import { new_member_account } from '../../web/team/members';
import { read_offline_queue } from '../../web/team/offline_queue';
import { build_team_snapshot } from '../../web/team/snapshot';
import { CollaboratorSync } from '../../web/team/sync_collaborator';
import { OwnerSync } from '../../web/team/sync_owner';
import { store_member_access } from '../../web/team/use_team_admin';

declare global {
  interface Window {
    __FOYORA_TEAM__: typeof team;
  }
}

const shown = { structure: { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' }, invitations: [] as unknown[] };

/** The owner's device driven at API level: its database, its synchronisation and its loop. */
class OwnerDevice {
  db: FoyoraDatabase = open_database();
  conflits = new ConflictList();
  failNextPull = false;
  /** The server never hears that the pulled changes are stored, as when the owner's host dies first. */
  loseConfirmations = false;
  runs = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  sync = new OwnerSync({
    db: this.db,
    conflits: this.conflits,
    status: () => ({ actif: true }),
    shown: () => shown,
    on_status: () => undefined,
    on_accounts: () => undefined,
    on_invitations: () => undefined,
    on_records_changed: () => undefined,
    confirm: (ops) => (this.loseConfirmations ? Promise.reject(new Error('hôte arrêté')) : confirm_team_mutations(ops)),
    after_pull: () => {
      if (this.failNextPull) {
        this.failNextPull = false;
        throw new Error('coupure après le tirage');
      }
    },
  });

  async start_sharing(): Promise<{ port: number; url_base: string }> {
    await this.db.parametres.put({ cle: 'structure', valeur: shown.structure });
    return start_team_server(await build_team_snapshot(this.db, shown), 0);
  }

  async add_member(identifiant: string, nom: string, options: { mot_de_passe?: string; pin?: string; role?: string } = {}) {
    const compte = await new_member_account({ identifiant, nom_complet: nom, role: options.role ?? 'gestionnaire', ...options });
    await this.db.comptes.put(compte);
    return compte;
  }

  async invite(compte: { id: string; identifiant: string; nom_complet: string; express_wifi?: boolean }, base: string): Promise<Invitation> {
    const inv = build_invitation(compte.id, compte.identifiant, compte.nom_complet, '', base, compte.express_wifi === true);
    const liste = ((await this.db.meta.get(INVITATIONS_META_KEY))?.valeur as Invitation[] | undefined) ?? [];
    await this.db.meta.put({ cle: INVITATIONS_META_KEY, valeur: add_invitation(liste, inv) });
    await this.push();
    return inv;
  }

  async push() {
    return push_team_snapshot(await this.sync.snapshot());
  }

  async run() {
    this.runs += 1;
    return this.sync.owner_pull_and_push();
  }

  loop(ms = 2000) {
    this.timer ??= setInterval(() => void this.run(), ms);
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  /** Withdraws a member as the team screen does: inactive, no secret, pushed, then its sessions revoked. */
  async withdraw(id: string, tokens: string[]) {
    const c = await this.db.comptes.get(id);
    await store_member_access(this.db, c!, tokens, () => this.push());
    return this.run();
  }
}

const team = {
  client,
  OwnerDevice,
  CollaboratorSync,
  ConflictList,
  open_database,
  upsert_record,
  delete_records,
  decide_join_request,
  pull_team_mutations,
  read_offline_queue,
  build_team_snapshot,
  shown,
};
window.__FOYORA_TEAM__ = team;
