// WhatsApp's click-to-chat address, opened by the desktop command, the Android plug-in or a new
// browsing context.
import { android_method, desktop_invoker } from './platform';

export const CLICK_TO_CHAT_PREFIX = 'https://wa.me/';

/**
 * No recipient unless the caller gives one: WhatsApp then lets the user pick the contact, so a
 * child's record or an invitation code is never pre-addressed to anyone.
 */
export const DEFAULT_WHATSAPP_RECIPIENT = '';

export interface WhatsAppResult {
  ok: true;
  url: string;
  message: string;
}

/** encodeURIComponent, with ! ' ( ) * escaped too so only unreserved characters stay bare. */
export function encode_message(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

export function whatsapp_address(text: string, phone: string = DEFAULT_WHATSAPP_RECIPIENT): string {
  const digits = phone.replace(/\D/g, '');
  return `${CLICK_TO_CHAT_PREFIX}${digits}?text=${encode_message(text)}`;
}

export async function open_whatsapp(text: string, phone: string = DEFAULT_WHATSAPP_RECIPIENT): Promise<WhatsAppResult> {
  const url = whatsapp_address(text, phone);
  const result: WhatsAppResult = {
    ok: true,
    url,
    message: "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp.",
  };
  const desktop = desktop_invoker();
  if (desktop) {
    try {
      await desktop.invoke('ouvrir_url_externe', { url });
      return result;
    } catch {
      // Refused or not started: the next way is tried.
    }
  }
  const open_android = android_method('openWhatsApp');
  if (open_android) {
    try {
      await open_android({ url });
      return result;
    } catch {
      // Fall through to the browser.
    }
  }
  try {
    globalThis.open?.(url, '_blank', 'noopener,noreferrer');
  } catch {
    // Nothing more can be tried; the address is in the result.
  }
  return result;
}

/** Sharing a short text through WhatsApp: the recipient is the number given, if any. */
export function share_on_whatsapp(texte: string, telephone = ''): Promise<WhatsAppResult> {
  return open_whatsapp(texte, telephone);
}
