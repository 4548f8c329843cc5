import { describe, expect, it } from 'vitest';
import { load_sample_records, upsert_record } from '../storage/records';
import { test_database } from '../storage/testing';
import { module_by_id } from '../catalogue/catalogue';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import {
  all_visible_selected,
  count_line,
  indicator_number,
  initial_list_state,
  load_module_rows,
  normalise_search,
  recall_module_view,
  remember_module_view,
  toggle_select_all,
  toggle_selected,
  toggle_sort,
  visible_rows,
  type ListQuery,
} from './module_list';

const module1 = module_by_id('module1') as ModuleDefinition;
const module3 = module_by_id('module3') as ModuleDefinition;

const q = (extra: Partial<ListQuery> = {}): ListQuery => ({
  recherche: '',
  filtreStatut: 'TOUS',
  triColonne: null,
  triSens: 'desc',
  ...extra,
});
const ids = (rows: FieldValues[]) => rows.map((r) => r.id);

// Loaded order: newest modification first.
const lignes: FieldValues[] = [
  { id: 'a1b2c3', designation_denree: 'Cahiers École Saint-Jean', statut: 'En réserve magasin fermé', valeur_estimee: 25000, quantite_unites: 3, date_mouvement: '05/01/2026', categorie_stock: 'Ébénisterie' },
  { id: 'd4', designation_denree: 'Riz', statut: 'En consommation cuisine', valeur_estimee: '', quantite_unites: 'beaucoup', date_mouvement: '20/12/2025', categorie_stock: 'eau' },
  { id: 'e5', designation_denree: 'Huile', statut: 'En réserve magasin fermé', valeur_estimee: 1000, quantite_unites: 10, date_mouvement: '31/12/2025', categorie_stock: 'Zinc' },
  { id: 'f6', designation_denree: 'Lait', statut: 'En réserve magasin fermé — bis', valeur_estimee: -5, date_mouvement: 'inconnue', categorie_stock: 'éponge' },
  { id: 'g7', designation_denree: 'Sel', statut: 'En consommation cuisine', valeur_estimee: 1000, quantite_unites: 0, date_mouvement: '20/12/2025', categorie_stock: 'Abricot' },
];

describe('visible_rows', () => {
  it('search ignores accents and case, and reaches every stored value', () => {
    expect(normalise_search('  ÉCOLE ')).toBe('ecole');
    expect(ids(visible_rows(lignes, module3, q({ recherche: 'ecole' })))).toEqual(['a1b2c3']);
    expect(ids(visible_rows(lignes, module3, q({ recherche: 'A1B2' })))).toEqual(['a1b2c3']);
    expect(ids(visible_rows(lignes, module3, q({ recherche: '25000' })))).toEqual(['a1b2c3']);
    expect(visible_rows(lignes, module3, q({ recherche: '25 000' }))).toEqual([]);
  });

  it('the status filter keeps exactly that status; TOUS keeps all', () => {
    expect(ids(visible_rows(lignes, module3, q({ filtreStatut: 'En réserve magasin fermé' })))).toEqual(['a1b2c3', 'e5']);
    expect(visible_rows(lignes, module3, q())).toHaveLength(5);
  });

  it('an amount sorts numerically, empty and non-numeric values as 0, ties in loaded order', () => {
    const asc = visible_rows(lignes, module3, q({ triColonne: 'valeur_estimee', triSens: 'asc' }));
    expect(ids(asc)).toEqual(['f6', 'd4', 'e5', 'g7', 'a1b2c3']);
    const desc = visible_rows(lignes, module3, q({ triColonne: 'valeur_estimee', triSens: 'desc' }));
    expect(ids(desc)).toEqual(['a1b2c3', 'e5', 'g7', 'd4', 'f6']);
    const qte = visible_rows(lignes, module3, q({ triColonne: 'quantite_unites', triSens: 'asc' }));
    expect(ids(qte)).toEqual(['d4', 'f6', 'g7', 'a1b2c3', 'e5']);
  });

  it('dates sort year first, other texts unchanged', () => {
    const asc = visible_rows(lignes, module3, q({ triColonne: 'date_mouvement', triSens: 'asc' }));
    expect(ids(asc)).toEqual(['d4', 'g7', 'e5', 'a1b2c3', 'f6']);
  });

  it('texts sort with the French collation', () => {
    const asc = visible_rows(lignes, module3, q({ triColonne: 'categorie_stock', triSens: 'asc' }));
    expect(asc.map((r) => r.categorie_stock)).toEqual(['Abricot', 'eau', 'Ébénisterie', 'éponge', 'Zinc']);
  });

  it('never changes the loaded rows', () => {
    const copie = [...lignes];
    visible_rows(lignes, module3, q({ triColonne: 'categorie_stock', triSens: 'asc' }));
    expect(lignes).toEqual(copie);
  });

  it('a column clicked again flips; another column starts ascending', () => {
    let t = toggle_sort({ triColonne: 'a', triSens: 'desc' }, 'a');
    expect(t).toEqual({ triColonne: 'a', triSens: 'asc' });
    t = toggle_sort(t, 'a');
    expect(t).toEqual({ triColonne: 'a', triSens: 'desc' });
    expect(toggle_sort(t, 'b')).toEqual({ triColonne: 'b', triSens: 'asc' });
    expect(toggle_sort({ triColonne: 'b', triSens: 'desc' }, 'c')).toEqual({ triColonne: 'c', triSens: 'asc' });
  });
});

describe('counts, indicators and selection', () => {
  const exemple = (id: string, cout: number) => ({ id, est_exemple: true, cout_mensuel_charge: cout, statut: 'x' });
  it('the count line', () => {
    expect(count_line([], true)).toBe('0 élément');
    expect(count_line([exemple('a', 1)], true)).toBe('1 élément (exemples)');
    expect(count_line([exemple('a', 1), { id: 'b' }], false)).toBe('2 éléments · Lecture seule');
  });

  it('indicators count the examples only while no real row is visible', () => {
    const kpi = module1.indicateurs[0];
    expect(indicator_number(kpi, [exemple('a', 100), exemple('b', 200)])).toBe(300);
    expect(indicator_number(kpi, [exemple('a', 100), { id: 'c', cout_mensuel_charge: 7 }])).toBe(7);
  });

  it('select all is ticked only when every visible id is selected', () => {
    const visibles = [{ id: 'a' }, { id: 'b' }];
    expect(all_visible_selected(['a', 'x'], visibles)).toBe(false);
    expect(all_visible_selected(['b', 'a'], visibles)).toBe(true);
    expect(all_visible_selected([], [])).toBe(false);
    expect(toggle_select_all(['a', 'x'], visibles)).toEqual(['a', 'b']);
    expect(toggle_select_all(['a', 'b', 'x'], visibles)).toEqual([]);
    expect(toggle_selected(['a'], 'b')).toEqual(['a', 'b']);
    expect(toggle_selected(['a', 'b'], 'a')).toEqual(['b']);
  });
});

describe('memory and loading', () => {
  it('a module opens with its remembered list state, else the default sort', () => {
    expect(initial_list_state(module3)).toEqual({
      recherche: '',
      filtreStatut: 'TOUS',
      triColonne: 'date_mouvement',
      triSens: 'desc',
      scrollY: 0,
    });
    const m = { recherche: 'riz', filtreStatut: 'En consommation cuisine', triColonne: null, triSens: 'asc' as const, scrollY: 420 };
    remember_module_view('module3', m);
    m.recherche = 'changé';
    expect(recall_module_view('module3')?.recherche).toBe('riz');
    expect(initial_list_state(module3)).toEqual({ ...m, recherche: 'riz' });
  });

  it('loads the rows of the current mode, newest first', async () => {
    const db = test_database();
    await load_sample_records(db, 'u');
    db.clock.advance(1000);
    const reel = await upsert_record(db, module3.table, { num_bon_economat: 'R' }, 'u');
    db.clock.advance(1000);
    const formation = await upsert_record(db, module3.table, { num_bon_economat: 'F' }, 'u', true);
    const normales = await load_module_rows(db, module3, false);
    expect(normales).toHaveLength(4);
    expect(normales[0].id).toBe(reel.id);
    expect(ids(await load_module_rows(db, module3, true))).toEqual([formation.id]);
  });

  it('a collaborator outside training reads the snapshot, without training rows', async () => {
    const db = test_database();
    const tables = {
      [module3.table]: [
        { id: 'a', modifie_le: '2026-01-01' },
        { id: 'b', modifie_le: '2026-03-01' },
        { id: 'c', modifie_le: '2026-02-01', est_formation: true },
        { id: 'd' },
      ],
    };
    expect(ids(await load_module_rows(db, module3, false, tables))).toEqual(['b', 'a', 'd']);
    expect(await load_module_rows(db, module1, false, tables)).toEqual([]);
  });
});
