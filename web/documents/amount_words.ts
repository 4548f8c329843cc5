// An amount written in French words for receipts, following the traditional rules (hyphens only
// below one hundred, "et" in 21 to 71), and which documents are money documents.
import { amount_number } from '../values/amounts';

const UNITS = [
  'zéro', 'un', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf',
  'dix', 'onze', 'douze', 'treize', 'quatorze', 'quinze', 'seize', 'dix-sept', 'dix-huit', 'dix-neuf',
];
const TENS = ['', '', 'vingt', 'trente', 'quarante', 'cinquante', 'soixante', 'soixante', 'quatre-vingt', 'quatre-vingt'];

export function words_below_100(n: number, final: boolean): string {
  if (n < 20) return UNITS[n];
  const t = Math.floor(n / 10);
  const u = n % 10;
  if (t === 7 || t === 9) {
    if (t === 7 && u === 1) return 'soixante et onze';
    return `${TENS[t]}-${UNITS[10 + u]}`;
  }
  if (t === 8) {
    if (u === 0) return final ? 'quatre-vingts' : 'quatre-vingt';
    return `quatre-vingt-${UNITS[u]}`;
  }
  if (u === 0) return TENS[t];
  if (u === 1) return `${TENS[t]} et un`;
  return `${TENS[t]}-${UNITS[u]}`;
}

export function words_below_1000(n: number, final: boolean): string {
  if (n < 100) return words_below_100(n, final);
  const h = Math.floor(n / 100);
  const r = n % 100;
  const hundreds = h === 1 ? 'cent' : `${UNITS[h]} cent${r === 0 && final ? 's' : ''}`;
  return r === 0 ? hundreds : `${hundreds} ${words_below_100(r, final)}`;
}

/** Milliards, millions, thousands and units of a non-negative integer. */
function groups_of(n: number): string[] {
  const milliards = Math.floor(n / 1e9);
  const millions = Math.floor((n % 1e9) / 1e6);
  const thousands = Math.floor((n % 1e6) / 1e3);
  const units = n % 1e3;
  const parts: string[] = [];
  if (milliards > 0) {
    // A thousand milliards and more: the count of milliards is itself written as a number
    // ("mille milliards", "deux mille milliards"), never as hundreds ("dix cents milliards").
    const count = milliards < 1000 ? words_below_1000(milliards, true) : groups_of(milliards).join(' ');
    parts.push(`${count} milliard${milliards > 1 ? 's' : ''}`);
  }
  if (millions > 0) parts.push(`${words_below_1000(millions, true)} million${millions > 1 ? 's' : ''}`);
  if (thousands === 1) parts.push('mille');
  else if (thousands > 0) parts.push(`${words_below_1000(thousands, false)} mille`);
  if (units > 0) parts.push(words_below_1000(units, true));
  return parts;
}

export function number_to_words_fr(value: number): string {
  const n = Number.isFinite(value) ? Math.trunc(value) : 0;
  const abs = Math.abs(n);
  if (abs === 0) return 'zéro';
  const words = groups_of(abs).join(' ');
  return n < 0 ? `moins ${words}` : words;
}

export function currency_name_fr(code: string | undefined | null, plural: boolean): string {
  const c = String(code ?? '').trim().toUpperCase() || 'FCFA';
  if (c === 'CDF') return plural ? 'francs congolais' : 'franc congolais';
  if (c === 'EUR' || c === '€') return plural ? 'euros' : 'euro';
  if (c === 'USD' || c === '$') return plural ? 'dollars américains' : 'dollar américain';
  return plural ? 'francs CFA' : 'franc CFA';
}

export function amount_in_words(amount: unknown, currency = 'FCFA'): string {
  // Halves go upwards (2.5 gives 3, -2.5 gives -2); -0.4 gives 0, never "moins zéro".
  const n = Math.floor(amount_number(amount) + 0.5) || 0;
  const text = `${number_to_words_fr(n)} ${currency_name_fr(currency, Math.abs(n) > 1)}`;
  return text.charAt(0).toLocaleUpperCase('fr-FR') + text.slice(1);
}

const FINANCIAL_WORDS = [
  'contrat', 'reçu', 'recu', 'quittance', 'facture', 'vente', 'versement', 'caisse', 'encaissement', 'paiement', 'paie',
  'bulletin', 'cotisation', 'loyer', 'acompte', 'solde', 'décharge', 'decharge', 'indemnit', 'contribution', 'honoraire',
  'devis', 'commande', 'règlement', 'reglement',
];

export function is_financial_document(title: string, table: string): boolean {
  const text = `${title ?? ''} ${table ?? ''}`.toLowerCase();
  return FINANCIAL_WORDS.some((w) => text.includes(w));
}
