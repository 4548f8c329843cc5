// A team member's account as the owner's device creates it.
//
// Exported for the team screen: new_member_account(input, now) builds the `Account` row (custom
// mode with the typed password and PIN, quick mode without either); quick_member_pin_hash(salt);
// store_member_account(db, account) writes it unless its identifier is taken.
import type { Account } from '../storage/accounts';
import { iso_time } from '../storage/clock';
import type { FoyoraDatabase } from '../storage/db';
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

/**
 * Writes a new member's account unless an account already holds its identifier (ignoring case);
 * false then. The check and the write are one transaction, so two invitations sent at once for
 * the same name, from a double click or from two tabs, give one account.
 */
export function store_member_account(db: FoyoraDatabase, compte: Account): Promise<boolean> {
  const cle = compte.identifiant.toLowerCase();
  return db.transaction('rw', db.comptes, async () => {
    const existants = await db.comptes.toArray();
    if (existants.some((c) => String(c.identifiant).toLowerCase() === cle)) return false;
    await db.comptes.add(compte);
    return true;
  });
}
