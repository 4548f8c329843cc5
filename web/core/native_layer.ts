// The few native-layer calls the root and the shell make. They go through this one module so that
// they can be pointed at the shared bridge; the defaults here are the bridge's own safe answers.

export interface TeamServerStatus {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: unknown[];
  demandes: unknown[];
  revision: number;
  [cle: string]: unknown;
}

export function default_team_server_status(): TeamServerStatus {
  return { actif: false, ip: '127.0.0.1', port: 47820, url_base: '', sessions: [], demandes: [], revision: 0 };
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

interface ShellGlobals {
  __TALVEK_SHELL__?: { core?: { invoke?: Invoke } };
  __TALVEK_INTERNALS__?: { invoke?: Invoke };
  Capacitor?: { isNativePlatform?: () => boolean; Plugins?: { TalvekNative?: Record<string, unknown> } };
}

function desktop_invoke(): Invoke | null {
  const g = globalThis as ShellGlobals;
  const publique = g.__TALVEK_SHELL__?.core?.invoke;
  if (typeof publique === 'function') return publique;
  const interne = g.__TALVEK_INTERNALS__?.invoke;
  return typeof interne === 'function' ? interne : null;
}

function android_plugin(): Record<string, unknown> | null {
  const cap = (globalThis as ShellGlobals).Capacitor;
  try {
    if (cap && typeof cap.isNativePlatform === 'function' && cap.isNativePlatform() && cap.Plugins?.TalvekNative) {
      return cap.Plugins.TalvekNative;
    }
  } catch {
    return null;
  }
  return null;
}

export function has_native_layer(): boolean {
  return desktop_invoke() !== null || android_plugin() !== null;
}

/** The team server's status; any failure, or no native layer, gives the inactive status. */
export async function team_server_status(): Promise<TeamServerStatus> {
  const defaut = default_team_server_status();
  try {
    const invoke = desktop_invoke();
    let texte: unknown = null;
    if (invoke) texte = await invoke('etat_serveur_wifi', {});
    else {
      const plugin = android_plugin();
      const methode = plugin?.wifiServerStatus;
      if (typeof methode !== 'function') return defaut;
      texte = ((await methode.call(plugin)) as { json?: unknown } | null)?.json;
    }
    const statut = JSON.parse(String(texte)) as Partial<TeamServerStatus> | null;
    if (!statut || typeof statut !== 'object') return defaut;
    return { ...defaut, ...statut, demandes: Array.isArray(statut.demandes) ? statut.demandes : [] };
  } catch {
    return defaut;
  }
}

export const CLICK_TO_CHAT_PREFIX = 'https://wa.me/';

export function whatsapp_address(texte: string, telephone: string, destinataireParDefaut: string): string {
  const chiffres = telephone.replace(/\D/gu, '') || destinataireParDefaut;
  return `${CLICK_TO_CHAT_PREFIX}${chiffres}?text=${encodeURIComponent(texte)}`;
}

/** Opens WhatsApp with the message ready to send: native link opening first, a new browsing context last. */
export async function open_whatsapp(texte: string, telephone: string, destinataireParDefaut: string): Promise<{ ok: true; url: string; message: string }> {
  const url = whatsapp_address(texte, telephone, destinataireParDefaut);
  const fin = { ok: true as const, url, message: "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp." };
  const invoke = desktop_invoke();
  if (invoke) {
    try {
      await invoke('ouvrir_url_externe', { url });
      return fin;
    } catch {
      // The page opens the address itself below.
    }
  } else {
    const plugin = android_plugin();
    if (typeof plugin?.openWhatsApp === 'function') {
      try {
        await plugin.openWhatsApp.call(plugin, { url });
        return fin;
      } catch {
        // Same as above.
      }
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
  return fin;
}
