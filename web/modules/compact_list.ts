// The phone list: three columns, short headers and badges, status colours and the totals row.
import type { FieldDefinition, FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { first_column_value, sheet_title } from './record_sheet';
import { is_amount_field } from './field_presentation';
import { amount_total, type AmountTotal } from '../values/amounts';
import { value_text } from '../storage/value_text';

export interface PhoneColumn {
  cle: string;
  libelleCourt: string;
  type: string;
  align: 'right' | 'center' | 'left';
  estMontant: boolean;
}

export type StatusColour = 'vert' | 'orange' | 'rouge' | 'gris' | '';

const ACCENT_CLASSES: Record<string, string> = { é: '[ée]', è: '[èe]', ô: '[ôo]', à: '[àa]', û: '[ûu]' };

/** A pattern of the rules below as a case-blind expression: accents optional, a space as any white space. */
function loose(pattern: string): string {
  return Array.from(pattern)
    .map((c) => ACCENT_CLASSES[c] ?? (c === ' ' ? '\\s+' : c.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&')))
    .join('');
}

const starts = (...patterns: string[]) => new RegExp(`^(?:${patterns.map(loose).join('|')})`, 'iu');
const anywhere = (...patterns: string[]) => new RegExp(patterns.map(loose).join('|'), 'iu');

const without_parentheses = (texte: string) => texte.replace(/\s*\([^)]*\)/gu, '').trim();

const COLUMN_RULES: ReadonlyArray<[RegExp, string]> = [
  [starts('numéro', 'n°', 'référence', 'réf.'), 'Réf.'],
  [starts('catégorie'), 'Cat.'],
  [starts('date'), 'Date'],
  [starts('montant réellement versé', 'versé'), 'Versé'],
  [starts('montant attendu', 'attendu'), 'Attendu'],
  [new RegExp(`^${loose('reste à verser')}|${loose('arriér')}`, 'iu'), 'Arriéré'],
  [starts('solde'), 'Solde'],
  [starts('coût'), 'Coût'],
  [starts('montant', 'total'), 'Montant'],
  [starts('prix', 'valeur'), 'Prix'],
];

function first_fitting_word(texte: string, decoupe: RegExp, min: number): string {
  if (texte.length <= 12) return texte;
  const premier = texte.split(decoupe)[0] ?? '';
  return premier.length >= min && premier.length <= 12 ? premier : texte;
}

export function short_column_label(champ: Pick<FieldDefinition, 'libelle' | 'type'> | null | undefined, cle: string): string {
  const texte = without_parentheses(champ ? champ.libelle : cle);
  if (champ?.type === 'statut' || starts('statut').test(texte)) return 'Statut';
  for (const [regle, libelle] of COLUMN_RULES) if (regle.test(texte)) return libelle;
  return first_fitting_word(texte, /\s+/u, 3);
}

const STATUS_RULES: ReadonlyArray<[RegExp, string]> = [
  [anywhere('conforme', 'en règle'), 'Conforme'],
  [anywhere('acquisition'), 'Acquisition'],
  [anywhere('partiel'), 'Partiel'],
  [anywhere('déclaré', 'signalé'), 'Déclaré'],
  [anywhere('versée', 'contribution vers'), 'Versée'],
  [anywhere('versé', 'encaissé', 'soldé'), 'Versé'],
  [anywhere('clos', 'clôturé', 'archivé', 'résolu', 'terminé'), 'Clos'],
  [anywhere('en service', 'actif', 'active', 'exploitation'), 'Actif'],
  [anywhere('attente', 'à valider', 'à prévoir'), 'En attente'],
  [anywhere('en cours', 'suivi'), 'En cours'],
  [anywhere('retard', 'impayé', 'arriéré', 'échu'), 'Retard'],
  [anywhere('annulé', 'rejeté', 'suspendu', 'résilié'), 'Annulé'],
  [anywhere('payé', 'réglé'), 'Payé'],
  [anywhere('validé', 'confirmé', 'approuvé'), 'Validé'],
];

export function short_status_label(valeur: unknown): string {
  const texte = value_text(valeur).trim();
  if (!texte) return '—';
  const bas = texte.toLowerCase();
  for (const [regle, libelle] of STATUS_RULES) if (regle.test(bas)) return libelle;
  return first_fitting_word(texte, /[\s—–\-/]+/u, 4);
}

const COLOUR_GROUPS: ReadonlyArray<[readonly string[], StatusColour]> = [
  [['pay', 'valid', 'term', 'actif', 'service', 'confirm', 'conform', 'vers'], 'vert'],
  [['attent', 'cours', 'bas', 'planif', 'partiel', 'acquis', 'déclar', 'declar', 'suivi'], 'orange'],
  [['annul', 'rejet', 'retard', 'suspend', 'impay'], 'rouge'],
  [['archiv', 'clos', 'clôtur'], 'gris'],
];

export function status_colour(valeur: unknown): StatusColour {
  const bas = value_text(valeur).toLowerCase();
  for (const [morceaux, couleur] of COLOUR_GROUPS) if (morceaux.some((m) => bas.includes(m))) return couleur;
  return '';
}

export function phone_columns(module: ModuleDefinition, nombre = 3): PhoneColumn[] {
  const champ_de = (cle: string) => module.champs.find((c) => c.cle === cle);
  const type_de = (cle: string) => champ_de(cle)?.type ?? 'texte';
  const candidats = module.colonnes.length > 0 ? [...module.colonnes] : module.champs.slice(0, nombre).map((c) => c.cle);
  if (candidats.length === 0) return [];
  const premier = candidats[0];
  const statut = candidats.find((cle) => type_de(cle) === 'statut');
  const montant = candidats.find((cle) => cle !== premier && is_amount_field(cle, type_de(cle)));
  const place = statut ? nombre - 1 : nombre;
  const pris: string[] = [premier];
  for (const cle of candidats) {
    if (pris.length >= place) break;
    if (cle === statut || cle === montant || pris.includes(cle)) continue;
    pris.push(cle);
  }
  if (montant && !pris.includes(montant)) {
    if (pris.length < place) pris.push(montant);
    else if (pris.length >= 2) pris[pris.length - 1] = montant;
    else pris.push(montant);
  }
  if (statut && !pris.includes(statut) && pris.length < nombre) pris.push(statut);
  return pris.slice(0, nombre).map((cle) => {
    const type = type_de(cle);
    const estMontant = is_amount_field(cle, type);
    const align: PhoneColumn['align'] =
      estMontant || type === 'entier' || type === 'decimal' ? 'right' : type === 'statut' || type === 'date' ? 'center' : 'left';
    return { cle, libelleCourt: short_column_label(champ_de(cle), cle), type, align, estMontant };
  });
}

export function phone_list_totals(
  lignes: readonly Record<string, unknown>[],
  colonnes: readonly PhoneColumn[],
): Record<string, AmountTotal> | null {
  const montants = colonnes.filter((c) => c.estMontant);
  if (lignes.length === 0 || montants.length === 0) return null;
  const totaux: Record<string, AmountTotal> = {};
  for (const colonne of montants) totaux[colonne.cle] = amount_total(lignes.map((ligne) => ligne[colonne.cle]));
  return totaux;
}

/** A record named as its sheet's title names it; only a record without that value falls back to its id. */
export function record_label(module: ModuleDefinition, enregistrement: FieldValues): string {
  return first_column_value(module, enregistrement) === null ? value_text(enregistrement.id) : sheet_title(module, enregistrement);
}
