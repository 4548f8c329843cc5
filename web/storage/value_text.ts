// A stored value as text. Records come back from old data, restores, packages and peers, so a
// field may hold an object or an array where a text was expected; String() throws on some of
// them ({"toString": 1}) and React refuses to draw them. Every view reads values through here.

/** The value as text: '' for null or undefined, an object or an array as its JSON text. */
export function value_text(valeur: unknown): string {
  if (typeof valeur === 'string') return valeur;
  if (valeur === null || valeur === undefined) return '';
  if (typeof valeur === 'number' || typeof valeur === 'boolean' || typeof valeur === 'bigint') return String(valeur);
  if (typeof valeur === 'symbol') return valeur.description ?? '';
  if (typeof valeur === 'function') return '';
  if (valeur instanceof Date) return Number.isNaN(valeur.getTime()) ? '' : valeur.toISOString();
  try {
    const json = JSON.stringify(valeur);
    if (typeof json === 'string') return json;
  } catch {
    // A cycle, a BigInt inside or a nesting too deep for JSON: the kind of value is all that can be said.
  }
  return Object.prototype.toString.call(valeur);
}
