// Which fields hold amounts: read by the record rules wherever a record enters, and by every display.
import type { FieldType } from '../catalogue/catalogue_model';

const NOT_AMOUNT_HINTS = ['pct', 'pourcent', 'taux', 'nb_', 'nombre_', 'quantite', 'qte', 'duree', 'mois', 'jour', 'heure', 'age', 'note', 'score', 'km', 'kilometr', 'annee'];
const AMOUNT_HINTS = ['montant', 'solde', 'total', 'verse', 'attendu', 'arriere', 'avance', 'cout', 'prix', 'valeur', 'recette', 'charge', 'benefice', 'marge', 'reste', 'acompte', 'tarif', 'frais', 'cotisation', 'loyer', 'salaire', 'caution', 'plafond', 'contrib', 'penalite', 'amende'];

export const contains_any = (texte: string, morceaux: readonly string[]) => {
  const t = texte.toLowerCase();
  return morceaux.some((m) => t.includes(m));
};

export function is_amount_field(cle: string, type: FieldType | string): boolean {
  if (type === 'montant') return true;
  if (contains_any(cle, NOT_AMOUNT_HINTS)) return false;
  if (type === 'calcule' || type === 'entier' || type === 'decimal') return contains_any(cle, AMOUNT_HINTS);
  return false;
}
