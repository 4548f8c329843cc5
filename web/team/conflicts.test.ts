import { describe, expect, it } from 'vitest';
import { ConflictList, type SyncConflict } from './conflicts';
import { arrival_notice, form_conflict } from './owner_choices';

const conflit = (id: string, auteur = 'awa'): SyncConflict => ({
  id,
  table: 'enfants_pensionnaires_orphelinat',
  local: { id },
  distant: { id },
  source: 'wifi',
  versions: [{ auteur, record: { id }, recu_le: '' }],
});

describe('ConflictList: when the dialog opens by itself', () => {
  it.each([
    { cas: 'a first arrival opens it', avant: () => undefined, saisie: false, ouvert: true },
    { cas: 'after "Reporter", an arrival only adds to the count', avant: (l: ConflictList) => l.reporter(), saisie: false, ouvert: false },
    { cas: 'over a form with unsaved input, an arrival only adds to the count', avant: () => undefined, saisie: true, ouvert: false },
    { cas: 'once asked again from the banner, an arrival opens it', avant: (l: ConflictList) => (l.reporter(), l.offer()), saisie: false, ouvert: true },
  ])('$cas', ({ avant, saisie, ouvert }) => {
    const liste = new ConflictList();
    liste.hold_while(() => saisie);
    liste.adopt([conflit('e1')], false);
    avant(liste);
    liste.adopt([conflit('e1', 'bintou'), conflit('e2')]);
    expect(liste.view.ouvert).toBe(ouvert);
    expect(liste.items.map((c) => [c.id, c.versions?.length])).toEqual([
      ['e1', 2],
      ['e2', 1],
    ]);
  });

  it('the banner opens it over unsaved input, and a save of the user that meets a conflict opens it even after "Reporter"', async () => {
    const liste = new ConflictList();
    liste.hold_while(() => true);
    liste.adopt([conflit('e1')]);
    liste.reporter();
    await liste.append([conflit('e2')]);
    expect(liste.view.ouvert).toBe(true);
    liste.reporter();
    liste.offer();
    expect(liste.view.ouvert).toBe(true);
  });

  it('waits while another dialog is open or a save runs, then opens once the page is free, unless put off meanwhile', async () => {
    let occupee = true;
    const liste = new ConflictList();
    liste.wait_turn(() => occupee);
    liste.adopt([conflit('e1')]);
    await liste.append([conflit('e2')]);
    expect(liste.view.ouvert).toBe(false);
    expect(liste.items).toHaveLength(2);
    // Told free while still taken (another dialog opened meanwhile): it keeps waiting.
    liste.turn_free();
    expect(liste.view.ouvert).toBe(false);
    occupee = false;
    liste.turn_free();
    expect(liste.view.ouvert).toBe(true);

    // Put off while it waited: the page's freeing opens nothing.
    liste.reporter();
    occupee = true;
    liste.offer();
    expect(liste.view.ouvert).toBe(false);
    liste.reporter();
    occupee = false;
    liste.turn_free();
    expect(liste.view.ouvert).toBe(false);

    // Once open, it stays open whatever takes the page.
    liste.offer();
    occupee = true;
    liste.adopt([conflit('e3')]);
    expect(liste.view.ouvert).toBe(true);
  });

  it.each([
    { cas: 'an arrival waits for the save running', propre: false, ouvert: false },
    { cas: "the answer to the user's own save opens at once", propre: true, ouvert: true },
  ])('while only a save runs: $cas', async ({ propre, ouvert }) => {
    const liste = new ConflictList();
    liste.wait_turn((p) => !p);
    if (propre) await liste.append([conflit('e1')]);
    else liste.adopt([conflit('e1')]);
    expect(liste.view.ouvert).toBe(ouvert);
  });

  it.each([
    { cas: 'opens once the input is saved or left', reporter: false, ouvert: true },
    { cas: 'stays in the banner once put off', reporter: true, ouvert: false },
  ])('a conflict that came over unsaved input $cas', ({ reporter, ouvert }) => {
    let saisie = true;
    const liste = new ConflictList();
    liste.hold_while(() => saisie);
    liste.adopt([conflit('e1')]);
    liste.turn_free();
    expect(liste.view.ouvert).toBe(false);
    if (reporter) liste.reporter();
    saisie = false;
    liste.turn_free();
    expect(liste.view.ouvert).toBe(ouvert);
  });

  it.each([
    { cas: 'found in the background waits over unsaved input, counted, and opens once the form is saved or left', propre: false, avant: false },
    { cas: "answering her own save opens at once over her input", propre: true, avant: true },
  ])('a conflict $cas', async ({ propre, avant }) => {
    let saisie = true;
    const liste = new ConflictList();
    liste.hold_while(() => saisie);
    await liste.append([conflit('e1')], true, propre);
    expect(liste.items).toHaveLength(1);
    expect(liste.view.ouvert).toBe(avant);
    saisie = false;
    liste.turn_free();
    expect(liste.view.ouvert).toBe(true);
  });

  it('a conflict found in the background over unsaved input and put off meanwhile stays in the banner', async () => {
    let saisie = true;
    const liste = new ConflictList();
    liste.hold_while(() => saisie);
    await liste.append([conflit('e1')], true, false);
    expect(liste.view.ouvert).toBe(false);
    liste.reporter();
    saisie = false;
    liste.turn_free();
    expect(liste.view.ouvert).toBe(false);
    expect(liste.items).toHaveLength(1);
  });

  it('a list emptied by the choices opens again for the next arrival', async () => {
    const liste = new ConflictList();
    liste.adopt([conflit('e1')]);
    liste.reporter();
    await liste.remove(conflit('e1'));
    liste.adopt([conflit('e2')]);
    expect(liste.view.ouvert).toBe(true);
  });
});

describe("the owner's form question asked again over what came while it was open", () => {
  const table = 'enfants_pensionnaires_orphelinat';
  const nommer = (id: string) => ({ aline: 'Aline Mabika', bintou: 'Bintou Sarr' })[id] ?? id;
  const stocke = (op: string, v: number, nom_enfant: string) => ({ id: 'e1', op_uuid: op, version_enregistrement: v, nom_enfant }) as never;
  const saisie = { nom_enfant: 'Ma saisie' };
  const par_aline = { table, id: 'e1', saisie, stocke: stocke('a', 2, 'Aline'), auteur: 'aline' };
  it.each([
    { cas: 'a first question says nothing came', q: par_aline, avis: undefined },
    { cas: "Bintou's version after Aline's", q: { ...par_aline, stocke: stocke('b', 3, 'Bintou'), auteur: 'bintou', precedente: par_aline }, avis: 'la version de Bintou Sarr (v3)' },
    { cas: "the deletion after Aline's version", q: { table, id: 'e1', saisie, marqueur: { table, id: 'e1', deleted_at: '', deleted_by: 'bintou' }, precedente: par_aline }, avis: 'la suppression de cette fiche' },
    { cas: "Aline's version after the deletion", q: { ...par_aline, precedente: { table, id: 'e1', saisie } }, avis: 'la version de Aline Mabika (v2)' },
  ])('$cas', ({ q, avis }) => {
    const c = form_conflict(q, nommer, '2026-12-14T10:00:00.000Z');
    expect(c.arrivee).toBe(avis && arrival_notice([avis]));
    if (avis) expect(c.arrivee).toBe(`Arrivé pendant que cette fenêtre était ouverte : ${avis}. Rien n'a été enregistré : comparez de nouveau et choisissez.`);
  });
});
