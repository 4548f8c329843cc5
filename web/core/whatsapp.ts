// Sharing a short text through WhatsApp; without a number it goes to the publisher's support line.
import { CERTIFICATE_ISSUER } from '../storage/app_config';
import { open_whatsapp } from './native_layer';

export function share_on_whatsapp(texte: string, telephone = '') {
  return open_whatsapp(texte, telephone, CERTIFICATE_ISSUER.telephoneSupportChiffres);
}
