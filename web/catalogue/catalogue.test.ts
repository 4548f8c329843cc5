import { existsSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MODULES, module_by_id, module_by_table, planning_code_default } from './catalogue';
import {
  apply_computed_fields,
  default_values,
  indicator_value,
  initial_sort,
  required_fields,
  status_field,
  table_schema,
  type ModuleDefinition,
} from './catalogue_model';

const by_id = (id: string) => module_by_id(id) as ModuleDefinition;
const kpis = (m: ModuleDefinition, liste: Record<string, unknown>[]) =>
  m.indicateurs.map((k) => [k.libelle, indicator_value(k, liste)]);

describe('catalogue', () => {
  it('declares each module table with the store strings', () => {
    expect(MODULES.map((m) => [m.table, table_schema(m)])).toEqual([
      ['enfants_pensionnaires_orphelinat', 'id, cree_le, est_exemple, est_formation, num_dossier, nom_enfant, tranche_dortoir, age_enfant'],
      ['scolarite_apprentissage_orphelinat', 'id, cree_le, est_exemple, est_formation, ref_scolarite, date_rentree, enfant_ecole, cycle_formation'],
      ['economat_vivres_dons_nature', 'id, cree_le, est_exemple, est_formation, num_bon_economat, date_mouvement, designation_denree, categorie_stock'],
      ['personnel_gardes_benevoles_orphelinat', 'id, cree_le, est_exemple, est_formation, code_planning, nom_intervenant, poste_service, date_periode'],
      ['dons_parrainages_caisse_orphelinat', 'id, cree_le, est_exemple, est_formation, num_recu_don, date_don, bienfaiteur_parrain, type_ressource'],
    ]);
  });

  it('names icons that the embedded icon set holds', () => {
    for (const m of MODULES) expect(existsSync(new URL(`../public/icones/${m.icone}.svg`, import.meta.url))).toBe(true);
  });

  it('lists a repeated or empty column key once in the schema', () => {
    const m = { ...by_id('module1'), colonnes: ['cree_le', 'nom_enfant', '', 'nom_enfant', 'age_enfant', 'x'] };
    expect(table_schema(m)).toBe('id, cree_le, est_exemple, est_formation, nom_enfant');
  });

  it('keeps the shape common to the five modules', () => {
    expect(MODULES.map((m) => m.id)).toEqual(['module1', 'module2', 'module3', 'module4', 'module5']);
    for (const m of MODULES) {
      expect(m.colonnes).toHaveLength(6);
      expect(m.documents).toHaveLength(1);
      expect(m.exemples).toHaveLength(3);
      expect(m.parametres).toEqual([]);
      expect(status_field(m)?.cle).toBe('statut');
      expect(status_field(m)?.options).toHaveLength(4);
      for (const c of m.colonnes) expect(m.champs.some((f) => f.cle === c)).toBe(true);
      const facultatifs = m.champs.filter((f) => !f.obligatoire).map((f) => f.cle);
      expect(facultatifs).toEqual(m.id === 'module5' ? ['reste_a_payer', 'observations'] : ['observations']);
      expect(required_fields(m)).toHaveLength(m.champs.length - facultatifs.length);
      expect(m.champs.filter((f) => !f.court)).toHaveLength(2);
      // The status count counts the first option of the status field.
      const compte = m.indicateurs.find((k) => k.libelle.includes('('))!;
      const premier = status_field(m)!.options![0];
      expect(indicator_value(compte, [{ statut: premier }, { statut: status_field(m)!.options![1] }])).toBe(1);
    }
    expect(module_by_table('economat_vivres_dons_nature')?.id).toBe('module3');
    expect(() => {
      (by_id('module1').exemples[0] as Record<string, unknown>).cout_mensuel_charge = 1;
    }).toThrow(TypeError);
    expect(module_by_table('comptes')).toBeUndefined();
  });

  it('stores example amounts as numbers and codes with the product prefix', () => {
    expect(by_id('module1').exemples.map((e) => e.cout_mensuel_charge)).toEqual([45000, 55000, 60000]);
    expect(by_id('module1').exemples.map((e) => e.num_dossier)).toEqual(['FYR-ENF-001', 'FYR-ENF-002', 'FYR-ENF-003']);
    expect(by_id('module2').exemples.map((e) => e.ref_scolarite)).toEqual(['SCO-FYR-01', 'SCO-FYR-02', 'SCO-FYR-03']);
    for (const m of MODULES) for (const e of m.exemples) expect(e).not.toHaveProperty('reste_a_payer');
  });

  it("computes module 5's examples and indicators", () => {
    const m = by_id('module5');
    const charges = m.exemples.map((e) => apply_computed_fields(m, e));
    expect(charges.map((e) => e.reste_a_payer)).toEqual([0, 150000, 0]);
    expect(kpis(m, charges)).toEqual([
      ['Total encaissé', 785000],
      ['Reste à recouvrer', 150000],
      ['Dons & Caisse (Encaissé & Reçu délivré)', 2],
      ['Total dons & caisse', 3],
    ]);
  });

  it.each<[unknown, unknown, number]>([
    [500, 200, 300],
    [100, 250, 0],
    ['', 50, 0],
    ['abc', undefined, 0],
    [undefined, undefined, 0],
    ['1000', '400', 600],
  ])('reste_a_payer of %j and %j is %d', (attendu, verse, reste) => {
    const m = by_id('module5');
    expect(apply_computed_fields(m, { montant_attendu: attendu, montant_verse: verse }).reste_a_payer).toBe(reste);
  });

  it('sums amounts without cancelled records and with missing or broken amounts as 0', () => {
    const m = by_id('module1');
    expect(kpis(m, [])).toEqual([
      ['Total budget mensuel estimé', 0],
      ['Enfants (Présent & Suivi complet)', 0],
      ['Total enfants', 0],
    ]);
    const liste = [
      { statut: 'Présent & Suivi complet', cout_mensuel_charge: 1000 },
      { statut: 'Annulée', cout_mensuel_charge: 5000 },
      { statut: 'Suivi médical renforcé', cout_mensuel_charge: '' },
      { statut: 'Suivi médical renforcé' },
      { statut: 'Suivi médical renforcé', cout_mensuel_charge: Infinity },
      { statut: 'Suivi médical renforcé', cout_mensuel_charge: '250' },
    ];
    expect(kpis(m, liste)).toEqual([
      ['Total budget mensuel estimé', 1250],
      ['Enfants (Présent & Suivi complet)', 1],
      ['Total enfants', 6],
    ]);
  });

  it('gives a module without a default sort no column and the direction desc', () => {
    const { triDefaut: _, ...sans_tri } = by_id('module2');
    expect(initial_sort(sans_tri as ModuleDefinition)).toEqual({ colonne: null, sens: 'desc' });
    expect(initial_sort(by_id('module3'))).toEqual({ colonne: 'date_mouvement', sens: 'desc' });
  });
});

describe('new record defaults', () => {
  afterEach(() => vi.useRealTimers());

  it('starts dates today, choices on their first option, others empty', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 10, 20, 9, 30, 0, 0));
    const v = default_values(by_id('module4'));
    expect(v.date_periode).toBe('20/11/2026');
    expect(v.poste_service).toBe("Maman d'accueil / Nounou dortoir");
    expect(v.statut).toBe('En poste & Réglé');
    expect(v.nom_intervenant).toBe('');
    expect(v.code_planning).toBe(`PER-2026-${String(Date.now()).slice(-4)}`);
    expect(default_values(by_id('module5')).mode_reglement).toBe('Mobile Money Orphelinat');
  });

  it('builds the planning code from the year and four digits', () => {
    expect(planning_code_default()).toMatch(/^PER-\d{4}-\d{4}$/);
  });

  it('gives a boolean field true', () => {
    const m: ModuleDefinition = { ...by_id('module1'), champs: [{ cle: 'actif', libelle: 'Actif', type: 'booleen' }] };
    expect(default_values(m)).toEqual({ actif: true });
  });
});
