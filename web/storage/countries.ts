export interface Country {
  nom: string;
  code: string;
  indicatif: string;
  devise: string;
  deviseAffichee: string;
}

const pays = (nom: string, code: string, indicatif: string, devise: string, deviseAffichee: string): Country =>
  Object.freeze({ nom, code, indicatif, devise, deviseAffichee });

export const COUNTRIES: readonly Country[] = Object.freeze([
  pays('Cameroun', 'CM', '+237', 'XAF', 'FCFA'),
  pays('République centrafricaine', 'CF', '+236', 'XAF', 'FCFA'),
  pays('République du Congo', 'CG', '+242', 'XAF', 'FCFA'),
  pays('Gabon', 'GA', '+241', 'XAF', 'FCFA'),
  pays('Tchad', 'TD', '+235', 'XAF', 'FCFA'),
  pays('Bénin', 'BJ', '+229', 'XOF', 'FCFA'),
  pays('Burkina Faso', 'BF', '+226', 'XOF', 'FCFA'),
  pays("Côte d'Ivoire", 'CI', '+225', 'XOF', 'FCFA'),
  pays('Mali', 'ML', '+223', 'XOF', 'FCFA'),
  pays('Niger', 'NE', '+227', 'XOF', 'FCFA'),
  pays('Sénégal', 'SN', '+221', 'XOF', 'FCFA'),
  pays('Togo', 'TG', '+228', 'XOF', 'FCFA'),
  pays('République démocratique du Congo', 'CD', '+243', 'CDF', 'CDF'),
]);

export const DEFAULT_COUNTRY_CODE = 'CG';

export function country_by_code(code?: string | null): Country {
  return (
    COUNTRIES.find((c) => c.code === code) ?? (COUNTRIES.find((c) => c.code === DEFAULT_COUNTRY_CODE) as Country)
  );
}

/** The right-hand header block that choosing a country writes into the settings. */
export function country_mentions(pays: Country): string {
  return `${pays.nom}\nDevise : ${pays.deviseAffichee} (${pays.devise})`;
}
