// Short labels, placeholders and hints derived from each field's catalogue label, and the adaptive
// placement of the form's inputs: percentage rows on wide screens, half and third spans on phones.
// In these rules a "word" boundary is ASCII-only (JavaScript's \b), as accented letters are not word characters.
import type { FieldDefinition } from '../catalogue/catalogue_model';
import { is_amount_field, is_km_field } from './field_presentation';
import { trim_label_tail } from './label_tail';

export interface FieldLabelInfo {
  label: string;
  labelComplet: string;
  placeholder: string;
  hint: string;
  tooltip: string;
  largeurEmEstimee: number;
  compatibleDemiColonne: boolean;
  compatibleTiersColonne: boolean;
}

export type WidthProfile = 'pleine_largeur' | 'etendu' | 'genereux' | 'modere' | 'compact';
export type PhoneSpan = 'full' | 'half' | 'third';

export interface FieldLayout {
  cle: string;
  profil: WidthProfile;
  poidsBase: number;
  pourcentage: number;
  ligneIndex: number;
}

type LabelledField = Pick<FieldDefinition, 'cle' | 'libelle' | 'type'> &
  Partial<Pick<FieldDefinition, 'obligatoire' | 'court' | 'options' | 'auto'>>;

export { trim_label_tail };

export function capitalize_first(texte: string): string {
  const t = String(texte ?? '').trim();
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : t;
}

const CURRENCY_PARENTHESIS = /\s*\(\s*(?:FCFA|XAF|XOF|CDF|USD|EUR|F\s*CFA)[^)]*\)/giu;
const escape_regexp = (t: string) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function label_with_currency(label: string, est_montant: boolean, devise = 'FCFA'): string {
  const monnaie = String(devise ?? '').trim() || 'FCFA';
  let t = String(label ?? '')
    .replace(new RegExp(`\\s*\\(\\s*${escape_regexp(monnaie)}[^)]*\\)`, 'giu'), '')
    .replace(CURRENCY_PARENTHESIS, '')
    .replace(/\s{2,}/gu, ' ')
    .trim();
  t = trim_label_tail(t);
  return est_montant ? `${t} (${monnaie})` : t;
}

const WIDE = new Set(['M', 'W', '@', '#', '%']);
const CAPITALS = /^[A-ZÀÂÄÇÉÈÊËÎÏÔÖÙÛÜ]$/u;
const NARROW = new Set(['i', 'l', '1', '!', '.', ',', ';', ':', "'", '’', '|', '(', ')', '[', ']', ' ']);
const SLIM = new Set(['f', 'r', 't', 'j', '-', '/']);

export function estimate_label_width_em(texte: string): number {
  let total = 0;
  for (const c of String(texte ?? '')) {
    if (WIDE.has(c)) total += 0.9;
    else if (CAPITALS.test(c)) total += 0.66;
    else if (c === 'm' || c === 'w') total += 0.76;
    else if (NARROW.has(c)) total += 0.31;
    else if (SLIM.has(c)) total += 0.41;
    else total += 0.54;
  }
  return Math.round(total * 100) / 100;
}

const PARENTHESIS = /\s*\(([^)]*)\)/gu;
const PARENTHESIS_NOISE = /si\s|modifiable|anti-doublon|aucune faute|facultatif|obligatoire|auto|calcul|exemple|ex\.|non une/iu;

// Cleaning rules, applied in order; "é" accepts "e", "à" accepts "a", and a space is any run of spaces.
const REWRITES: [RegExp, string][] = [
  [/\bNum[ée]ro\s+d['’]/giu, 'N° '],
  [/\bNum[ée]ro\s+de\s+la\s+/giu, 'N° '],
  [/\bNum[ée]ro\s+du\s+/giu, 'N° '],
  [/\bNum[ée]ro\s+de\s+/giu, 'N° '],
  [/\bNum[ée]ro\s+/giu, 'N° '],
  [/\bDate\s+d['’]expiration\s+(?:de\s+l['’]|de\s+la\s+|du\s+)?/giu, 'Fin '],
  [/\bDate\s+de\s+mise\s+en\s+/giu, 'Date '],
  [/\bDate\s+pr[ée]vue\s+de\s+/giu, 'Date '],
  [/\bMontant\s+total\s+/giu, 'Total '],
  [/\bMontant\s+restant\s+[àa]\s+/giu, 'Reste à '],
  [/\bQuantit[ée]\s+totale\s+/giu, 'Qté '],
  [/\bQuantit[ée]\s+/giu, 'Qté '],
  [/\bNombre\s+total\s+de\s+/giu, 'Nb '],
  [/\bNombre\s+de\s+/giu, 'Nb '],
  [/\bR[ée]f[ée]rence\s+(?:du\s+|de\s+la\s+|d['’])?/giu, 'Réf. '],
  [/\bactuellement\s*/giu, ''],
  [/\b(?:concern|constat|enregistr)[ée]e?s?\b/giu, ''],
];

function clean_label(base: string): string {
  let t = base.replace(CURRENCY_PARENTHESIS, '');
  t = t.replace(PARENTHESIS, (m, contenu: string) => ([...contenu].length >= 9 ? '' : m));
  t = t.replace(PARENTHESIS, (m, contenu: string) => (PARENTHESIS_NOISE.test(contenu) ? '' : m));
  for (const [motif, remplacement] of REWRITES) t = t.replace(motif, remplacement);
  return t.replace(/\s{2,}/gu, ' ');
}

function short_label(base: string): string {
  let t = trim_label_tail(capitalize_first(clean_label(base)));
  if (t.length > 30 && t.includes(',')) {
    const avant = trim_label_tail(t.slice(0, t.indexOf(',')));
    if (avant.length >= 10) t = avant;
  }
  const et = /\s+et\s+/iu.exec(t);
  if (t.length > 32 && et) {
    const avant = trim_label_tail(t.slice(0, et.index));
    if (avant.length >= 12) t = avant;
  }
  return t || trim_label_tail(base);
}

const holds_any = (texte: string, mots: readonly string[]) => {
  const t = texte.toLowerCase();
  return mots.some((m) => t.includes(m));
};
const starts_with_any = (texte: string, mots: readonly string[]) => {
  const t = texte.toLowerCase();
  return mots.some((m) => t.startsWith(m));
};

const PHONE_KEY = ['telephone', 'tel', 'whatsapp'];
const PHONE_PLACEHOLDER = 'Ex. 06 612 34 56';
const NO_SHORT_OPTIONS_KEYS = ['pays', 'devise', 'modalite', 'mode_calcul', 'type_contrat', 'type_dossier', 'nature_piece'];
const BARE_HINTS = ['fcfa', 'xaf', 'xof', 'cdf', 'auto'];

function has_short_options(champ: LabelledField): boolean {
  const plus_long = Math.max(0, ...(champ.options ?? []).map((o) => [...String(o)].length));
  return plus_long <= 24 && !holds_any(champ.cle, NO_SHORT_OPTIONS_KEYS);
}

const FREE_TEXT_KEYS = [
  'nom_complet', 'client_nom', 'beneficiaire', 'prestataire', 'fournisseur', 'adresse', 'designation', 'intitule',
  'objet', 'motif', 'conditions', 'observations', 'commentaire', 'description', 'historique', 'circonstances',
];
const SHORT_TEXT_PREFIXES = [
  'code', 'ref', 'reference', 'numero', 'num', 'matricule', 'telephone', 'tel', 'whatsapp', 'heure', 'creneau', 'ville',
  'commune', 'quartier', 'lieu', 'salle', 'lot', 'categorie', 'serie', 'session', 'genre', 'sexe', 'civilite', 'pin',
];
const SHORT_TEXT_PARTS = ['telephone', 'tel', 'whatsapp', 'heure', 'code', 'numero', 'matricule'];

export function half_column_text(champ: LabelledField): boolean {
  if (champ.type === 'textarea') return false;
  if (holds_any(champ.cle, FREE_TEXT_KEYS)) return false;
  if (champ.auto) return true;
  if (starts_with_any(champ.cle, SHORT_TEXT_PREFIXES) || holds_any(champ.cle, SHORT_TEXT_PARTS)) return true;
  return champ.court === true;
}

const HALF_TYPES = ['date', 'montant', 'entier', 'decimal', 'calcule', 'statut'];
const THIRD_TYPES = ['decimal', 'entier', 'montant', 'calcule'];

export function field_label_info(champ: LabelledField, devise = 'FCFA'): FieldLabelInfo {
  const labelComplet = String(champ.libelle || champ.cle).trim();
  const premiere = /\(([^)]*)\)/u.exec(labelComplet);
  const texteIndice = premiere ? premiere[1].trim() : '';
  const base = labelComplet.replace(CURRENCY_PARENTHESIS, '').trim();
  const court = short_label(base);
  const montant = is_amount_field(champ.cle, champ.type);
  const label = label_with_currency(court, montant, devise);
  const largeurEmEstimee = estimate_label_width_em(champ.obligatoire ? `${label} *` : label);
  const compatibleDemiColonne =
    champ.type !== 'textarea' &&
    largeurEmEstimee <= 9.6 &&
    (HALF_TYPES.includes(champ.type) ||
      (champ.type === 'select' && has_short_options(champ)) ||
      (champ.type === 'texte' && half_column_text(champ)));
  const compatibleTiersColonne = compatibleDemiColonne && THIRD_TYPES.includes(champ.type) && largeurEmEstimee <= 6.8;

  let placeholder: string;
  if (montant) placeholder = 'Ex. 25 000';
  else if (is_km_field(champ)) placeholder = 'Ex. 148 200';
  else if (champ.type === 'entier') placeholder = 'Ex. 1';
  else if (champ.type === 'decimal') placeholder = 'Ex. 10,5';
  else if (holds_any(champ.cle, PHONE_KEY)) placeholder = PHONE_PLACEHOLDER;
  else if (champ.type === 'textarea') placeholder = 'Précisions ou notes (facultatif)';
  else placeholder = `Saisir ${court.toLowerCase()}`;

  let hint: string;
  if (texteIndice && !BARE_HINTS.includes(texteIndice.toLowerCase())) hint = capitalize_first(texteIndice);
  else if (montant) hint = 'Chiffres uniquement (espaces auto)';
  else if (champ.type === 'calcule') hint = 'Calcul automatique en temps réel';
  else if (champ.type === 'select' || champ.type === 'statut') hint = 'Choisir une option';
  else if (champ.type === 'textarea') hint = 'Notes facultatives';
  else hint = `Renseigner : ${court.toLowerCase()}`;

  return {
    label,
    labelComplet,
    placeholder,
    hint,
    tooltip: `${labelComplet} — ${hint}`,
    largeurEmEstimee,
    compatibleDemiColonne,
    compatibleTiersColonne,
  };
}

export function field_labels(champs: readonly LabelledField[], devise = 'FCFA'): Record<string, FieldLabelInfo> {
  const infos: Record<string, FieldLabelInfo> = {};
  const comptes = new Map<string, number>();
  for (const champ of champs) {
    const info = field_label_info(champ, devise);
    infos[champ.cle] = info;
    const k = info.label.toLowerCase();
    comptes.set(k, (comptes.get(k) ?? 0) + 1);
  }
  for (const champ of champs) {
    const info = infos[champ.cle];
    if ((comptes.get(info.label.toLowerCase()) ?? 0) < 2) continue;
    const label = label_with_currency(trim_label_tail(champ.libelle), is_amount_field(champ.cle, champ.type), devise);
    infos[champ.cle] = {
      ...info,
      label,
      largeurEmEstimee: estimate_label_width_em(champ.obligatoire ? `${label} *` : label),
    };
  }
  return infos;
}

export function phone_field_spans(champs: readonly LabelledField[], devise = 'FCFA'): Record<string, PhoneSpan> {
  const infos = champs.map((c) => field_label_info(c, devise));
  const spans: Record<string, PhoneSpan> = {};
  let attente: string | null = null;
  let i = 0;
  while (i < champs.length) {
    if (attente === null && i + 2 < champs.length) {
      const trio = [0, 1, 2].map((k) => champs[i + k]);
      const tous_tiers = [0, 1, 2].every((k) => infos[i + k].compatibleTiersColonne);
      const pourcentages = trio.every((c) => holds_any(c.cle, ['pct', 'pourcent']));
      const meme_type = trio.every((c) => c.type === trio[0].type);
      if (tous_tiers && (pourcentages || meme_type)) {
        for (const c of trio) spans[c.cle] = 'third';
        i += 3;
        continue;
      }
    }
    const champ = champs[i];
    if (infos[i].compatibleDemiColonne) {
      if (attente === null) attente = champ.cle;
      else {
        spans[attente] = 'half';
        spans[champ.cle] = 'half';
        attente = null;
      }
    } else {
      spans[champ.cle] = 'full';
      if (attente !== null) spans[attente] = 'full';
      attente = null;
    }
    i += 1;
  }
  if (attente !== null) spans[attente] = 'full';
  return spans;
}

const PROFILE_WEIGHTS: Record<WidthProfile, number> = {
  pleine_largeur: 100,
  etendu: 40,
  genereux: 30,
  modere: 20,
  compact: 10,
};
const profile = (profil: WidthProfile) => ({ profil, poidsBase: PROFILE_WEIGHTS[profil] });

const LONG_TEXT_KEYS = [
  'observation', 'observations', 'commentaire', 'commentaires', 'remarque', 'remarques', 'note_long', 'notes_long',
  'notelong', 'noteslong', 'description_long', 'descriptionlong', 'consignes',
];
const COMPACT_KEY =
  /^(?:age|nb_[a-z0-9_]*|nombre_[a-z0-9_]*|quantite|quantite_stock|qte|effectif|effectif_presents|duree|duree_jours|duree_minutes|heures|heures_prevues|note|note_obtenue|note_visee|taux|pourcent|pourcentage|rang|score|seuil|seuil_alerte|seuil_mini|code_postal|cp)$/i;
const SIZED_NUMBER_KEYS = [
  'kilometr', 'compteur', 'annee', 'surface', 'superficie', 'montant', 'prix', 'cout', 'valeur', 'budget', 'solde',
  'reste', 'verse', 'attendu', 'salaire', 'loyer', 'taxe',
];
const NAME_KEYS = [
  'nom_complet', 'nom_prenom', 'client_nom', 'nom_client', 'nom_organisme', 'nom_structure', 'signataire_nom',
  'beneficiaire', 'employe', 'salarie', 'responsable', 'enseignant', 'designation', 'intitule', 'libelle', 'motif',
  'sujet', 'theme', 'objet', 'formation', 'matiere', 'article', 'prestation', 'evenement', 'email', 'courriel',
];
const PLACE_KEYS = [
  'adresse', 'rue', 'avenue', 'boulevard', 'voie', 'lieu', 'emplacement', 'etablissement', 'centre', 'organisme',
  'prestataire', 'fournisseur', 'grossiste', 'bailleur', 'compagnie', 'destination', 'departement', 'ministere',
  'categorie', 'rubrique', 'poste', 'volet', 'bloc', 'service', 'guichet', 'chapitre', 'procedure', 'itineraire',
  'trajet', 'bien', 'logement', 'immeuble', 'fonction', 'signataire_fonction', 'mutuelle', 'entite',
];
const SHORT_VALUE_KEYS = [
  'ville', 'commune', 'localite', 'quartier', 'cellule', 'pays', 'zone', 'telephone', 'tel', 'whatsapp', 'date',
  'statut', 'etat', 'mode_', 'sens', 'type_', 'session', 'serie', 'niveau', 'salle', 'rayon', 'creneau', 'plaque',
  'lot', 'code', 'ref', 'reference', 'numero', 'num', 'matricule', 'civilite', 'sexe', 'genre', 'pin', 'identifiant',
  'kilometr', 'surface', 'superficie',
];

export function width_profile(champ: LabelledField): { profil: WidthProfile; poidsBase: number } {
  const cle = String(champ.cle ?? '').trim();
  const type = String(champ.type || 'texte').toLowerCase();
  const libelle = String(champ.libelle ?? '');
  if (type === 'textarea' || holds_any(cle, LONG_TEXT_KEYS)) return profile('pleine_largeur');
  if (COMPACT_KEY.test(cle) || /\b(?:âge|age)\b/i.test(libelle)) return profile('compact');
  if ((type === 'entier' || type === 'decimal') && !holds_any(cle, SIZED_NUMBER_KEYS)) return profile('compact');
  if (['date', 'montant', 'calcule', 'statut', 'booleen'].includes(type)) return profile('modere');
  if (/^(?:code|ref|reference|numero|num|matricule)(?:_|$)/i.test(cle)) return profile('modere');
  if (type === 'select') {
    const longue = (champ.options ?? []).some((o) => [...String(o)].length > 24);
    return profile(longue || holds_any(cle, PLACE_KEYS) ? 'genereux' : 'modere');
  }
  if (holds_any(cle, NAME_KEYS) || /\bnom\s+complet\b/i.test(libelle)) return profile('etendu');
  if (holds_any(cle, PLACE_KEYS) || /\badresse\b/i.test(libelle)) return profile('genereux');
  if (holds_any(cle, SHORT_VALUE_KEYS) || /\b(?:ville|commune|localité|téléphone)\b/i.test(libelle)) {
    return profile('modere');
  }
  if (champ.court) return profile('modere');
  return profile('genereux');
}

export function distribute_percentages(poids: readonly number[]): number[] {
  const n = poids.length;
  if (n === 0) return [];
  if (n === 1) return [100];
  const somme = poids.reduce((a, b) => a + b, 0);
  if (somme <= 0) {
    const part = Math.floor(100 / n);
    return poids.map((_, i) => part + (i === 0 ? 100 - part * n : 0));
  }
  if (somme === 100) return [...poids];
  const parts = poids.map((p) => (p / somme) * 100);
  const pct = parts.map((p) => Math.max(10, Math.floor(p)));
  let total = pct.reduce((a, b) => a + b, 0);
  if (total < 100) {
    const ordre = parts
      .map((p, i) => i)
      .sort((a, b) => parts[b] - Math.floor(parts[b]) - (parts[a] - Math.floor(parts[a])) || poids[b] - poids[a] || a - b);
    for (let k = 0; total < 100; k += 1, total += 1) pct[ordre[k % n]] += 1;
  } else if (total > 100) {
    const ordre = pct.map((_, i) => i).sort((a, b) => pct[b] - pct[a] || a - b);
    for (let passe = 0; passe < 4 && total > 100; passe += 1) {
      for (const i of ordre) {
        if (total <= 100) break;
        if (pct[i] <= 10) continue;
        pct[i] -= 1;
        total -= 1;
      }
    }
  }
  return pct;
}

export function form_layout_rows(champs: readonly LabelledField[]): Record<string, FieldLayout> {
  const profils = new Map(champs.map((c) => [c.cle, width_profile(c)]));
  const poids = (cle: string) => profils.get(cle)!.poidsBase;
  const somme = (rang: string[]) => rang.reduce((t, c) => t + poids(c), 0);
  const est_pleine = (rang: string[]) => rang.length === 1 && poids(rang[0]) >= 100;

  const rangs: string[][] = [];
  let courant: string[] = [];
  for (const champ of champs) {
    if (poids(champ.cle) >= 100) {
      if (courant.length) rangs.push(courant);
      rangs.push([champ.cle]);
      courant = [];
      continue;
    }
    if (courant.length && (somme(courant) + poids(champ.cle) > 100 || courant.length >= 4)) {
      rangs.push(courant);
      courant = [];
    }
    courant.push(champ.cle);
  }
  if (courant.length) rangs.push(courant);

  // A lone narrow field joins the row above it, or takes that row's last field as its partner.
  for (let r = 1; r < rangs.length; r += 1) {
    const rang = rangs[r];
    const precedent = rangs[r - 1];
    if (rang.length !== 1 || poids(rang[0]) > 30 || est_pleine(precedent)) continue;
    if (precedent.length < 4 && somme(precedent) + poids(rang[0]) <= 115) {
      precedent.push(rang[0]);
      rangs.splice(r, 1);
      r -= 1;
    } else if (precedent.length >= 2) {
      rang.unshift(precedent.pop()!);
    }
  }

  const dispositions: Record<string, FieldLayout> = {};
  rangs.forEach((rang, ligneIndex) => {
    const pourcentages = distribute_percentages(rang.map(poids));
    rang.forEach((cle, i) => {
      dispositions[cle] = { cle, ...profils.get(cle)!, pourcentage: pourcentages[i], ligneIndex };
    });
  });
  return dispositions;
}
