import { describe, expect, it } from 'vitest';
import { ConflictList, type SyncConflict } from './conflicts';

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

  it('a list emptied by the choices opens again for the next arrival', async () => {
    const liste = new ConflictList();
    liste.adopt([conflit('e1')]);
    liste.reporter();
    await liste.remove(conflit('e1'));
    liste.adopt([conflit('e2')]);
    expect(liste.view.ouvert).toBe(true);
  });
});
