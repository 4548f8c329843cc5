import { describe, expect, it } from 'vitest';
import { MODULES, module_by_id } from '../catalogue/catalogue';
import {
  phone_columns,
  phone_list_totals,
  record_label,
  short_column_label,
  short_status_label,
  status_colour,
} from './compact_list';
import type { ModuleDefinition } from '../catalogue/catalogue_model';

const module1 = module_by_id('module1')!;

describe('phone_columns of the five modules', () => {
  it.each([
    ['module1', [['num_dossier', 'Réf.', 'left'], ['nom_enfant', 'Nom', 'left'], ['cout_mensuel_charge', 'Budget', 'right']]],
    ['module2', [['ref_scolarite', 'Réf.', 'left'], ['date_rentree', 'Date', 'center'], ['frais_ecolage_kits', 'Frais', 'right']]],
    ['module3', [['num_bon_economat', 'Réf.', 'left'], ['date_mouvement', 'Date', 'center'], ['valeur_estimee', 'Prix', 'right']]],
    ['module4', [['code_planning', 'Matricule', 'left'], ['nom_intervenant', 'Nom', 'left'], ['indemnite_salaire', 'Salaire', 'right']]],
    ['module5', [['num_recu_don', 'Réf.', 'left'], ['date_don', 'Date', 'center'], ['montant_attendu', 'Promesse', 'right']]],
  ])('%s', (id, attendu) => {
    const colonnes = phone_columns(module_by_id(id) as ModuleDefinition);
    expect(colonnes.map((c) => [c.cle, c.libelleCourt, c.align])).toEqual(attendu);
    expect(colonnes.map((c) => c.estMontant)).toEqual([false, false, true]);
  });

  it('places a status column last and an amount in the room left', () => {
    const base = MODULES[0];
    const module = { ...base, colonnes: ['nom_enfant', 'statut', 'cout_mensuel_charge', 'origine_placement'] };
    expect(phone_columns(module).map((c) => c.cle)).toEqual(['nom_enfant', 'cout_mensuel_charge', 'statut']);
    // With one ordinary place the amount is still added, and the status no longer fits.
    expect(phone_columns(module, 2).map((c) => c.cle)).toEqual(['nom_enfant', 'cout_mensuel_charge']);
    const sans = { ...base, colonnes: [] };
    expect(phone_columns(sans).map((c) => c.cle)).toEqual(['num_dossier', 'date_admission', 'nom_enfant']);
  });
});

describe('short labels', () => {
  it.each([
    ['Quantité (sacs / cartons)', 'texte', 'Quantité'],
    ['Denrées, linge ou médicaments', 'texte', 'Denrées,'],
    ['Statut du dossier', 'texte', 'Statut'],
    ['Anything', 'statut', 'Statut'],
    ['Reference  interne', 'texte', 'Réf.'],
    ['Categorie de denrée', 'texte', 'Cat.'],
    ['Montant réellement versé', 'montant', 'Versé'],
    ['Montant attendu', 'montant', 'Attendu'],
    ['Reste à verser', 'calcule', 'Arriéré'],
    ['Cumul des arriérés', 'montant', 'Arriéré'],
    ['Coût du repas', 'montant', 'Coût'],
    ['Total général', 'montant', 'Montant'],
    ['Valeur estimée du lot', 'montant', 'Prix'],
    ['A bcdefghijklmnop', 'texte', 'A bcdefghijklmnop'],
  ])('column %s (%s) -> %s', (libelle, type, attendu) => {
    expect(short_column_label({ libelle, type } as never, 'x')).toBe(attendu);
  });

  it('falls back to the key without a field', () => {
    expect(short_column_label(undefined, 'poids')).toBe('poids');
  });
});

describe('status badges of the five modules', () => {
  const TABLE: [string, string, string][] = [
    ['Présent & Suivi complet', 'En cours', 'orange'],
    ['Acte de naissance régularisé', 'Acte', ''],
    ['Suivi médical renforcé', 'En cours', 'orange'],
    ['Réinsertion familiale en cours', 'En cours', 'orange'],
    ['Inscrit & Fournitures complètes', 'Inscrit', ''],
    ['Exonération partielle accordée', 'Partiel', 'orange'],
    ['Parrainage recherché', 'Parrainage', ''],
    ["En stage d'apprentissage", "En stage d'apprentissage", ''],
    ['En réserve magasin fermé', 'En réserve magasin fermé', ''],
    ['En consommation cuisine', 'En consommation cuisine', ''],
    ['Stock critique (< 7 jours)', 'Stock', ''],
    ['Promesse de don annoncée', 'Promesse', ''],
    ['En poste & Réglé', 'Payé', ''],
    ['Bénévolat gracieux engagé', 'Bénévolat', ''],
    ['En repos hebdomadaire', 'En repos hebdomadaire', ''],
    ['Indemnité fin de mois à verser', 'Versé', 'vert'],
    ['Encaissé & Reçu délivré', 'Versé', ''],
    ['Parrainage régulier actif', 'Actif', 'vert'],
    ['Promesse partielle versée', 'Partiel', 'vert'],
    ['Affecté aux frais scolaires', 'Affecté', ''],
  ];

  it('covers every status option of the catalogue', () => {
    const options = MODULES.flatMap((m) => m.champs.filter((c) => c.type === 'statut').flatMap((c) => c.options ?? []));
    expect([...options].sort()).toEqual(TABLE.map(([s]) => s).sort());
  });

  it.each(TABLE)('%s -> %s, %s', (statut, libelle, couleur) => {
    expect(short_status_label(statut)).toBe(libelle);
    expect(status_colour(statut)).toBe(couleur);
  });

  it.each([
    ['', '—', ''],
    [null, '—', ''],
    ['Dossier archivé', 'Clos', 'gris'],
    ['Paiement en retard', 'Retard', 'rouge'],
    ['Demande rejetée', 'Annulé', 'rouge'],
    ['Validé par le comité', 'Validé', 'vert'],
  ])('%s -> %s, %s', (statut, libelle, couleur) => {
    expect(short_status_label(statut)).toBe(libelle);
    expect(status_colour(statut)).toBe(couleur);
  });
});

describe('phone_list_totals', () => {
  const colonnes = phone_columns(module_by_id('module5') as ModuleDefinition);

  it('sums amounts to the cent, counting a missing value as 0 and skipping text', () => {
    const lignes = [{ montant_attendu: 1000.005 }, { montant_attendu: '250' }, {}, { montant_attendu: 'beaucoup' }, { montant_attendu: 0.1 }, { montant_attendu: 0.2 }];
    expect(phone_list_totals(lignes, colonnes)).toEqual({ montant_attendu: 1250.31 });
  });

  it('is null without rows or without an amount column', () => {
    expect(phone_list_totals([], colonnes)).toBeNull();
    expect(phone_list_totals([{ a: 1 }], colonnes.filter((c) => !c.estMontant))).toBeNull();
  });

  it.each([
    [{ id: '9edbe0bf-1111-4222-8333-444455556666', num_dossier: 'DOS-2026-014', nom_enfant: 'Awa' }, 'Fiche Enfant accueilli — DOS-2026-014'],
    [{ id: '9edbe0bf-1111-4222-8333-444455556666', num_dossier: '', nom_enfant: 'Awa' }, '9edbe0bf-1111-4222-8333-444455556666'],
    [{ id: 'ex-module1-1', num_dossier: '   ' }, 'ex-module1-1'],
    [{ id: 'ex-module1-2' }, 'ex-module1-2'],
    [{ id: 'x', num_dossier: 0 }, 'Fiche Enfant accueilli — 0'],
  ])('names %o as %s', (record, attendu) => {
    expect(record_label(module1, record)).toBe(attendu);
  });
});
