import { describe, expect, it } from 'vitest';
import { conflict_heading, conflict_rows } from './conflict_rows';

const TABLE = 'enfants_pensionnaires_orphelinat';

describe('the conflict comparison', () => {
  it('lists local keys then new remote ones, labels them and marks the differences', () => {
    const rows = conflict_rows({
      table: TABLE,
      local: { id: 'e1', nom_enfant: 'Ama', version_enregistrement: 4, op_uuid: 'a', modifie_le: 'x', remarque: 'locale' },
      distant: { id: 'e1', nom_enfant: 'Ama', version_enregistrement: 6, op_uuid: 'b', modifie_le: 'y', remarque: 'maître', champ_nouveau: 'z' },
    });
    expect(rows.map((r) => [r.cle, r.local, r.distant, r.differe])).toEqual([
      ['nom_enfant', 'Ama', 'Ama', false],
      ['remarque', 'locale', 'maître', true],
      ['champ_nouveau', '—', 'z', true],
    ]);
    expect(rows[0].libelle).not.toBe('nom_enfant');
    expect(rows[2].libelle).toBe('champ_nouveau');
  });

  it('highlights nothing when only technical keys differ', () => {
    const rows = conflict_rows({ table: TABLE, local: { id: 'e1', nom_enfant: 'Ama', op_uuid: 'a', modifie_le: '1' }, distant: { id: 'e1', nom_enfant: 'Ama', op_uuid: 'b', modifie_le: '2' } });
    expect(rows.some((r) => r.differe)).toBe(false);
  });

  it.each([
    { restants: 1, source: 'wifi' as const, titre: 'Conflit de synchronisation (1 restant)', badge: 'Conflit Wi-Fi (HTTP 409)' },
    { restants: 3, source: 'paquet' as const, titre: 'Conflit de synchronisation (3 restants)', badge: 'Conflit paquet local (.json)' },
  ])('titles $restants conflict(s) from $source', ({ restants, source, titre, badge }) => {
    const tete = conflict_heading({ table: 'inconnue', local: {}, distant: { version_enregistrement: 6 }, source }, restants);
    expect(tete).toEqual({ titre, module: 'inconnue', badge, versionLocale: 1, versionDistante: 6 });
  });
});
