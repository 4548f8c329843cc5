// Installing a verified update: a preventive copy of every record first, then the installer
// through the native layer (which downloads, checks and opens it), or, in a page without one,
// a download checked here and handed to the user as a file.
import { bytes_to_base64, download_and_install_update_native, install_verified_apk, platform_name, save_file, type InstallerResult } from '../bridge';
import { MODULES } from '../catalogue/catalogue';
import { APP_CONFIG } from '../storage/app_config';
import { iso_time } from '../storage/clock';
import { active_primitives } from '../storage/crypto_primitives';
import type { FoyoraDatabase } from '../storage/db';
import { append_journal_entry } from '../storage/journal';
import { STRUCTURE_SETTINGS_KEY } from '../storage/settings';
import { normalised_digest, update_slug, verify_update_manifest, type UpdateManifest } from './manifest';

export const PREVENTIVE_BACKUP_KEY = 'sauvegarde_preventive_avant_maj';

export interface PreventiveBackup {
  cree_le_utc: string;
  version_avant_maj: string;
  identifiant_paquet: string;
  total_fiches: number;
  structure: unknown;
  comptes_nb: number;
  tables: Record<string, unknown[]>;
}

export interface UpdateInstallResult {
  ok: boolean;
  permissionRequise: boolean;
  cheminLocal?: string;
  message: string;
}

export type ProgressReport = (pct: number, recuMo: number, totalMo: number, etape: string) => void;

export const PAGE_DOWNLOAD_MESSAGES = {
  coupe: 'Le téléchargement a été coupé avant la fin. Vos données sont intactes : appuyez sur Réessayer.',
  endommage:
    'Contrôle de sécurité refusé : le fichier reçu a été endommagé sur le réseau et a été supprimé. Vos données sont intactes.',
} as const;

/** Bytes to megabytes to the nearest hundredth. */
export const megabytes = (octets: number) => Math.round((octets / 1_048_576) * 100) / 100;

export async function sha256_hex_of_bytes(octets: Uint8Array): Promise<string> {
  const empreinte = await active_primitives().sha256(octets);
  return Array.from(empreinte, (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function preventive_backup_before_update(
  db: FoyoraDatabase,
  utilisateur = 'proprietaire',
): Promise<{ ok: true; totalFiches: number; horodatageIso: string }> {
  const maintenant = iso_time(db.clock());
  const tables: Record<string, unknown[]> = {};
  let total = 0;
  for (const module of MODULES) {
    const lignes = await db.module_table(module.table).toArray();
    tables[module.table] = lignes;
    total += lignes.length;
  }
  const structure = (await db.parametres.get(STRUCTURE_SETTINGS_KEY))?.valeur ?? null;
  const comptes = await db.comptes.count();
  const copie: PreventiveBackup = {
    cree_le_utc: maintenant,
    version_avant_maj: APP_CONFIG.version,
    identifiant_paquet: APP_CONFIG.identifiantPaquet,
    total_fiches: total,
    structure,
    comptes_nb: comptes,
    tables,
  };
  await db.meta.put({ cle: PREVENTIVE_BACKUP_KEY, valeur: copie });
  await append_journal_entry(db, utilisateur, 'SAUVEGARDE_PREVENTIVE_MAJ', APP_CONFIG.version, `${total} fiche(s) protégées`);
  return { ok: true, totalFiches: total, horodatageIso: maintenant };
}

export function installer_file_name(manifeste: UpdateManifest): { nom: string; extension: 'exe' | 'apk' } {
  const extension = manifeste.platform === 'windows' ? 'exe' : 'apk';
  const nom =
    typeof manifeste.filename === 'string' && manifeste.filename !== ''
      ? manifeste.filename
      : `TALVEK_${update_slug()}_v${String(manifeste.latest_version ?? '')}.${extension}`;
  return { nom, extension };
}

export interface InstallOptions {
  manifeste: UpdateManifest;
  db: FoyoraDatabase;
  utilisateur?: string;
  onProgression?: ProgressReport;
  cles?: readonly string[];
}

export async function download_and_install_update(options: InstallOptions): Promise<UpdateInstallResult> {
  const { manifeste, db, utilisateur = 'proprietaire', cles } = options;
  const progression: ProgressReport = options.onProgression ?? (() => undefined);
  const verification = verify_update_manifest(manifeste, cles);
  if (!verification.valide) return { ok: false, permissionRequise: false, message: verification.raison };

  progression(2, 0, 0, 'Sauvegarde locale préventive de vos données…');
  try {
    await preventive_backup_before_update(db, utilisateur);
  } catch {
    // Without the copy nothing is downloaded; the screen simply gives its buttons back.
    return { ok: false, permissionRequise: false, message: '' };
  }

  const attendu = normalised_digest(manifeste.sha256_binaire);
  const version = String(manifeste.latest_version ?? '');
  const { nom, extension } = installer_file_name(manifeste);
  const plateforme = platform_name();
  if (plateforme === 'windows' || plateforme === 'android') {
    progression(5, 0, 0, 'Téléchargement sécurisé de la mise à jour…');
    const natif: InstallerResult = await download_and_install_update_native({
      url: String(manifeste.download_url ?? ''),
      nomFichier: nom,
      sha256Attendu: attendu,
      onProgression: (p, recus, total) => progression(p, recus, total, `Téléchargement en cours (${p} %)…`),
    });
    if (natif.ok) await append_journal_entry(db, utilisateur, 'INSTALLATION_MAJ_VERIFIEE', version, attendu.slice(0, 16));
    return { ok: natif.ok, permissionRequise: Boolean(natif.permissionRequise), cheminLocal: natif.chemin, message: natif.message };
  }
  try {
    return await download_in_page(manifeste, db, utilisateur, { attendu, version, nom, extension }, progression);
  } catch {
    return { ok: false, permissionRequise: false, message: PAGE_DOWNLOAD_MESSAGES.coupe };
  }
}

async function download_in_page(
  manifeste: UpdateManifest,
  db: FoyoraDatabase,
  utilisateur: string,
  fichier: { attendu: string; version: string; nom: string; extension: 'exe' | 'apk' },
  progression: ProgressReport,
): Promise<UpdateInstallResult> {
  const reponse = await fetch(String(manifeste.download_url ?? ''));
  if (!reponse.ok || !reponse.body) {
    return { ok: false, permissionRequise: false, message: `Le téléchargement a été interrompu (code ${reponse.status}). Appuyez sur Réessayer.` };
  }
  const annonce = Number(reponse.headers.get('content-length'));
  const taille = Number(manifeste.size_bytes);
  const total = annonce > 0 ? annonce : taille > 0 ? taille : 0;
  const totalMo = total > 0 ? megabytes(total) : 0;
  const morceaux: Uint8Array[] = [];
  let recus = 0;
  const lecteur = reponse.body.getReader();
  for (;;) {
    const { done, value } = await lecteur.read();
    if (done) break;
    morceaux.push(value);
    recus += value.length;
    const pct = total > 0 ? Math.min(96, Math.round((recus * 100) / total)) : 60;
    const recusMo = megabytes(recus);
    progression(pct, recusMo, totalMo, `Téléchargement : ${recusMo} Mo${totalMo > 0 ? ` / ${totalMo} Mo` : ''}`);
  }
  const octets = new Uint8Array(recus);
  let position = 0;
  for (const morceau of morceaux) {
    octets.set(morceau, position);
    position += morceau.length;
  }
  progression(98, megabytes(recus), totalMo, "Contrôle d'intégrité SHA-256 et signature…");
  const empreinte = await sha256_hex_of_bytes(octets);
  if (empreinte !== fichier.attendu) return { ok: false, permissionRequise: false, message: PAGE_DOWNLOAD_MESSAGES.endommage };
  const type = fichier.extension === 'apk' ? 'application/vnd.android.package-archive' : 'application/octet-stream';
  const enregistre = await save_file(fichier.nom, type, bytes_to_base64(octets), true);
  progression(100, megabytes(recus), totalMo, 'Mise à jour vérifiée prête.');
  if (enregistre.ok) {
    await append_journal_entry(db, utilisateur, 'TELECHARGEMENT_MAJ_VERIFIEE', fichier.version, empreinte.slice(0, 16));
  }
  return {
    ok: enregistre.ok,
    permissionRequise: false,
    cheminLocal: enregistre.chemin,
    message: enregistre.ok
      ? `Fichier de mise à jour v${fichier.version} vérifié (SHA-256 conforme) et enregistré. Ouvrez-le pour terminer l'installation sans perdre vos données.`
      : enregistre.message,
  };
}

export function launch_verified_apk(chemin: string, sha256: string): Promise<InstallerResult> {
  return install_verified_apk(chemin, sha256);
}
