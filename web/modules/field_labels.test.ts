import { describe, expect, it } from 'vitest';
import { MODULES, module_by_id } from '../catalogue/catalogue';
import type { FieldDefinition } from '../catalogue/catalogue_model';
import {
  distribute_percentages,
  estimate_label_width_em,
  field_label_info,
  field_labels,
  form_layout_rows,
  label_with_currency,
  phone_field_spans,
  width_profile,
} from './field_labels';

const champs_de = (id: string) => module_by_id(id)!.champs;

describe('short labels of the five modules', () => {
  const attendus: Record<string, string[]> = {
    module1: [
      'N° dossier individuel', "Date d'accueil", "Nom et prénom de l'enfant", "Dortoir / Tranche d'âge",
      'Autorité de placement', 'Âge actuel (ans)', 'Budget mensuel estimé (FCFA)', 'Statut', 'État civil',
    ],
    module2: [
      'N° fiche scolarité', 'Date rentrée / trimestre', 'Enfant(s) & établissement', "Niveau d'enseignement",
      'Parrain scolaire / Référent', 'Effectif couvert', 'Frais scolaires & tenues (FCFA)', 'Statut', 'Bulletins de notes',
    ],
    module3: [
      'N° bon économat', 'Date réception / sortie', 'Denrées, linge ou médicaments', "Famille d'économat",
      'Donateur ou fournisseur', 'Quantité', 'Valeur marchande / coût (FCFA)', 'Statut', 'Date de péremption vérifiée',
    ],
    module4: [
      'Matricule / mois', 'Mois / Date de service', "Nom de l'agent ou bénévole", 'Fonction au foyer', 'Roulement / Garde',
      'Jours / gardes assurés', 'Salaire ou défraiement (FCFA)', 'Statut', 'Charte de bientraitance signée',
    ],
    module5: [
      'N° reçu officiel', "Date d'opération", 'Donateur, parrain ou poste', 'Catégorie financière', 'Mode de versement',
      'Promesse / Engagement (FCFA)', 'Somme effectivement reçue (FCFA)', 'Reste de promesse attendu (FCFA)', 'Statut',
      'Affectation précise souhaitée par le donateur & visa directeur-économe',
    ],
  };
  it.each(Object.entries(attendus))('%s', (id, labels) => {
    const infos = field_labels(champs_de(id));
    expect(champs_de(id).map((c) => infos[c.cle].label)).toEqual(labels);
  });

  it('hints from a parenthesis, and the default hints', () => {
    expect(field_label_info(champs_de('module1').find((c) => c.cle === 'age_enfant')!).hint).toBe('Ans');
    expect(field_label_info(champs_de('module2').find((c) => c.cle === 'enfant_ecole')!).hint).toBe('S');
    const qte = field_label_info(champs_de('module3').find((c) => c.cle === 'quantite_unites')!);
    expect(qte.hint).toBe('Sacs / cartons');
    expect(qte.tooltip).toBe('Quantité (sacs / cartons) — Sacs / cartons');
    const m5 = field_labels(champs_de('module5'));
    expect(m5.montant_attendu.hint).toBe('Chiffres uniquement (espaces auto)');
    expect(m5.montant_attendu.placeholder).toBe('Ex. 25 000');
    // An amount first: the computed remainder reads as one.
    expect(m5.reste_a_payer.hint).toBe('Chiffres uniquement (espaces auto)');
    expect(m5.statut.hint).toBe('Choisir une option');
    expect(m5.observations.hint).toBe('Notes facultatives');
    expect(m5.observations.placeholder).toBe('Précisions ou notes (facultatif)');
    expect(m5.num_recu_don.hint).toBe('Renseigner : n° reçu officiel');
    expect(m5.num_recu_don.placeholder).toBe('Saisir n° reçu officiel');
    expect(field_labels(champs_de('module1')).age_enfant.placeholder).toBe('Ex. 1');
  });

  it('"Date d\'accueil *" is 7.48 em wide', () => {
    expect(estimate_label_width_em("Date d'accueil *")).toBe(7.48);
    expect(field_label_info(champs_de('module1')[1]).largeurEmEstimee).toBe(7.48);
  });
});

describe('cleaning rules', () => {
  const champ = (libelle: string, extra: Partial<FieldDefinition> = {}): FieldDefinition => ({
    cle: 'x',
    libelle,
    type: 'texte',
    ...extra,
  });
  it.each([
    ["Numéro d'ordre", "N° ordre"],
    ['Numero de la facture', 'N° facture'],
    ['Numéro du lot', 'N° lot'],
    ['Numéro de série', 'N° série'],
    ['Numéro client', 'N° client'],
    ["Date d'expiration de l'assurance", 'Fin assurance'],
    ['Date de mise en service', 'Date service'],
    ['Date prévue de service', 'Date service'],
    ['Montant total payé', 'Total payé'],
    ['Montant restant à payer', 'Reste à payer'],
    ['Quantité totale livrée', 'Qté livrée'],
    ['Quantité livrée', 'Qté livrée'],
    ['Nombre total de repas', 'Nb repas'],
    ['Nombre de repas', 'Nb repas'],
    ['Référence du contrat', 'Réf. contrat'],
    ['Poids actuellement mesuré', 'Poids mesuré'],
    ['Enfants concernés', 'Enfants'],
    ['Dégâts constatés au dortoir', 'Dégâts au dortoir'],
    ['Montant enregistré', 'Montant enregistré'],
    ['Tarif (modifiable si besoin)', 'Tarif'],
    ['Code (auto)', 'Code'],
    ['Poids (kg)', 'Poids (kg)'],
    ['Matériel scolaire et fournitures diverses de rentrée', 'Matériel scolaire'],
    ['Repas servis aux enfants et aux encadrants du foyer', 'Repas servis aux enfants'],
  ])('%j -> %j', (libelle, attendu) => {
    expect(field_label_info(champ(libelle)).label).toBe(attendu);
  });

  it('currency parentheses go, and an amount gets the organisation currency', () => {
    expect(label_with_currency('Prix (FCFA) / unité', true, 'XAF')).toBe('Prix / unité (XAF)');
    expect(label_with_currency('Prix (XAF par sac)', true, 'XAF')).toBe('Prix (XAF)');
    expect(label_with_currency('Prix (en XOF)', false, 'XOF')).toBe('Prix (en XOF)');
    expect(label_with_currency('Prix ( XOF )', false, 'XOF')).toBe('Prix');
    expect(label_with_currency('Prix (F CFA)', true, '')).toBe('Prix (FCFA)');
  });

  it('two labels that shorten alike each fall back to their own catalogue label', () => {
    const infos = field_labels([
      champ('Date de mise en service', { cle: 'a', type: 'date' }),
      champ('Date prévue de service', { cle: 'b', type: 'date' }),
    ]);
    expect([infos.a.label, infos.b.label]).toEqual(['Date de mise en service', 'Date prévue de service']);
  });
});

describe('layout', () => {
  it.each([
    [[], []],
    [[70], [100]],
    [[0, 0, 0], [34, 33, 33]],
    [[50, 50], [50, 50]],
    [[30, 20, 20], [43, 29, 28]],
    [[20, 10, 20, 20], [29, 14, 29, 28]],
    [[30, 20, 10], [50, 33, 17]],
    // The excess is taken back in four passes at most.
    [[100, 1, 1], [94, 10, 10]],
  ])('distribute_percentages(%j) = %j', (poids, attendu) => {
    expect(distribute_percentages(poids)).toEqual(attendu);
  });

  const rangs: Record<string, [string, number][][]> = {
    module1: [
      [['num_dossier', 20], ['date_admission', 20], ['nom_enfant', 30], ['tranche_dortoir', 30]],
      [['origine_placement', 29], ['age_enfant', 14], ['cout_mensuel_charge', 29], ['statut', 28]],
      [['observations', 100]],
    ],
    module2: [
      [['ref_scolarite', 20], ['date_rentree', 20], ['enfant_ecole', 30], ['cycle_formation', 30]],
      [['parrain_educateur', 29], ['nb_enfants_concernes', 14], ['frais_ecolage_kits', 29], ['statut', 28]],
      [['observations', 100]],
    ],
    module3: [
      [['num_bon_economat', 25], ['date_mouvement', 25], ['designation_denree', 50]],
      [['categorie_stock', 50], ['provenance_don_achat', 33], ['quantite_unites', 17]],
      [['valeur_estimee', 50], ['statut', 50]],
      [['observations', 100]],
    ],
    module4: [
      [['code_planning', 20], ['date_periode', 20], ['nom_intervenant', 30], ['poste_service', 30]],
      [['horaire_roulement', 29], ['jours_garde_mois', 14], ['indemnite_salaire', 29], ['statut', 28]],
      [['observations', 100]],
    ],
    module5: [
      [['num_recu_don', 20], ['date_don', 20], ['bienfaiteur_parrain', 30], ['type_ressource', 30]],
      [['mode_reglement', 43], ['montant_attendu', 29], ['montant_verse', 28]],
      [['reste_a_payer', 50], ['statut', 50]],
      [['observations', 100]],
    ],
  };
  it.each(Object.entries(rangs))('desktop rows of %s', (id, attendu) => {
    const d = form_layout_rows(champs_de(id));
    const obtenu: [string, number][][] = [];
    for (const c of champs_de(id)) {
      (obtenu[d[c.cle].ligneIndex] ??= []).push([c.cle, d[c.cle].pourcentage]);
    }
    expect(obtenu).toEqual(attendu);
  });

  it('phone spans: only module 5 pairs its receipt number and date', () => {
    for (const m of MODULES) {
      const spans = phone_field_spans(m.champs);
      const non_pleins = Object.entries(spans).filter(([, s]) => s !== 'full');
      expect(non_pleins).toEqual(m.id === 'module5' ? [['num_recu_don', 'half'], ['date_don', 'half']] : []);
      expect(Object.keys(spans).sort()).toEqual(m.champs.map((c) => c.cle).sort());
    }
  });

  it('three compact numbers of one type share a phone line by thirds', () => {
    const n = (cle: string): FieldDefinition => ({ cle, libelle: 'Nb', type: 'entier' });
    expect(phone_field_spans([n('a'), n('b'), n('c'), n('d')])).toEqual({ a: 'third', b: 'third', c: 'third', d: 'full' });
  });

  it.each<[Partial<FieldDefinition>, string]>([
    [{ cle: 'observations', type: 'texte' }, 'pleine_largeur'],
    [{ cle: 'age', type: 'texte' }, 'compact'],
    [{ cle: 'x', libelle: 'Âge', type: 'texte' }, 'genereux'],
    [{ cle: 'x', libelle: "L'age du capitaine", type: 'texte' }, 'compact'],
    [{ cle: 'kilometrage', type: 'entier' }, 'modere'],
    [{ cle: 'bienfaiteur_parrain', type: 'texte' }, 'genereux'],
    [{ cle: 'email_contact', type: 'texte' }, 'etendu'],
    [{ cle: 'ville_naissance', type: 'texte' }, 'modere'],
    [{ cle: 'divers', type: 'texte' }, 'genereux'],
    [{ cle: 'divers', type: 'texte', court: true }, 'modere'],
  ])('width_profile(%j) = %s', (champ, profil) => {
    expect(width_profile({ libelle: '', ...champ } as FieldDefinition).profil).toBe(profil);
  });
});
