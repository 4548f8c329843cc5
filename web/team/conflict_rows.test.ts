import { describe, expect, it } from 'vitest';
import { conflict_date, conflict_heading, conflict_rows } from './conflict_rows';
import { form_conflict, stored_kept_message } from './owner_choices';
import { device_namer, member_namer } from './member_names';
import { phone_author_namer, phone_device_namer } from './phone_device_names';

const TABLE = 'enfants_pensionnaires_orphelinat';

describe('the conflict comparison', () => {
  it('lists local keys then new remote ones, labels them and marks the differences', () => {
    const rows = conflict_rows({
      table: TABLE,
      local: { id: 'e1', nom_enfant: 'Ama', version_enregistrement: 4, op_uuid: 'a', modifie_le: 'x', remarque: 'locale' },
      distant: { id: 'e1', nom_enfant: 'Ama', version_enregistrement: 6, op_uuid: 'b', modifie_le: 'y', remarque: 'maître', champ_nouveau: 'z' },
    });
    expect(rows.map((r) => [r.cle, ...r.valeurs, r.differe])).toEqual([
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

  it("gives each member's version a column, with the keys of every version and a difference in any of them", () => {
    const local = { id: 'e1', nom_enfant: 'Ama', observations: 'ici' };
    const rows = conflict_rows({
      table: TABLE,
      local,
      distant: {},
      versions: [
        { auteur: 'ali', record: { id: 'e1', nom_enfant: 'Ama', observations: 'ici' }, recu_le: '' },
        { auteur: 'awa', record: { id: 'e1', nom_enfant: 'Ama B', observations: 'ici', autre: 'x' }, recu_le: '' },
      ],
    });
    expect(rows.map((r) => [r.cle, ...r.valeurs, r.differe])).toEqual([
      ['nom_enfant', 'Ama', 'Ama', 'Ama B', true],
      ['observations', 'ici', 'ici', 'ici', false],
      ['autre', '—', '—', 'x', true],
    ]);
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
    expect(tete).toMatchObject({ titre, module: 'inconnue', fiche: 'x1', badge, locale: { entete: 'Ma version locale' }, versions: [{ entete: 'Version distante / Maître (v6)' }] });
  });

  const local = { id: 'e1', version_enregistrement: 2, modifie_le: '2026-12-14T09:05:00.000Z' };
  const distant = { id: 'e1', num_dossier: 'FYR-ENF-007', version_enregistrement: 3, modifie_le: '2026-12-14T10:30:00.000Z' };
  const quand = (iso: string) => conflict_date(iso);

  const suppression = { table: TABLE, id: 'e1', deleted_at: '2026-12-14T10:00:00.000Z', deleted_by: 'patron' };
  const comptes = [
    { identifiant: 'patron', nom_complet: 'Marie Ngoma', nom_affiche: 'patron', role: 'proprietaire' },
    { identifiant: 'awa', nom_complet: 'Awa Mabika', nom_affiche: 'awa', role: 'gestionnaire' },
  ];
  const appareil = device_namer(comptes);
  const de_bintou = { id: 'e1', num_dossier: 'FYR-ENF-007', version_enregistrement: 2, modifie_le: '2026-12-14T11:00:00.000Z' };

  it.each([
    {
      cas: 'a phone: its own version made from v1, numbered v4 to be kept over v3, then the owner’s',
      conflit: { id: 'e1', table: TABLE, local: { ...local, version_enregistrement: 4 }, base_version: 1, distant: { ...distant, modifie_par: 'patron' }, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: {
        locale: {
          entete: 'Ma version locale (depuis v1)',
          origine: `Cet appareil · modifiée ${quand(local.modifie_le)}`,
          bouton: 'Garder ma version locale',
          nom: 'Garder ma version locale — Ma version locale (depuis v1)',
          choix: 'local',
        },
        versions: [
          {
            entete: 'Version distante du poste patron (v3)',
            origine: `Poste patron · modifiée ${quand(distant.modifie_le)}`,
            bouton: 'Prendre la version distante',
            nom: 'Prendre la version distante du poste patron (v3)',
            choix: 'distant',
          },
        ],
      },
    },
    {
      cas: 'a phone: another member’s version, named by that member',
      conflit: { id: 'e1', table: TABLE, local, base_version: 2, distant: { ...distant, modifie_par: 'AWA' }, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: {
        locale: { entete: 'Ma version locale (depuis v2)' },
        versions: [{ entete: 'Version distante de Awa Mabika (v3)', origine: `Appareil de Awa Mabika · modifiée ${quand(distant.modifie_le)}`, nom: 'Prendre la version distante de Awa Mabika (v3)' }],
      },
    },
    {
      cas: 'a phone: a version whose author is unknown claims nobody, and a change that named no base claims no number',
      conflit: { id: 'e1', table: TABLE, local, base_version: 'v2' as unknown as number, distant: { ...distant, modifie_par: 'ancien-membre' }, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: { locale: { entete: 'Ma version locale' }, versions: [{ entete: 'Version distante / Maître (v3)', origine: `Modifiée ${quand(distant.modifie_le)}` }] },
    },
    {
      cas: 'a phone: its deletion against a newer version',
      conflit: { id: 'e1', table: TABLE, local: { id: 'e1' }, base_version: 2, suppression_locale: { ...suppression, deleted_by: 'awa' }, distant: { ...distant, modifie_par: 'patron' }, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: {
        texte: expect.stringContaining('Vous avez supprimé cette fiche sur cet appareil'),
        locale: { entete: 'Ma suppression (depuis v2)', origine: `Cet appareil · supprimée ${quand(suppression.deleted_at)}`, bouton: 'Garder la suppression', choix: 'local' },
        versions: [{ entete: 'Version distante du poste patron (v3)', bouton: 'Prendre la version distante', choix: 'distant' }],
      },
    },
    {
      cas: 'a phone: a record another member deleted',
      conflit: { id: 'e1', table: TABLE, local, distant, suppression_distante: { deleted_at: suppression.deleted_at, deleted_by: 'awa', version_enregistrement: 3 }, source: 'wifi' as const },
      cote: 'collaborateur' as const,
      attendu: {
        locale: { bouton: 'Transmettre ma version au patron' },
        versions: [{ entete: 'Suppression de Awa Mabika (depuis v3)', origine: `Appareil de Awa Mabika · supprimée ${quand(suppression.deleted_at)}`, bouton: 'Abandonner ma version' }],
      },
    },
    {
      cas: 'the owner: its version, then the member’s device, stored before versions were kept',
      conflit: { id: 'e1', table: TABLE, local, distant, source: 'wifi' as const, auteur: 'awa' },
      cote: 'proprietaire' as const,
      attendu: {
        badge: "Conflit Wi-Fi (modification d'un collaborateur)",
        locale: { origine: `Ce poste patron · modifiée ${quand(local.modifie_le)}` },
        versions: [{ entete: 'Version de awa (v3)', origine: `Appareil de awa · modifiée ${quand(distant.modifie_le)}`, bouton: 'Prendre la version de awa', choix: 'distant' }],
      },
    },
    {
      cas: 'the owner, a record deleted here, two members’ versions by name',
      conflit: {
        id: 'e1',
        table: TABLE,
        local: { id: 'e1' },
        distant: de_bintou,
        source: 'wifi' as const,
        suppression_locale: suppression,
        versions: [
          { auteur: 'awa', nom: 'Awa Mabika', record: distant, recu_le: '2026-12-14T10:31:00.000Z' },
          { auteur: 'bintou', nom: 'Bintou Sarr', record: de_bintou, recu_le: '2026-12-14T11:01:00.000Z' },
        ],
      },
      cote: 'proprietaire' as const,
      attendu: {
        badge: 'Conflit Wi-Fi (fiche supprimée ici)',
        texte: expect.stringContaining("pendant que d'autres appareils la modifiaient"),
        locale: { entete: 'Ma version locale (supprimée)', origine: `Ce poste patron · supprimée ${quand(suppression.deleted_at)}`, bouton: 'Garder la suppression' },
        versions: [
          { entete: 'Version de Awa Mabika (v3)', origine: `Appareil de Awa Mabika · modifiée ${quand(distant.modifie_le)}`, bouton: 'Restaurer avec la version de Awa Mabika', choix: { auteur: 'awa' } },
          { entete: 'Version de Bintou Sarr (v2)', origine: `Appareil de Bintou Sarr · modifiée ${quand(de_bintou.modifie_le)}`, bouton: 'Restaurer avec la version de Bintou Sarr', choix: { auteur: 'bintou' } },
        ],
      },
    },
    {
      cas: "the owner, its later version against a member's deletion made from an earlier one",
      conflit: {
        id: 'e1',
        table: TABLE,
        local: { ...local, num_dossier: 'FYR-ENF-007' },
        distant: { id: 'e1', op_uuid: 'op-suppr', version_enregistrement: 1 },
        source: 'wifi' as const,
        auteur: 'awa',
        versions: [{ auteur: 'awa', nom: 'Awa Mabika', record: { id: 'e1', op_uuid: 'op-suppr', version_enregistrement: 1 }, recu_le: '2026-12-14T10:31:00.000Z', suppression: true as const }],
      },
      cote: 'proprietaire' as const,
      attendu: {
        badge: "Conflit Wi-Fi (suppression d'un collaborateur)",
        texte: expect.stringContaining("Gardez votre version ou acceptez la suppression"),
        locale: { entete: 'Ma version locale (v2)', origine: `Ce poste patron · modifiée ${quand(local.modifie_le)}`, bouton: 'Garder ma version locale', choix: 'local' },
        versions: [
          {
            entete: 'Suppression de Awa Mabika (depuis v1)',
            origine: `Appareil de Awa Mabika · suppression reçue ${quand('2026-12-14T10:31:00.000Z')}`,
            bouton: 'Accepter la suppression de Awa Mabika',
            choix: 'distant',
          },
        ],
      },
    },
    {
      cas: 'the owner, a package',
      conflit: { id: 'e1', table: TABLE, local: {}, distant: { num_dossier: 'FYR-ENF-007' }, source: 'paquet' as const },
      cote: 'proprietaire' as const,
      attendu: {
        locale: { origine: 'Ce poste patron · date de modification inconnue' },
        versions: [{ origine: 'Paquet importé · date de modification inconnue', bouton: 'Prendre la version du paquet importé' }],
      },
    },
    {
      cas: "the owner, a record a member deleted: the member's device, never its identifier",
      conflit: { id: 'e1', table: TABLE, local: { id: 'e1' }, distant, source: 'wifi' as const, suppression_locale: { ...suppression, deleted_by: 'awa' }, auteur: 'bintou' },
      cote: 'proprietaire' as const,
      attendu: { locale: { origine: `Appareil de Awa Mabika · supprimée ${quand(suppression.deleted_at)}` }, versions: [{ origine: `Appareil de bintou · modifiée ${quand(distant.modifie_le)}` }] },
    },
    {
      cas: "the owner's form over a member's newer version",
      conflit: form_conflict({ table: TABLE, id: 'e1', saisie: { num_dossier: 'FYR-ENF-007' }, stocke: { ...distant, num_dossier: 'FYR-ENF-007' } as never, auteur: 'awa' }, member_namer(comptes), local.modifie_le),
      cote: 'proprietaire' as const,
      attendu: {
        badge: 'Fiche modifiée entre-temps',
        texte: expect.stringContaining("depuis l'ouverture de ce formulaire"),
        locale: { entete: 'Ma saisie (formulaire)', origine: 'Ce poste patron · saisie non enregistrée', bouton: 'Enregistrer ma saisie', choix: 'local' },
        versions: [{ entete: 'Version enregistrée (v3)', origine: `Appareil de Awa Mabika · modifiée ${quand(distant.modifie_le)}`, bouton: 'Prendre la version de Awa Mabika', choix: 'distant' }],
      },
    },
    {
      cas: "the owner's form over a record a member deleted",
      conflit: form_conflict({ table: TABLE, id: 'e1', saisie: { num_dossier: 'FYR-ENF-007' }, marqueur: { ...suppression, deleted_by: 'awa' } }, member_namer(comptes), local.modifie_le),
      cote: 'proprietaire' as const,
      attendu: {
        badge: 'Fiche supprimée entre-temps',
        locale: { entete: 'Ma saisie (formulaire)', bouton: 'Restaurer avec ma saisie', choix: 'local' },
        versions: [{ entete: 'Fiche supprimée', origine: `Appareil de Awa Mabika · supprimée ${quand(suppression.deleted_at)}`, bouton: 'Garder la suppression', choix: 'distant' }],
      },
    },
  ])('names the record as its sheet does and says whose each version is and when: $cas', ({ conflit, cote, attendu }) => {
    const tete = cote === 'collaborateur' ? conflict_heading(conflit, 1, cote, phone_device_namer(comptes), phone_author_namer(comptes)) : conflict_heading(conflit, 1, cote, appareil);
    expect(tete).toMatchObject({ fiche: 'Fiche Enfant accueilli — FYR-ENF-007', ...attendu });
    expect(tete.versions).toHaveLength(attendu.versions.length);
  });

  it("tells apart two members' versions of a record deleted here, of one number and one minute", () => {
    const quand = '2026-12-14T10:31:00.000Z';
    const de = (auteur: string, nom: string, nom_enfant: string) => ({ auteur, nom, recu_le: quand, record: { id: 'e1', nom_enfant, version_enregistrement: 1, modifie_le: quand } });
    const versions = [de('awa', 'Awa Mabika', 'Ama A.'), de('bintou', 'Bintou Sarr', 'Ama B.')];
    const c = { id: 'e1', table: TABLE, local: { id: 'e1' }, distant: versions[1].record, source: 'wifi' as const, suppression_locale: suppression, versions };
    const colonnes = conflict_heading(c, 1, 'proprietaire', appareil).versions;
    expect(colonnes.map((v) => v.entete)).toEqual(['Version de Awa Mabika (v1)', 'Version de Bintou Sarr (v1)']);
    expect(new Set(colonnes.map((v) => `${v.entete} ${v.origine}`)).size).toBe(2);
    expect(conflict_rows(c).find((r) => r.cle === 'nom_enfant')?.valeurs).toEqual(['—', 'Ama A.', 'Ama B.']);
  });

  it.each([
    { cas: "a member's version", q: { stocke: { id: 'e1', version_enregistrement: 3 }, auteur: 'awa' }, message: "Version de Awa Mabika conservée : votre saisie n'a pas été enregistrée." },
    { cas: "this PC's own version", q: { stocke: { id: 'e1', version_enregistrement: 3 }, auteur: 'patron' }, message: "Version enregistrée conservée : votre saisie n'a pas été enregistrée." },
    { cas: 'a version of no known author', q: { stocke: { id: 'e1', version_enregistrement: 3 } }, message: "Version enregistrée conservée : votre saisie n'a pas été enregistrée." },
    { cas: 'a deletion', q: { marqueur: { ...suppression, deleted_by: 'awa' } }, message: "Suppression conservée : votre saisie n'a pas été enregistrée." },
  ])("tells what the owner kept over its form's values: $cas", ({ q, message }) => {
    const c = form_conflict({ table: TABLE, id: 'e1', saisie: {}, ...q } as never, member_namer(comptes), local.modifie_le);
    expect(stored_kept_message(c, appareil)).toBe(message);
  });

  it('writes dates in local time as day and hour', () => {
    const d = new Date(2026, 11, 4, 8, 5);
    expect(conflict_date(d.toISOString())).toBe('le 04/12/2026 à 08:05');
    expect(conflict_date('pas une date')).toBe('');
  });
});
