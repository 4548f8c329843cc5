// How the conflict dialog shows one value: whole when short; cut otherwise, with its length, so
// that a member's megabyte-long text never has to be laid out before the owner asks to read it.

/** Characters shown of a long value before the owner asks for the whole. */
export const CONFLICT_VALUE_SHOWN = 300;

export interface CutValue {
  /** What is shown while the value is cut: the whole value when it is short. */
  debut: string;
  /** Whether the value is longer than what is shown. */
  coupee: boolean;
  /** « 1 000 000 caractères », for a cut value; "" otherwise. */
  longueur: string;
}

const GROUPED = new Intl.NumberFormat('fr-FR');

/** The start of `texte`, never splitting a character written as two UTF-16 units. */
export function cut_value(texte: string, max = CONFLICT_VALUE_SHOWN): CutValue {
  if (texte.length <= max) return { debut: texte, coupee: false, longueur: '' };
  const code = texte.charCodeAt(max - 1);
  const fin = code >= 0xd800 && code <= 0xdbff ? max - 1 : max;
  return { debut: `${texte.slice(0, fin)}…`, coupee: true, longueur: `${GROUPED.format(texte.length)} caractères` };
}
