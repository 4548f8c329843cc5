// Sharing a short text through WhatsApp: the recipient is the number given, if any.
import { open_whatsapp, type WhatsAppResult } from '../bridge';

export function share_on_whatsapp(texte: string, telephone = ''): Promise<WhatsAppResult> {
  return open_whatsapp(texte, telephone);
}
