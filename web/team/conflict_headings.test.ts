import { describe, expect, it } from 'vitest';
import { conflict_date, conflict_heading } from './conflict_rows';
import type { ConflictVersion, SyncConflict } from './conflicts';
import { arrived_since } from './owner_choices';
import { phone_author_namer } from './phone_device_names';
import { fold_versions } from './version_chains';

const TABLE = 'enfants_pensionnaires_orphelinat';
const AWA = 'Awa Mabika';

/** Awa's version `op`, numbered `n` by the server, received at `quand`. */
function awa(op: string, n: number, quand: string, extra: Partial<ConflictVersion> = {}): ConflictVersion {
  return { auteur: 'awa', nom: AWA, recu_le: quand, record: { id: 'e1', op_uuid: op, nom_enfant: op, version_enregistrement: n, modifie_le: quand }, ...extra };
}

const owner_conflict = (versions: ConflictVersion[]): SyncConflict => ({
  id: 'e1',
  table: TABLE,
  local: { id: 'e1', op_uuid: 'p3', nom_enfant: 'Ama', version_enregistrement: 3, modifie_le: '2026-12-14T09:00:00.000Z' },
  distant: versions.at(-1)!.record,
  auteur: 'awa',
  versions,
  source: 'wifi',
});

const headings = (versions: ConflictVersion[]) => conflict_heading(owner_conflict(versions), 1, 'proprietaire').versions.map((v) => v.entete);

describe("the owner's headings: what each member's version was made from", () => {
  it.each([
    { cas: "made from the owner's version", v: awa('a1', 3, '2026-12-14T10:00:00.000Z', { depuis: 'p2', base: 2 }), entete: `Version de ${AWA} (v3, depuis la v2 du poste patron)` },
    {
      cas: 'made from one of her own, folded into it',
      v: awa('a2', 4, '2026-12-14T10:00:00.000Z', { depuis: 'a1', base: 3, anterieures: ['a1', 'p2'] }),
      entete: `Version de ${AWA} (v4, depuis sa v3)`,
    },
    {
      cas: 'a base numbered above her version by her phone, made from the owner’s',
      v: awa('a5', 5, '2026-12-14T10:00:00.000Z', { depuis: 'p6', base: 6 }),
      entete: `Version de ${AWA} (v5, depuis une version du poste patron)`,
    },
    {
      cas: 'a base equal to her version, made from her own',
      v: awa('a4', 3, '2026-12-14T10:00:00.000Z', { depuis: 'a3', base: 3, anterieures: ['a3'] }),
      entete: `Version de ${AWA} (v3, depuis sa version précédente)`,
    },
    { cas: 'an older phone that named the number only', v: awa('a1', 3, '2026-12-14T10:00:00.000Z', { base: 2 }), entete: `Version de ${AWA} (v3, depuis la v2)` },
    { cas: 'an older phone that named the number only, above her version', v: awa('a1', 3, '2026-12-14T10:00:00.000Z', { base: 4 }), entete: `Version de ${AWA} (v3)` },
    { cas: 'nothing named', v: awa('a1', 3, '2026-12-14T10:00:00.000Z'), entete: `Version de ${AWA} (v3)` },
  ])('$cas', ({ v, entete }) => {
    expect(headings([v])).toEqual([entete]);
  });

  it('a chain folded from three quick saves is headed once, from her previous version, never from a base above it', () => {
    // The server numbered each save from the version it held; her phone numbered each base from her last save.
    const suite = fold_versions(
      [],
      [awa('a1', 3, '2026-12-14T10:00:00.000Z', { depuis: 'p2', base: 2 }), awa('a2', 3, '2026-12-14T10:00:10.000Z', { depuis: 'a1', base: 3 }), awa('a3', 4, '2026-12-14T10:00:20.000Z', { depuis: 'a2', base: 4 })],
    );
    expect(headings(suite)).toEqual([`Version de ${AWA} (v4, depuis sa version précédente)`]);
  });
});

describe("the owner's dialog with two versions of one member, neither made from the other", () => {
  it.each([
    { cas: 'in different minutes', t1: '2026-12-14T10:02:05.000Z', t2: '2026-12-14T10:07:40.000Z', secondes: false },
    { cas: 'in the same minute', t1: '2026-12-14T10:02:05.000Z', t2: '2026-12-14T10:02:40.000Z', secondes: true },
  ])('tells them apart by time and base, and each button names its own: $cas', ({ t1, t2, secondes }) => {
    const versions = [awa('a1', 3, t1, { depuis: 'p2', base: 2 }), awa('b', 4, t2, { depuis: 'p3', base: 3 })];
    const tete = conflict_heading(owner_conflict(versions), 1, 'proprietaire');
    expect(tete.versions.map((v) => v.entete)).toEqual([`Version de ${AWA} (v3, depuis la v2 du poste patron)`, `Version de ${AWA} (v4, depuis la v3 du poste patron)`]);
    expect(tete.versions.map((v) => v.origine)).toEqual([`Appareil de ${AWA} · modifiée ${conflict_date(t1, secondes)}`, `Appareil de ${AWA} · modifiée ${conflict_date(t2, secondes)}`]);
    const noms = [tete.locale, ...tete.versions].map((c) => c.nom);
    expect(noms).toEqual([
      'Garder ma version locale (v3)',
      `Prendre la version de ${AWA} (v3, depuis la v2 du poste patron, modifiée ${conflict_date(t1, secondes)})`,
      `Prendre la version de ${AWA} (v4, depuis la v3 du poste patron, modifiée ${conflict_date(t2, secondes)})`,
    ]);
    // Listed under her name at a phone's width, each by what tells it apart.
    expect(tete.versions.map((v) => v.resume)).toEqual([`v3, depuis la v2 du poste patron, modifiée ${conflict_date(t1, secondes)}`, `v4, depuis la v3 du poste patron, modifiée ${conflict_date(t2, secondes)}`]);
    // Each accessible name starts with the button's words, so that what is seen is what is said.
    for (const c of [tete.locale, ...tete.versions]) expect(c.nom.startsWith(c.bouton)).toBe(true);
  });

  it('two versions of one base in one minute still differ in their names, by the second', () => {
    const versions = [awa('a1', 3, '2026-12-14T10:02:05.000Z', { depuis: 'p2', base: 2 }), awa('a2', 3, '2026-12-14T10:02:06.000Z', { depuis: 'p2', base: 2 })];
    const noms = conflict_heading(owner_conflict(versions), 1, 'proprietaire').versions.map((c) => c.nom);
    expect(new Set(noms).size).toBe(2);
  });
});

describe("the phone's dialog: the owner's side stays the « distante » one its button takes", () => {
  const comptes = [
    { identifiant: 'patron', nom_complet: 'Marie Ngoma', role: 'proprietaire' as const },
    { identifiant: 'bintou', nom_complet: 'Bintou Sarr', role: 'gestionnaire' as const },
  ];
  it.each([
    { cas: "the owner's own version", par: 'patron', entete: 'Version distante du poste patron (v3)' },
    { cas: "another member's version", par: 'bintou', entete: 'Version distante de Bintou Sarr (v3)' },
    { cas: 'an unknown author', par: 'ancien', entete: 'Version distante / Maître (v3)' },
  ])('$cas', ({ par, entete }) => {
    const c: SyncConflict = { id: 'e1', table: TABLE, local: { id: 'e1', version_enregistrement: 2 }, base_version: 1, distant: { id: 'e1', version_enregistrement: 3, modifie_par: par }, source: 'wifi' };
    const tete = conflict_heading(c, 1, 'collaborateur', undefined, phone_author_namer(comptes));
    const [distante] = tete.versions;
    expect(distante).toMatchObject({ entete, bouton: 'Prendre la version distante', nom: `Prendre la v${entete.slice(1)}` });
    expect(tete.locale.nom).toBe('Garder ma version locale — Ma version locale (depuis v1)');
  });
});

describe('what came while the dialog was open', () => {
  it.each([
    { cas: 'one version of hers', arrivees: 1, attendu: [`la version de ${AWA} (v3)`] },
    { cas: 'three hundred of hers, none made from another', arrivees: 300, attendu: [`300 versions de ${AWA} (v3 à v302)`] },
  ])('names her once: $cas', ({ arrivees, attendu }) => {
    const vu = owner_conflict([{ auteur: 'bintou', nom: 'Bintou Sarr', recu_le: '', record: { id: 'e1', op_uuid: 'b1', version_enregistrement: 2 } }]);
    const siennes = Array.from({ length: arrivees }, (_, i) => awa(`a${i}`, i + 3, '2026-12-14T10:00:00.000Z', { depuis: 'p2', base: 2 }));
    const maintenant = owner_conflict([...vu.versions!, ...siennes]);
    expect(arrived_since(vu, maintenant)).toEqual(attendu);
  });
});
