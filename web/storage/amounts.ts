const NBSP = '\u00A0';

/** The numeric value of an amount cell: anything that is not a finite number counts as 0. */
export function amount_number(valeur: unknown): number {
  if (valeur === null || valeur === undefined || valeur === '') return 0;
  let n: number;
  try {
    n = typeof valeur === 'number' ? valeur : Number(valeur);
  } catch {
    return 0;
  }
  return Number.isFinite(n) ? n : 0;
}

export function format_amount(valeur: unknown, devise = 'FCFA'): string {
  const arrondi = Math.round(amount_number(valeur));
  // BigInt keeps every digit of large amounts, where toString would switch to exponent form.
  const chiffres = BigInt(Math.abs(arrondi)).toString();
  let groupes = '';
  for (let fin = chiffres.length; fin > 0; fin -= 3) {
    const bloc = chiffres.slice(Math.max(0, fin - 3), fin);
    groupes = groupes ? `${bloc}${NBSP}${groupes}` : bloc;
  }
  return `${arrondi < 0 ? '-' : ''}${groupes} ${devise}`;
}
