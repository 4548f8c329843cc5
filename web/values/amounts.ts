const NBSP = '\u00A0';
const SPACES = /[\s\u00A0\u202F]/gu;
/** Decimal writing only: a stored "0x10" or "Infinity" is no amount. */
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/iu;

/**
 * The one reading of a stored amount, shared by the display, the totals, the receipt and the
 * amount in words. Stored texts come from older data, restores and syncs: spaces of every kind
 * are dropped and the first "," is the decimal point, so "150 000" is 150000. Anything that is
 * not a finite number counts as 0.
 */
export function amount_number(valeur: unknown): number {
  let n: number;
  if (typeof valeur === 'number') n = valeur;
  else if (typeof valeur === 'bigint') n = Number(valeur);
  else if (typeof valeur === 'string') n = number_in_text(valeur) ?? NaN;
  else return 0;
  return Number.isFinite(n) ? n : 0;
}

/** The number a text writes as `amount_number` reads it (possibly infinite), or null when it writes none. */
export function number_in_text(texte: string): number | null {
  const t = texte.replace(SPACES, '').replace(',', '.');
  return DECIMAL.test(t) ? Number(t) : null;
}

/** A total: a number to the cent while a double holds it exactly, else whole units kept exact. */
export type AmountTotal = number | bigint;

// Each amount is summed in millionths, so centimes are rounded once, on the total.
const SCALE = 1_000_000n;
const CENTS_PER_SCALE = 10_000n;

function scaled(n: number): bigint {
  const entier = Math.trunc(n);
  return BigInt(entier) * SCALE + BigInt(Math.round((n - entier) * Number(SCALE)));
}

/** a / d rounded to the nearest whole number, a half going up (towards +∞), for d > 0. */
function divide_half_up(a: bigint, d: bigint): bigint {
  const doubled = 2n * a + d;
  const q = doubled / (2n * d);
  // BigInt division truncates towards zero; the rounding needs the floor.
  return doubled % (2n * d) < 0n ? q - 1n : q;
}

/**
 * The sum of amounts, each read by `amount_number`, rounded to the cent (a half going up). Kept
 * exact whatever the values: two amounts of 1e308 add up to 2e308, never to Infinity shown as 0.
 */
export function amount_total(valeurs: Iterable<unknown>): AmountTotal {
  let somme = 0n;
  for (const v of valeurs) somme += scaled(amount_number(v));
  const centimes = divide_half_up(somme, CENTS_PER_SCALE);
  if (centimes <= BigInt(Number.MAX_SAFE_INTEGER) && centimes >= BigInt(Number.MIN_SAFE_INTEGER)) return Number(centimes) / 100;
  return divide_half_up(centimes, 100n);
}

/** The amount rounded to whole units (a half going up); a BigInt is already whole. */
function whole_units(valeur: unknown): bigint {
  if (typeof valeur === 'bigint') return valeur;
  // BigInt keeps every digit of large amounts, where toString would switch to exponent form.
  return BigInt(Math.round(amount_number(valeur)));
}

export function format_amount(valeur: unknown, devise = 'FCFA'): string {
  const arrondi = whole_units(valeur);
  const chiffres = (arrondi < 0n ? -arrondi : arrondi).toString();
  let groupes = '';
  for (let fin = chiffres.length; fin > 0; fin -= 3) {
    const bloc = chiffres.slice(Math.max(0, fin - 3), fin);
    groupes = groupes ? `${bloc}${NBSP}${groupes}` : bloc;
  }
  return `${arrondi < 0n ? '-' : ''}${groupes} ${devise}`;
}
