// What the updates screen shows, as plain transitions that the screen's hook applies.
import type { UpdateManifest } from './manifest';
import type { UpdateCheckResult } from './update_check';
import type { UpdateInstallResult } from './install';

export interface UpdateProgress {
  pct: number;
  recuMo: number;
  totalMo: number;
  etape: string;
}

export interface UpdatesScreenState {
  verification: boolean;
  installation: boolean;
  statut: string;
  erreur: string;
  manifeste: UpdateManifest | null;
  progression: UpdateProgress | null;
  lancementEnAttente: { chemin: string; sha256: string } | null;
}

export const INITIAL_UPDATES_STATE: UpdatesScreenState = Object.freeze({
  verification: false,
  installation: false,
  statut: '',
  erreur: '',
  manifeste: null,
  progression: null,
  lancementEnAttente: null,
});

export const CHECKING_STATUS = 'Vérification ponctuelle auprès de TALVEK en cours…';

export function check_started(s: UpdatesScreenState): UpdatesScreenState {
  return { ...s, verification: true, erreur: '', statut: CHECKING_STATUS };
}

/** A failed check keeps a manifest held from before; a successful one holds only a newer, verified one. */
export function check_finished(s: UpdatesScreenState, r: UpdateCheckResult): UpdatesScreenState {
  if (!r.ok) return { ...s, statut: '', erreur: r.message };
  return { ...s, manifeste: r.miseAJourDisponible && r.manifeste ? r.manifeste : null, statut: r.message };
}

export function install_started(s: UpdatesScreenState): UpdatesScreenState {
  return { ...s, installation: true, erreur: '', lancementEnAttente: null };
}

export function install_finished(s: UpdatesScreenState, r: UpdateInstallResult): UpdatesScreenState {
  if (!r.ok) return { ...s, erreur: r.message };
  const attente =
    r.permissionRequise && r.cheminLocal ? { chemin: r.cheminLocal, sha256: String(s.manifeste?.sha256_binaire ?? '') } : s.lancementEnAttente;
  return { ...s, lancementEnAttente: attente, statut: r.message };
}

/** "42 % (3.5 Mo / 12.25 Mo)", the megabytes only once some arrived. */
export function progress_figures(p: UpdateProgress): string {
  if (!(p.recuMo > 0)) return `${p.pct} %`;
  return `${p.pct} % (${p.recuMo} Mo${p.totalMo > 0 ? ` / ${p.totalMo} Mo` : ''})`;
}

export const progress_width = (pct: number) => `${Math.min(100, Math.max(2, pct))}%`;

/** " · Taille : 12.3 Mo" when the manifest gives a size. */
export function size_suffix(m: UpdateManifest): string {
  const octets = Number(m.size_bytes);
  return Number.isFinite(octets) && octets !== 0 ? ` · Taille : ${(octets / 1_048_576).toFixed(1)} Mo` : '';
}
