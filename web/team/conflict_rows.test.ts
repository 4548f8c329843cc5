import { describe, expect, it } from 'vitest';
import { conflict_date, conflict_heading, conflict_rows } from './conflict_rows';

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

  it("follows the form's field order whatever order the keys came in", () => {
    const rows = conflict_rows({ table: TABLE, local: { id: 'e1' }, distant: { autre: 1, observations: 'o', nom_enfant: 'Ama', num_dossier: 'D1' } });
    expect(rows.map((r) => r.cle)).toEqual(['num_dossier', 'nom_enfant', 'observations', 'autre']);
  });

  it('highlights nothing when only technical keys differ', () => {
    const rows = conflict_rows({ table: TABLE, local: { id: 'e1', nom_enfant: 'Ama', op_uuid: 'a', modifie_le: '1' }, distant: { id: 'e1', nom_enfant: 'Ama', op_uuid: 'b', modifie_le: '2' } });
    expect(rows.some((r) => r.differe)).toBe(false);
  });

  it.each([
    { restants: 1, source: 'wifi' as const, titre: 'Conflit de synchronisation (1 restant)', badge: 'Conflit Wi-Fi (HTTP 409)' },
    { restants: 3, source: 'paquet' as const, titre: 'Conflit de synchronisation (3 restants)', badge: 'Conflit paquet local (.json)' },
  ])('titles $restants conflict(s) from $source', ({ restants, source, titre, badge }) => {
    const tete = conflict_heading({ id: 'x1', table: 'inconnue', local: {}, distant: { version_enregistrement: 6 }, source }, restants);
    expect(tete).toMatchObject({ titre, module: 'inconnue', fiche: 'x1', badge, versionLocale: 1, versionDistante: 6 });
  });

  const local = { id: 'e1', version_enregistrement: 2, modifie_le: '2026-12-14T09:05:00.000Z' };
  const distant = { id: 'e1', num_dossier: 'FYR-ENF-007', version_enregistrement: 3, modifie_le: '2026-12-14T10:30:00.000Z' };
  const quand = (iso: string) => conflict_date(iso);

  it.each([
    {
      cas: 'a phone: its own version, then the owner’s',
      conflit: { id: 'e1', table: TABLE, local, distant, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: {
        enteteLocale: 'Ma version locale (v2)',
        enteteDistante: 'Version distante / Maître (v3)',
        origineLocale: `Cet appareil · modifiée ${quand(local.modifie_le)}`,
        origineDistante: `Poste patron · modifiée ${quand(distant.modifie_le)}`,
        boutonLocal: 'Garder ma version locale',
      },
    },
    {
      cas: 'the owner: its version, then the member’s device',
      conflit: { id: 'e1', table: TABLE, local, distant, source: 'wifi' as const, auteur: 'awa' },
      cote: 'proprietaire' as const,
      attendu: {
        enteteDistante: 'Version distante (v3)',
        badge: "Conflit Wi-Fi (modification d'un collaborateur)",
        origineLocale: `Ce poste patron · modifiée ${quand(local.modifie_le)}`,
        origineDistante: `Appareil de awa · modifiée ${quand(distant.modifie_le)}`,
      },
    },
    {
      cas: 'the owner, a record deleted here',
      conflit: {
        id: 'e1',
        table: TABLE,
        local: { id: 'e1' },
        distant,
        source: 'wifi' as const,
        auteur: 'awa',
        suppression_locale: { table: TABLE, id: 'e1', deleted_at: '2026-12-14T10:00:00.000Z', deleted_by: 'patron' },
      },
      cote: 'proprietaire' as const,
      attendu: {
        enteteLocale: 'Ma version locale (supprimée)',
        badge: 'Conflit Wi-Fi (fiche supprimée ici)',
        origineLocale: `Ce poste patron · supprimée ${quand('2026-12-14T10:00:00.000Z')} par patron`,
        boutonLocal: 'Garder la suppression',
        boutonDistant: "Restaurer avec la version de l'appareil",
      },
    },
    {
      cas: 'the owner, a package',
      conflit: { id: 'e1', table: TABLE, local: {}, distant: { num_dossier: 'FYR-ENF-007' }, source: 'paquet' as const },
      cote: 'proprietaire' as const,
      attendu: { origineLocale: 'Ce poste patron · date de modification inconnue', origineDistante: 'Paquet importé · date de modification inconnue' },
    },
  ])('names the record as its sheet does and says whose each version is and when: $cas', ({ conflit, cote, attendu }) => {
    expect(conflict_heading(conflit, 1, cote)).toMatchObject({ fiche: 'Fiche Enfant accueilli — FYR-ENF-007', ...attendu });
  });

  it('writes dates in local time as day and hour', () => {
    const d = new Date(2026, 11, 4, 8, 5);
    expect(conflict_date(d.toISOString())).toBe('le 04/12/2026 à 08:05');
    expect(conflict_date('pas une date')).toBe('');
  });
});
