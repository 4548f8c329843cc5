// The team administration screen's state and handlers, held by the root so that the shown
// invitation, the form and the message survive a visit to another screen. Every handler checks
// again, when it runs, that the owner's account is the one in front of the device.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { has_native_layer } from '../bridge/platform';
import { decide_join_request, default_team_server_status, push_team_snapshot, revoke_team_session, start_team_server, stop_team_server, type TeamServerStatus } from '../bridge/team';
import { share_on_whatsapp } from '../bridge/whatsapp';
import type { Account } from '../storage/accounts';
import { APP_CONFIG } from '../storage/app_config';
import type { FoyoraDatabase } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { random_hex } from '../storage/security';
import { add_invitation, build_invitation, INVITATIONS_META_KEY, whatsapp_invitation_text, type Invitation } from './invitations';
import { new_member_account, store_member_account } from './members';
import type { ConflictList } from './conflicts';
import type { OwnerSyncHandle } from './owner_sync_handle';
import {
  blocked_codes,
  blocked_codes_message,
  disconnect_failed_message,
  error_text,
  invitation_base_url,
  invitation_on_server,
  invite_message,
  may_manage_team,
  member_with_access_toggled,
  plan_invitation,
  TEAM_MESSAGES,
  TEAM_SERVER_PORT,
  verify_invitation_code,
  type InviteForm,
} from './team_admin';

export interface TeamAdminInputs {
  db: FoyoraDatabase;
  compte: Account | null;
  /** The accounts this screen shows, as last read. */
  comptes: readonly Account[];
  collaborateur: boolean;
  statut: TeamServerStatus;
  setStatut: Dispatch<SetStateAction<TeamServerStatus>>;
  invitations: readonly unknown[];
  setInvitations: (liste: Invitation[]) => void;
  setComptes: (comptes: Account[]) => void;
  owner: OwnerSyncHandle;
  /** The dialling code the WhatsApp number starts with. */
  prefixe: string;
  conflits: ConflictList;
  /** Records were written: the counts need refreshing and the owner's loop a run. */
  onRecordsChanged: () => void;
}

export interface TeamForm extends InviteForm {
  reseau: string;
}

export interface TeamSessionRow {
  token: string;
  compte_id: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  device_label: string;
  derniere_activite_ms: number;
}

export interface JoinRequestRow {
  id: string;
  nom_complet: string;
  role: string;
  device_label: string;
}

const as_text = (v: unknown) => (typeof v === 'string' ? v : '');
const rows = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

export function session_rows(statut: TeamServerStatus): TeamSessionRow[] {
  return rows(statut.sessions).map((s) => ({
    token: as_text(s.token),
    compte_id: as_text(s.compte_id),
    identifiant: as_text(s.identifiant),
    nom_complet: as_text(s.nom_complet) || as_text(s.identifiant),
    role: as_text(s.role),
    device_label: as_text(s.device_label),
    derniere_activite_ms: Number(s.derniere_activite_ms) || 0,
  }));
}

export function join_request_rows(statut: TeamServerStatus): JoinRequestRow[] {
  return rows(statut.demandes).map((d) => ({
    id: as_text(d.id),
    nom_complet: as_text(d.nom_complet) || as_text(d.identifiant),
    role: as_text(d.role),
    device_label: as_text(d.device_label),
  }));
}

/**
 * Applies a picked sync package. A file that cannot even be read (or whose code does not load)
 * gets the package's refusal on the message line like a file that is not a package.
 */
export async function import_package_file(db: FoyoraDatabase, fichier: Blob, utilisateur: string, conflits: ConflictList): Promise<{ message: string; changed: boolean }> {
  try {
    // Sync packages are rare: their code loads with the first one.
    const { import_sync_package } = await import('./sync_package');
    return await import_sync_package(db, await fichier.text(), utilisateur, conflits);
  } catch {
    return { message: TEAM_MESSAGES.paquetInvalide, changed: false };
  }
}

/** Ends one device's session; the journal and the shown sessions change only once the server has ended it. */
/**
 * A member withdrawn or given back access, stored here. While sharing is on (`push`), the server
 * learns of it before the member's sessions (`tokens`) end: a phone refused in between would
 * otherwise open a new session with the secret it holds, as the withdrawal was not yet known.
 */
export async function store_member_access(db: FoyoraDatabase, membre: Account, tokens: readonly string[], push: (() => Promise<unknown>) | null): Promise<Account> {
  const maj = member_with_access_toggled(membre, () => random_hex(16) + random_hex(16));
  await db.comptes.put(maj);
  if (push) await push().catch(() => undefined);
  if (!maj.actif) for (const token of tokens) await revoke_team_session(token).catch(() => undefined);
  return maj;
}

export async function disconnect_device_session(db: FoyoraDatabase, token: string, libelle: string, utilisateur: string): Promise<{ message: string; deconnecte: boolean }> {
  try {
    await revoke_team_session(token);
  } catch (e) {
    return { message: disconnect_failed_message(libelle, e), deconnecte: false };
  }
  await append_journal_entry(db, utilisateur, 'REVOCATION_APPAREIL_WIFI', libelle, token.slice(0, 10));
  return { message: `Appareil « ${libelle} » déconnecté et révoqué immédiatement.`, deconnecte: true };
}

/**
 * Puts a new invitation first in the stored list, read again within the write: an invitation
 * another tab made meanwhile stays in the list.
 */
export function store_new_invitation(db: FoyoraDatabase, affichees: readonly Invitation[], invitation: Invitation): Promise<Invitation[]> {
  return db.transaction('rw', db.meta, async () => {
    const stockees = (await db.meta.get(INVITATIONS_META_KEY))?.valeur;
    const liste = add_invitation(Array.isArray(stockees) ? (stockees as Invitation[]) : affichees, invitation);
    await db.meta.put({ cle: INVITATIONS_META_KEY, valeur: liste });
    return liste;
  });
}

const empty_form = (prefixe: string): TeamForm => ({ nom: '', role: 'operateur', identifiant: '', pin: '', motDePasse: '', telephone: prefixe, reseau: 'Wi-Fi Équipe' });

function page_origin(): string {
  try {
    return location.origin;
  } catch {
    return '';
  }
}

export function useTeamAdmin(inputs: TeamAdminInputs) {
  const latest = useRef(inputs);
  latest.current = inputs;
  const [message, setMessage] = useState('');
  const [invitationAffichee, setInvitationAffichee] = useState<Invitation | null>(null);
  const [form, setForm] = useState<TeamForm>(() => empty_form(inputs.prefixe));
  const [codeAVerifier, setCodeAVerifier] = useState('');
  // An invitation being created: the button waits, and a second submit meanwhile is ignored.
  const [invitationEnCours, setInvitationEnCours] = useState(false);
  const invitationLancee = useRef(false);

  useEffect(() => setForm((f) => ({ ...f, telephone: inputs.prefixe })), [inputs.prefixe]);

  const owner_in_front = () => may_manage_team(latest.current.compte, latest.current.collaborateur);
  const journal = (action: string, cible: string, details: string, utilisateur?: string) =>
    append_journal_entry(latest.current.db, utilisateur ?? (latest.current.compte?.identifiant || 'proprietaire'), action, cible, details);
  const store_invitations = async (liste: Invitation[]) => {
    latest.current.setInvitations(liste);
    await latest.current.db.meta.put({ cle: INVITATIONS_META_KEY, valeur: liste });
  };
  const reload_accounts = async () => latest.current.setComptes(await latest.current.db.comptes.toArray());
  const push_snapshot = async () => {
    await push_team_snapshot(await latest.current.owner.snapshot());
  };
  /** Starts sharing for a new invitation when it is off; a failure leaves the page's origin in the link. */
  const start_quietly = async (): Promise<TeamServerStatus> => {
    const { statut, owner, setStatut } = latest.current;
    if (!has_native_layer() || statut.actif) return statut;
    try {
      const demarre = await start_team_server(await owner.snapshot(), TEAM_SERVER_PORT);
      setStatut(demarre);
      latest.current = { ...latest.current, statut: demarre };
      return demarre;
    } catch {
      return statut;
    }
  };
  const shown_invitations = () => latest.current.invitations as Invitation[];
  const add_to_invitations = async (invitation: Invitation) => {
    latest.current.setInvitations(await store_new_invitation(latest.current.db, latest.current.invitations as Invitation[], invitation));
  };

  const toggle_team_server = useCallback(async () => {
    if (!owner_in_front()) return;
    if (!has_native_layer()) {
      setMessage(TEAM_MESSAGES.natifSeulement);
      return;
    }
    const { statut, owner, setStatut } = latest.current;
    try {
      if (statut.actif) {
        await stop_team_server();
        setStatut({ ...default_team_server_status, sessions: [], demandes: [], actif: false });
        await journal('ARRET_WIFI_LOCAL', 'serveur_lan', 'arrete');
        setMessage(TEAM_MESSAGES.arrete);
      } else {
        const demarre = await start_team_server(await owner.snapshot(), TEAM_SERVER_PORT);
        setStatut(demarre);
        if (demarre.url_base) setInvitationAffichee((i) => (i ? invitation_on_server(i, demarre.url_base) : i));
        await journal('DEMARRAGE_WIFI_LOCAL', demarre.url_base, 'actif');
        setMessage(TEAM_MESSAGES.actif);
      }
    } catch (e) {
      setMessage(TEAM_MESSAGES.echecDemarrage + error_text(e));
    }
  }, []);

  const invite_collaborator = useCallback(async () => {
    if (!owner_in_front() || invitationLancee.current) return;
    invitationLancee.current = true;
    setInvitationEnCours(true);
    try {
      const { db, prefixe } = latest.current;
      // The identifier is chosen among the members the owner sees: a "_2" is for a second person
      // of the same name, never for the one another tab has just invited.
      const existants = latest.current.comptes.map((c) => c.identifiant);
      const plan = plan_invitation(form, existants, prefixe);
      if ('erreur' in plan) {
        setMessage(plan.erreur);
        return;
      }
      const compte = await new_member_account({
        identifiant: plan.identifiant,
        nom_complet: plan.nom,
        role: plan.role,
        telephone_whatsapp: plan.telephone,
        mot_de_passe: plan.motDePasse,
        pin: plan.pin,
      });
      // Another tab may have taken the identifier since this screen read the members.
      if (!(await store_member_account(db, compte))) {
        setMessage(TEAM_MESSAGES.identifiantPris);
        await reload_accounts();
        return;
      }
      const statut = await start_quietly();
      const invitation = build_invitation(compte.id, plan.identifiant, plan.nom, plan.telephone, invitation_base_url(statut, page_origin()), !plan.personnalise);
      await add_to_invitations(invitation);
      setInvitationAffichee(invitation);
      await journal('AJOUT_COLLABORATEUR', plan.identifiant, plan.role);
      setForm((f) => ({ ...f, nom: '', identifiant: '', motDePasse: '', pin: '' }));
      await reload_accounts();
      if (statut.actif) await push_snapshot().catch(() => undefined);
      setMessage(invite_message(plan.personnalise, plan.nom, invitation.code));
    } finally {
      invitationLancee.current = false;
      setInvitationEnCours(false);
    }
  }, [form]);

  const renew_invitation = useCallback(async (membre: Account) => {
    if (!owner_in_front() || membre.role === 'proprietaire' || membre.actif === false) return;
    const statut = await start_quietly();
    const invitation = build_invitation(
      membre.id,
      membre.identifiant,
      membre.nom_complet,
      membre.telephone_whatsapp ?? '',
      invitation_base_url(statut, page_origin()),
      membre.express_wifi === true,
    );
    await add_to_invitations(invitation);
    setInvitationAffichee(invitation);
    if (statut.actif) await push_snapshot().catch(() => undefined);
    setMessage(`Nouvelle invitation 15 minutes prête pour ${membre.nom_complet} : code ${invitation.code}.`);
  }, []);

  const toggle_member_access = useCallback(async (membre: Account) => {
    if (!owner_in_front() || membre.role === 'proprietaire') return;
    const { db, statut, setStatut, owner } = latest.current;
    const siennes = session_rows(statut).filter((s) => s.compte_id === membre.id);
    const maj = await store_member_access(db, membre, siennes.map((s) => s.token), statut.actif ? push_snapshot : null);
    const reactive = maj.actif;
    if (!reactive && siennes.length > 0) setStatut((st) => ({ ...st, sessions: rows(st.sessions).filter((s) => s.compte_id !== membre.id) }));
    await journal(reactive ? 'REACTIVATION_COLLAB' : 'REVOCATION_COLLAB', membre.identifiant, membre.role);
    await reload_accounts();
    if (statut.actif) await owner.owner_pull_and_push();
    setMessage(reactive ? `Accès de ${membre.nom_complet} réactivé.` : `${membre.nom_complet} a été retiré de l'équipe immédiatement.`);
  }, []);

  const disconnect_device = useCallback(async (token: string, libelle: string) => {
    if (!owner_in_front()) return;
    const { db, compte } = latest.current;
    const issue = await disconnect_device_session(db, token, libelle, compte?.identifiant || 'proprietaire');
    if (issue.deconnecte) latest.current.setStatut((st) => ({ ...st, sessions: rows(st.sessions).filter((s) => s.token !== token) }));
    setMessage(issue.message);
  }, []);

  const verify_code = useCallback(async () => {
    if (!owner_in_front()) return;
    const verdict = verify_invitation_code(shown_invitations(), codeAVerifier, Date.now());
    if ('erreur' in verdict) {
      setMessage(verdict.erreur);
      return;
    }
    const { invitation } = verdict;
    await store_invitations(verdict.liste);
    await journal('INVITATION_VALIDEE', invitation.code, '15min_ok', invitation.identifiant);
    setCodeAVerifier('');
    setMessage(`Invitation ${invitation.code} vérifiée et validée pour ${invitation.nom_complet} (${invitation.identifiant}). Ce collaborateur peut se connecter.`);
  }, [codeAVerifier]);

  const decide_join_request_ui = useCallback(async (demandeId: string, accepter: boolean, nom: string) => {
    if (!owner_in_front()) return;
    try {
      const statut = await decide_join_request(demandeId, accepter);
      latest.current.setStatut(statut);
      latest.current = { ...latest.current, statut };
      await latest.current.owner.owner_pull_and_push();
      await journal(accepter ? 'APPROBATION_WIFI' : 'REFUS_WIFI', nom, demandeId.slice(0, 12));
      setMessage(accepter ? `${nom} est connecté à l'équipe : données et droits synchronisés.` : `Demande de ${nom} refusée.`);
    } catch {
      setMessage(TEAM_MESSAGES.decisionImpossible);
    }
  }, []);

  const copy_code = useCallback(async (code: string) => {
    try {
      await navigator.clipboard.writeText(code);
      setMessage(TEAM_MESSAGES.codeCopie);
    } catch {
      // Without clipboard access the code stays on screen to be read out.
    }
  }, []);

  const send_on_whatsapp = useCallback(
    async (invitation: Invitation) => {
      if (!owner_in_front()) return;
      const patron = latest.current.compte?.nom_complet || latest.current.compte?.identifiant || '';
      const envoi = await share_on_whatsapp(whatsapp_invitation_text(APP_CONFIG.nom, invitation, form.reseau, patron), invitation.telephone_whatsapp || '');
      setMessage(envoi.message);
    },
    [form.reseau],
  );

  const export_package = useCallback(async () => {
    if (!owner_in_front()) return;
    // Sync packages are rare: their code loads with the first one.
    const { export_sync_package } = await import('./sync_package');
    setMessage(await export_sync_package(latest.current.db));
  }, []);

  const import_package = useCallback(async (fichier: Blob) => {
    if (!owner_in_front()) return;
    const { db, compte, conflits, onRecordsChanged } = latest.current;
    const issue = await import_package_file(db, fichier, compte?.identifiant ?? '', conflits);
    if (issue.changed) onRecordsChanged();
    setMessage(issue.message);
  }, []);

  return {
    message,
    setMessage,
    alerteCodesBloques: blocked_codes_message(blocked_codes(inputs.statut), inputs.invitations),
    invitationAffichee,
    form,
    setForm,
    codeAVerifier,
    setCodeAVerifier,
    invitationEnCours,
    toggle_team_server,
    invite_collaborator,
    renew_invitation,
    toggle_member_access,
    disconnect_device,
    verify_code,
    decide_join_request_ui,
    copy_code,
    send_on_whatsapp,
    export_package,
    import_package,
  };
}

export type TeamAdmin = ReturnType<typeof useTeamAdmin>;
