// The shape of a module of the catalogue, and the rules that follow from it: database schema,
// new-record defaults, computed fields and indicators.
import { amount_total, type AmountTotal } from '../values/amounts';
import { today_fr } from '../values/dates';

export type FieldType =
  | 'texte'
  | 'textarea'
  | 'date'
  | 'select'
  | 'statut'
  | 'entier'
  | 'montant'
  | 'calcule'
  | 'booleen'
  | 'decimal';

export type FieldValues = Record<string, unknown>;

export interface FieldDefinition {
  cle: string;
  libelle: string;
  type: FieldType;
  obligatoire?: boolean;
  court?: boolean;
  options?: readonly string[];
  auto?: () => unknown;
  calcule?: (valeurs: FieldValues) => unknown;
}

export interface KpiDefinition {
  libelle: string;
  estMontant?: boolean;
  /** An amount indicator's total may be a BigInt when a double could not hold it exactly. */
  formule: (enregistrements: readonly FieldValues[]) => AmountTotal;
  unite?: string;
}

export interface DocumentDefinition {
  id: string;
  nom: string;
  format: 'A4';
  signable: true;
}

export type SortDirection = 'asc' | 'desc';

export interface ModuleDefinition {
  id: string;
  nom: string;
  nomCourt: string;
  icone: string;
  table: string;
  objetCentral: string;
  champs: readonly FieldDefinition[];
  colonnes: readonly string[];
  triDefaut?: { colonne: string; sens: SortDirection };
  indicateurs: readonly KpiDefinition[];
  documents: readonly DocumentDefinition[];
  exemples: readonly FieldValues[];
  parametres: readonly unknown[];
}

export const TECHNICAL_INDEX_KEYS = ['id', 'cree_le', 'est_exemple', 'est_formation'] as const;

/** The keys of a stored record that the store sets, never the form. */
export const TECHNICAL_KEYS = ['op_uuid', 'cree_le', 'modifie_le', 'modifie_par', 'version_enregistrement', 'est_exemple', 'est_formation'] as const;

/** The declared keys of a module table: the technical keys, then the first four list columns, once each. */
export function table_schema(module: ModuleDefinition): string {
  const cles: string[] = [];
  for (const cle of [...TECHNICAL_INDEX_KEYS, ...module.colonnes.slice(0, 4)]) {
    if (cle && !cles.includes(cle)) cles.push(cle);
  }
  return cles.join(', ');
}

export function initial_sort(module: ModuleDefinition): { colonne: string | null; sens: SortDirection } {
  return module.triDefaut ? { ...module.triDefaut } : { colonne: null, sens: 'desc' };
}

export function status_field(module: ModuleDefinition): FieldDefinition | undefined {
  return module.champs.find((c) => c.type === 'statut');
}

export function required_fields(module: ModuleDefinition): FieldDefinition[] {
  return module.champs.filter((c) => c.obligatoire === true);
}

export function default_values(module: ModuleDefinition): FieldValues {
  const valeurs: FieldValues = {};
  for (const champ of module.champs) {
    if (champ.auto) valeurs[champ.cle] = champ.auto();
    else if (champ.type === 'date') valeurs[champ.cle] = today_fr();
    else if ((champ.type === 'statut' || champ.type === 'select') && champ.options?.length) {
      valeurs[champ.cle] = champ.options[0];
    } else if (champ.type === 'booleen') valeurs[champ.cle] = true;
    else valeurs[champ.cle] = '';
  }
  return valeurs;
}

/** Recomputes every computed field in field order; each sees the values computed before it. */
export function apply_computed_fields(module: ModuleDefinition, valeurs: FieldValues): FieldValues {
  const resultat: FieldValues = { ...valeurs };
  for (const champ of module.champs) {
    if (champ.type === 'calcule' && champ.calcule) resultat[champ.cle] = champ.calcule(resultat);
  }
  return resultat;
}

export function indicator_value(kpi: KpiDefinition, enregistrements: readonly FieldValues[]): AmountTotal {
  return kpi.formule(enregistrements);
}

export const CANCELLED_STATUS = 'Annulée';

export function amount_sum(libelle: string, cle: string): KpiDefinition {
  return {
    libelle,
    estMontant: true,
    formule: (liste) => amount_total(liste.filter((e) => e.statut !== CANCELLED_STATUS).map((e) => e[cle])),
  };
}

export function status_count(libelle: string, statut: string): KpiDefinition {
  return { libelle, formule: (liste) => liste.filter((e) => e.statut === statut).length };
}

export function total_count(libelle: string): KpiDefinition {
  return { libelle, formule: (liste) => liste.length };
}
