// Record dates are typed, shown and stored as JJ/MM/AAAA; ISO form is used only to validate and sort.

export type DateParseResult = { valide: true; iso: string } | { valide: false; erreur: string };

const DATE_FR = /^(\d{2})\/(\d{2})\/(\d{4})$/;
const ISO_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

export function parse_date_fr(texte: string): DateParseResult {
  const t = String(texte ?? '').trim();
  const m = DATE_FR.exec(t);
  if (!m) return { valide: false, erreur: 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).' };
  const [, jj, mm, aaaa] = m;
  const jour = Number(jj);
  const mois = Number(mm);
  const annee = Number(aaaa);
  if (mois < 1 || mois > 12) return { valide: false, erreur: 'Le mois doit être compris entre 01 et 12.' };
  if (annee < 1900 || annee > 2100) {
    return { valide: false, erreur: "L'année doit être comprise entre 1900 et 2100." };
  }
  const d = new Date(Date.UTC(annee, mois - 1, jour));
  if (d.getUTCFullYear() !== annee || d.getUTCMonth() !== mois - 1 || d.getUTCDate() !== jour) {
    return { valide: false, erreur: `La date ${t} n'existe pas dans le calendrier.` };
  }
  return { valide: true, iso: `${aaaa}-${mm}-${jj}` };
}

export function iso_to_date_fr(texte: string): string {
  const m = ISO_PREFIX.exec(String(texte ?? '').trim());
  if (!m) return texte;
  return `${m[3]}/${m[2]}/${m[1]}`;
}

const deux = (n: number) => String(n).padStart(2, '0');

export function date_fr_of(d: Date): string {
  return `${deux(d.getDate())}/${deux(d.getMonth() + 1)}/${String(d.getFullYear()).padStart(4, '0')}`;
}

export function today_fr(): string {
  return date_fr_of(new Date());
}
