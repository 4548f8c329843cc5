import { describe, expect, it } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { back_layer, conflict_message, list_body, sub_view_title, type ListBodyState, type OpenLayers } from './module_view';

const module3 = module_by_id('module3') as ModuleDefinition;

describe('the title reported with each sub-view', () => {
  it.each([
    ['liste', null, 'Économat, Réfectoire & Dons en Nature'],
    ['liste', 'r1', 'Économat, Réfectoire & Dons en Nature'],
    ['formulaire', null, "Nouveau — Entrée ou sortie d'économat"],
    ['formulaire', 'r1', "Modifier — Entrée ou sortie d'économat"],
    ['fiche', null, "Fiche — Entrée ou sortie d'économat"],
  ] as const)('%s, record in edition %s', (vue, enEdition, titre) => {
    expect(sub_view_title(module3, vue, enEdition)).toBe(titre);
  });
});

describe('the body of the list', () => {
  const etat = (extra: Partial<ListBodyState>): ListBodyState => ({
    chargement: false,
    lignes: 12,
    visibles: 12,
    telephone: false,
    modeAlignement: false,
    ...extra,
  });
  it.each([
    ['the first load', { chargement: true, lignes: 0, visibles: 0 }, 'chargement'],
    // A reload keeps the rows on screen instead of flashing the loading card.
    ['a reload over loaded rows', { chargement: true }, 'bureau'],
    ['a reload over filtered-out rows', { chargement: true, visibles: 0 }, 'sans_resultat'],
    ['an empty table', { lignes: 0, visibles: 0 }, 'vide'],
    ['a search that keeps nothing', { visibles: 0 }, 'sans_resultat'],
    ['a desktop window', {}, 'bureau'],
    ['a phone', { telephone: true }, 'telephone'],
    ['a phone in alignment mode', { telephone: true, modeAlignement: true }, 'bureau'],
    ['an empty table on a phone', { telephone: true, lignes: 0, visibles: 0 }, 'vide'],
  ] as const)('%s', (_, extra, attendu) => {
    expect(list_body(etat(extra))).toBe(attendu);
  });
});

describe('the layer a back request closes', () => {
  const rien: OpenLayers = { menuLigne: false, garde: false, outils: false, suppression: false, apercu: false, vue: 'liste' };
  // Each case opens its layer and every layer after it in the order of closing.
  it.each([
    ['the row menu first', { menuLigne: true, garde: true, outils: true, suppression: true, apercu: true, vue: 'formulaire' }, 'menu_ligne'],
    ['then the unsaved-changes guard', { garde: true, outils: true, suppression: true, apercu: true, vue: 'formulaire' }, 'garde'],
    ['then the tools drawer', { outils: true, suppression: true, apercu: true, vue: 'fiche' }, 'outils'],
    ['then a pending deletion', { suppression: true, apercu: true, vue: 'fiche' }, 'suppression'],
    ['then the preview', { apercu: true, vue: 'fiche' }, 'apercu'],
    ['then the form', { vue: 'formulaire' }, 'sous_vue'],
    ['then the sheet', { vue: 'fiche' }, 'sous_vue'],
    ['nothing on the list, left to the root', {}, null],
  ] as const)('%s', (_, extra, attendu) => {
    expect(back_layer({ ...rien, ...extra })).toBe(attendu);
  });
});

describe('the message of a settled conflict', () => {
  it.each([
    ['this table', { table: 'stock', id: 'r1', message: 'Version gardée.' }, 'Version gardée.'],
    ['another table', { table: 'dons', id: 'r1', message: 'Version gardée.' }, null],
    ['an empty message', { table: 'stock', id: 'r1', message: '' }, null],
    ['no detail', null, null],
  ] as const)('%s', (_, detail, attendu) => {
    expect(conflict_message('stock', detail)).toBe(attendu);
  });
});
