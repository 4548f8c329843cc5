// On a member's phone, a shown record can hold something of hers that the owner keeps in a conflict
// of its own: the list and the sheet say so. The mark is put on the shown row by the phone's sync
// (web/team/waiting_on_owner.ts); it is never stored nor sent, since a form takes only the fields.
//
// Exported: WAITING_ON_OWNER_KEY, WaitingOnOwner, waiting_of(row), waiting_badge(kind), waiting_badge_short(kind),
// waiting_sheet_text(kind).

/** The key of a shown row that tells what of the member's waits on the owner. */
export const WAITING_ON_OWNER_KEY = 'attente_patron';

/** `mise_de_cote`: her change of the record is kept on her phone, not sent (refused, or too large). */
export type WaitingOnOwner = 'version' | 'suppression' | 'mise_de_cote';

/** What of the member's a shown row says waits on the owner, if anything. */
export function waiting_of(row: Record<string, unknown> | null | undefined): WaitingOnOwner | null {
  const v = row?.[WAITING_ON_OWNER_KEY];
  return v === 'version' || v === 'suppression' || v === 'mise_de_cote' ? v : null;
}

/** The list's word on such a row. */
export const waiting_badge = (kind: WaitingOnOwner): string =>
  kind === 'suppression' ? 'Votre suppression attend le patron' : kind === 'mise_de_cote' ? 'Votre modification est gardée ici, non envoyée' : 'Votre version attend le patron';

/** The same word where a phone's narrow column has room for a few short words only. */
export const waiting_badge_short = (kind: WaitingOnOwner): string =>
  kind === 'suppression' ? 'Suppr. en attente' : kind === 'mise_de_cote' ? 'Non envoyée' : 'Version en attente';

/** The sheet's word on such a record. */
export const waiting_sheet_text = (kind: WaitingOnOwner): string =>
  kind === 'mise_de_cote'
    ? "Votre modification de cette fiche est gardée sur ce téléphone et n'est pas partie : la fiche montre la version du poste patron. La bannière en haut de l'écran la montre, et permet de la renvoyer ou de l'abandonner."
    : kind === 'suppression'
    ? "Vous avez supprimé cette fiche : votre suppression attend la décision du patron, c'est lui qui décidera. Elle reste affichée jusqu'à sa décision."
    : "Votre version de cette fiche attend la décision du patron : il garde une autre version de cette fiche, ou ne l'a pas encore reçue, et c'est lui qui décidera. Une modification faite ici part de votre version.";
