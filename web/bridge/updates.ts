// The update manifest and installer through the Android plug-in or the desktop commands. These
// never reject: failures come back inside the result.
import { android_bridge, android_method, desktop_invoker, error_text, type PluginAnswer, type PluginMethod } from './platform';

/** The plug-in's progress subscription; its handle may offer `remove`. */
type AddListener = (event: string, listener: (event: PluginAnswer) => void) => Promise<{ remove?: () => unknown } | undefined>;

/** A non-empty text of a native answer, or undefined when it holds anything else. */
const answer_text = (answer: PluginAnswer, key: string): string | undefined => {
  const value = answer?.[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
};

export interface HttpFetchResult {
  status: number;
  body: string;
  error: string;
}

export interface InstallerResult {
  ok: boolean;
  lancee?: boolean;
  permissionRequise?: boolean;
  chemin?: string;
  message: string;
}

export interface InstallOptions {
  url: string;
  nomFichier: string;
  sha256Attendu: string;
  onProgression?: (pourcentage: number, recus_mo: number, total_mo: number) => void;
}

function normalised_fetch(answer: PluginAnswer): HttpFetchResult {
  const status = Number(answer?.status ?? 0);
  return {
    status: Number.isFinite(status) ? status : 0,
    body: typeof answer?.body === 'string' ? answer.body : '',
    error: typeof answer?.error === 'string' ? answer.error : '',
  };
}

/** The native GET of the manifest, or null when the page has no native way to make it. */
export async function fetch_manifest_native(url: string): Promise<HttpFetchResult | null> {
  const get_manifest = android_method('getUpdateManifest');
  if (get_manifest) {
    try {
      return normalised_fetch(await get_manifest({ url }));
    } catch (error) {
      return { status: 0, body: '', error: error_text(error) };
    }
  }
  const desktop = desktop_invoker();
  if (desktop) {
    try {
      return normalised_fetch(JSON.parse(String(await desktop.invoke('verifier_manifeste_maj_http', { url }))));
    } catch (error) {
      return { status: 0, body: '', error: error_text(error) };
    }
  }
  return null;
}

function megabytes(bytes: unknown): number {
  const value = Number(bytes);
  return Math.round(((Number.isFinite(value) ? value : 0) / 1_048_576) * 100) / 100;
}

async function download_on_android(download: PluginMethod, options: InstallOptions): Promise<InstallerResult> {
  const bridge = android_bridge();
  let subscription: { remove?: () => unknown } | undefined;
  try {
    const add_listener = bridge?.addListener;
    if (typeof add_listener === 'function' && options.onProgression) {
      const report = options.onProgression;
      subscription = await (add_listener as AddListener).call(bridge, 'updateProgress', (event) => {
        const pct = Number(event?.pct);
        const percentage = Math.min(100, Math.max(0, Number.isFinite(pct) ? pct : 0));
        report(percentage, megabytes(event?.receivedBytes), megabytes(event?.totalBytes));
      });
    }
    const answer = await download({ url: options.url, filename: options.nomFichier, expectedSha256: options.sha256Attendu });
    const permission = Boolean(answer?.permissionRequired);
    const fallback = permission
      ? "Autorisez l'installation depuis cette source sur votre téléphone, puis appuyez sur Lancer l'installation maintenant."
      : 'Fenêtre d\'installation Android ouverte. Vos données sont intégralement conservées.';
    return {
      ok: Boolean(answer?.ok),
      lancee: Boolean(answer?.launched),
      permissionRequise: permission,
      chemin: answer_text(answer, 'path'),
      message: answer_text(answer, 'message') ?? fallback,
    };
  } catch (error) {
    return { ok: false, message: `Échec du téléchargement de la mise à jour : ${error_text(error)}` };
  } finally {
    try {
      await subscription?.remove?.();
    } catch {
      // The subscription ends with the download anyway.
    }
  }
}

export async function download_and_install_update_native(options: InstallOptions): Promise<InstallerResult> {
  const download = android_method('downloadAndInstallUpdate');
  if (download) return download_on_android(download, options);
  const desktop = desktop_invoker();
  if (desktop) {
    try {
      options.onProgression?.(20, 0, 0);
      const text = await desktop.invoke('telecharger_et_lancer_maj_exe', {
        url: options.url,
        nomFichier: options.nomFichier,
        sha256Attendu: options.sha256Attendu,
      });
      options.onProgression?.(100, 0, 0);
      const answer: PluginAnswer = JSON.parse(String(text));
      return {
        ok: Boolean(answer?.ok),
        lancee: Boolean(answer?.ok),
        chemin: answer_text(answer, 'path'),
        message: answer_text(answer, 'message') ?? 'Installeur Windows vérifié et lancé. Vos données locales sont intégralement conservées.',
      };
    } catch (error) {
      return { ok: false, message: `Échec de la mise à jour Windows : ${error_text(error)}` };
    }
  }
  return { ok: false, message: 'Support natif indisponible.' };
}

export async function install_verified_apk(path: string, expected_sha256: string): Promise<InstallerResult> {
  const install = android_method('installVerifiedApk');
  if (!install) return { ok: false, message: 'Installation directe Android indisponible.' };
  try {
    const answer = await install({ path, expectedSha256: expected_sha256 });
    return {
      ok: Boolean(answer?.ok),
      permissionRequise: Boolean(answer?.permissionRequired),
      message: answer_text(answer, 'message') ?? "Fenêtre d'installation Android ouverte.",
    };
  } catch (error) {
    return { ok: false, message: error_text(error) };
  }
}
