// A team member's account as the owner's device creates it.
//
// Exported for the team screen: new_member_account(input, now) builds the `Account` row (custom
// mode with the typed password and PIN, quick mode without either); quick_member_pin_hash(salt).
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import { pbkdf2_hex, random_hex, random_uuid } from '../storage/security';

export interface NewMemberInput {
  identifiant: string;
  nom_complet: string;
  role: string;
  telephone_whatsapp?: string;
  /** Custom mode: both given. Quick mode: both empty. */
  mot_de_passe?: string;
  pin?: string;
}

/**
 * A quick-mode member never types a PIN. Its hash is that of 32 random bytes nobody sees, so the
 * login endpoint cannot be used to guess it.
 */
export function quick_member_pin_hash(sel_hex: string): Promise<string> {
  return pbkdf2_hex(random_hex(32), sel_hex);
}

export async function new_member_account(input: NewMemberInput, now: number = Date.now()): Promise<Account> {
  const personnalise = Boolean(input.mot_de_passe || input.pin);
  const sel_hex = random_hex(16);
  const compte: Account = {
    id: random_uuid(),
    identifiant: input.identifiant,
    nom_affiche: input.identifiant,
    nom_complet: input.nom_complet.trim(),
    role: input.role,
    sel_hex,
    pin_hash_hex: personnalise ? await pbkdf2_hex(input.pin ?? '', sel_hex) : await quick_member_pin_hash(sel_hex),
    actif: true,
    premier_acces: personnalise,
    express_wifi: !personnalise,
    telephone_whatsapp: (input.telephone_whatsapp ?? '').trim(),
    cree_le: iso_time(now),
  };
  if (personnalise) compte.mot_de_passe_hash_hex = await pbkdf2_hex(input.mot_de_passe ?? '', sel_hex);
  else compte.reconnect_secret = random_hex(16) + random_hex(16);
  return compte;
}
