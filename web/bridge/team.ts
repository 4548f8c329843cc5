// The team server and discovery through the desktop commands or the Android plug-in. Unlike the
// file operations, most of these let a native rejection reach their caller.
import { android_method, desktop_invoker, type PluginAnswer } from './platform';

export interface TeamServerStatus {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: unknown[];
  demandes: unknown[];
  revision: number;
  /** Invitation codes the server blocked after too many wrong codes on the network. */
  codes_epuises?: unknown;
  /** The damaged state file or journal the server kept aside at its start, when there was one. */
  fichier_etat_endommage?: unknown;
  [key: string]: unknown;
}

/** What the screens read when no native layer answers. */
export const default_team_server_status: Readonly<TeamServerStatus> = Object.freeze({
  actif: false,
  ip: '127.0.0.1',
  port: 47820,
  url_base: '',
  sessions: Object.freeze([]) as unknown as unknown[],
  demandes: Object.freeze([]) as unknown as unknown[],
  revision: 0,
});

/** A copy the caller may change. */
function inactive_status(url_base = ''): TeamServerStatus {
  return { ...default_team_server_status, url_base, sessions: [], demandes: [] };
}

function page_origin(): string {
  const location = (globalThis as { location?: { origin?: string } }).location;
  return location?.origin ?? '';
}

/** The native JSON text of an answer; its caller checks what it holds. */
function parsed(answer: unknown): unknown {
  return JSON.parse(String(answer));
}

/** The plug-in's answer carries the native JSON text in `json`. */
function parsed_json_member(answer: PluginAnswer): unknown {
  return JSON.parse(String(answer?.json));
}

/** The server's status once started, as the native layer reports it. */
export async function start_team_server(snapshot_json: string, port = 47820): Promise<TeamServerStatus> {
  const desktop = desktop_invoker();
  if (desktop) return parsed(await desktop.invoke('demarrer_serveur_wifi', { port, snapshotJson: snapshot_json })) as TeamServerStatus;
  const start = android_method('startWifiServer');
  if (start) return parsed_json_member(await start({ port, snapshotJson: snapshot_json })) as TeamServerStatus;
  return inactive_status(page_origin());
}

export async function stop_team_server(): Promise<unknown> {
  const desktop = desktop_invoker();
  if (desktop) {
    await desktop.invoke('arreter_serveur_wifi');
    return { ok: true };
  }
  const stop = android_method('stopWifiServer');
  if (stop) return stop();
  return { ok: true };
}

export async function team_server_status(): Promise<TeamServerStatus> {
  try {
    const desktop = desktop_invoker();
    if (desktop) return parsed(await desktop.invoke('etat_serveur_wifi')) as TeamServerStatus;
    const status = android_method('wifiServerStatus');
    if (status) return parsed_json_member(await status()) as TeamServerStatus;
  } catch {
    // The screens show sharing as off.
  }
  return inactive_status();
}

export async function push_team_snapshot(snapshot_json: string): Promise<unknown> {
  const desktop = desktop_invoker();
  if (desktop) return parsed(await desktop.invoke('maj_snapshot_wifi', { snapshotJson: snapshot_json }));
  const update = android_method('updateWifiSnapshot');
  if (update) return parsed_json_member(await update({ snapshotJson: snapshot_json }));
  return { ok: false, revision: 0 };
}

/** The server's status after the decision, as the native layer reports it. */
export async function decide_join_request(demande_id: string, accept: boolean): Promise<TeamServerStatus> {
  const desktop = desktop_invoker();
  if (desktop) return parsed(await desktop.invoke('decider_demande_wifi', { demandeId: demande_id, accepter: accept })) as TeamServerStatus;
  const decide = android_method('decideWifiJoinRequest');
  if (decide) return parsed_json_member(await decide({ demandeId: demande_id, accepter: accept })) as TeamServerStatus;
  return inactive_status();
}

export async function discover_team_master(pkg: string, code = ''): Promise<unknown> {
  try {
    const desktop = desktop_invoker();
    if (desktop) return parsed(await desktop.invoke('decouvrir_maitre_wifi', { pkg, code }));
    const discover = android_method('discoverWifiMaster');
    if (discover) return parsed_json_member(await discover({ pkg, code }));
  } catch {
    // No owner found is the same answer as a failed search.
  }
  return { ok: false };
}

export async function pull_team_mutations(): Promise<unknown> {
  const desktop = desktop_invoker();
  if (desktop) return parsed(await desktop.invoke('tirer_mutations_wifi'));
  const pull = android_method('pullWifiMutations');
  if (pull) return parsed_json_member(await pull());
  return { mutations: [], sessions: [], revision: 0 };
}

/**
 * Tells the server that the owner's database now holds these changes: only then does it forget
 * them; until then every pull hands them over again. Resolves to {ok, restantes,
 * revision_confirmation}: the revision of the server's last confirmation, which a snapshot built once
 * they are applied names.
 */
export async function confirm_team_mutations(op_uuids: readonly string[]): Promise<unknown> {
  const desktop = desktop_invoker();
  if (desktop) return parsed(await desktop.invoke('confirmer_mutations_wifi', { opUuids: [...op_uuids] }));
  const confirm = android_method('confirmWifiMutations');
  if (confirm) return parsed_json_member(await confirm({ opUuids: [...op_uuids] }));
  return { ok: true, restantes: 0 };
}

export async function revoke_team_session(token: string): Promise<unknown> {
  const desktop = desktop_invoker();
  if (desktop) {
    await desktop.invoke('revoquer_session_wifi', { token });
    return { ok: true };
  }
  const revoke = android_method('revokeWifiSession');
  if (revoke) return revoke({ token });
  return { ok: true };
}
