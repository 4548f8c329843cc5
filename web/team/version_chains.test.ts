import { describe, expect, it } from 'vitest';
import { join_conflict } from './conflict_store';
import type { ConflictVersion, SyncConflict } from './conflicts';
import { fold_versions } from './version_chains';

/** "a2<a1": Awa's operation a2 made from a1; "b1<p1" Bintou's from the owner's p1; "a1" names nothing. */
function v(code: string, valeur = code): ConflictVersion {
  const [op, depuis] = code.split('<');
  const auteur = op.startsWith('a') ? 'awa' : op.startsWith('b') ? 'bintou' : '';
  return { auteur, record: { id: 'e1', op_uuid: op, nom_enfant: valeur }, recu_le: '', ...(depuis ? { depuis } : {}) };
}

/** As the owner's pull does it: each batch folded on its own first, then joined to what is held. */
const pulled = (batches: string[][]) => batches.reduce<ConflictVersion[]>((held, b) => fold_versions(held, fold_versions([], b.map((c) => v(c)))), []);

const shown = (list: ConflictVersion[]) => list.map((x) => `${x.record.op_uuid}`);

describe('fold_versions: one column per chain of a member', () => {
  it.each([
    { cas: 'a chain in one batch, in order', batches: [['a1', 'a2<a1', 'a3<a2']], attendu: ['a3'] },
    { cas: 'a chain across batches, in order', batches: [['a1'], ['a2<a1'], ['a3<a2']], attendu: ['a3'] },
    { cas: 'a batch folded on its own, then joined to her held first version', batches: [['a1'], ['a2<a1', 'a3<a2']], attendu: ['a3'] },
    { cas: 'a chain in one batch, newest first', batches: [['a3<a2', 'a2<a1', 'a1']], attendu: ['a3'] },
    { cas: 'the middle of a chain arriving last', batches: [['a1'], ['a3<a2'], ['a2<a1']], attendu: ['a3'] },
    { cas: 'a chain of four, its middle arriving backwards', batches: [['a1'], ['a4<a3'], ['a3<a2'], ['a2<a1']], attendu: ['a4'] },
    { cas: 'the first of a chain arriving after its newest', batches: [['a2<a1'], ['a1']], attendu: ['a2'] },
    { cas: "a version made from the owner's stays beside her first", batches: [['a1'], ['a2<p1']], attendu: ['a1', 'a2'] },
    { cas: 'a version whose phone named no origin stays beside', batches: [['a1'], ['a2']], attendu: ['a1', 'a2'] },
    { cas: "a version made from another member's stays beside hers", batches: [['a1'], ['b1<a1']], attendu: ['a1', 'b1'] },
    { cas: 'two versions made from the same one of hers stay side by side', batches: [['a1'], ['a2<a1'], ['a3<a1']], attendu: ['a2', 'a3'] },
    { cas: "a chain takes its first version's column", batches: [['a1'], ['b1'], ['a2<a1']], attendu: ['a2', 'b1'] },
    { cas: "each member's chain folds on its own", batches: [['a1', 'b1'], ['b2<b1', 'a2<a1'], ['a3<a2']], attendu: ['a3', 'b2'] },
  ])('$cas', ({ batches, attendu }) => {
    expect(shown(pulled(batches))).toEqual(attendu);
  });

  it('a chain of 300 saves folds to its newest however it is batched and ordered', () => {
    const chaine = Array.from({ length: 300 }, (_, i) => (i === 0 ? 'a0' : `a${i}<a${i - 1}`));
    // A fixed shuffle, cut into uneven batches.
    const melange = chaine.map((c, i) => ({ c, k: (i * 7919) % 300 })).sort((x, y) => x.k - y.k).map((x) => x.c);
    const batches = [melange.slice(0, 1), melange.slice(1, 120), melange.slice(120, 121), melange.slice(121)];
    expect(shown(pulled(batches))).toEqual(['a299']);
    expect(shown(pulled([chaine]))).toEqual(['a299']);
  });

  it('a version sent again keeps its place with its newest content', () => {
    const list = fold_versions(fold_versions([v('a1', 'Ama'), v('b1')], []), [v('a1', 'Ama B.')]);
    expect(list.map((x) => [x.record.op_uuid, x.record.nom_enfant])).toEqual([
      ['a1', 'Ama B.'],
      ['b1', 'b1'],
    ]);
  });
});

describe("join_conflict: the owner's stored conflict", () => {
  const conflict = (versions?: ConflictVersion[]): SyncConflict => ({
    id: 'e1',
    table: 'enfants_pensionnaires_orphelinat',
    local: { id: 'e1', op_uuid: 'p1' },
    distant: versions?.at(-1)?.record ?? { id: 'e1', op_uuid: 'a1' },
    ...(versions ? { versions } : { auteur: 'awa' }),
    source: 'wifi',
  });

  it("a late first version of her chain leaves the newest as the one shown and taken", () => {
    const joint = join_conflict(conflict([v('a3<a2')]), conflict([v('a2<a1')]));
    const encore = join_conflict(joint, conflict([v('a1')]));
    expect(shown(encore.versions!)).toEqual(['a3']);
    expect(encore.distant.op_uuid).toBe('a3');
    expect(encore.auteur).toBe('awa');
  });

  it('a conflict stored with one version and no list, as an earlier release kept it, takes her later version in its place', () => {
    const joint = join_conflict(conflict(), conflict([v('a2<a1')]));
    expect(shown(joint.versions!)).toEqual(['a2']);
    expect(joint.distant.op_uuid).toBe('a2');
  });
});
