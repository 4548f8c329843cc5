import { describe, expect, it } from 'vitest';
import { upsert_record, delete_records } from '../storage/records';
import { data_url, drawn, jpeg_bytes, png_bytes } from '../storage/picture_testing';
import { STRUCTURE_SETTINGS_KEY, default_structure_settings, read_structure_settings } from '../storage/settings';
import { test_database } from '../storage/testing';
import { read_tombstones } from '../storage/tombstones';
import { conflict_versions, owner_conflict_store, read_owner_conflicts } from './conflict_store';
import { ConflictList, compared_keys, type SyncConflict } from './conflicts';
import { resolve_owner_conflict } from './owner_choices';
import { resolved } from './testing';
import { build_sync_package, import_sync_package, merge_sync_package_table, sync_package_file_name } from './sync_package';

const TABLE = 'enfants_pensionnaires_orphelinat';
const rec = (id: string, v: number, extra: Record<string, unknown> = {}) => ({ id, version_enregistrement: v, op_uuid: `op-${id}-${v}`, modifie_le: '2026-12-01T00:00:00.000Z', nom_enfant: 'X', ...extra });

describe('merge_sync_package_table', () => {
  it.each([
    ['missing here: added', [], [rec('a', 1)], 'ajoutes'],
    ['newer in the package: replaced', [rec('a', 3)], [rec('a', 5)], 'remplaces'],
    ['older in the package: ignored', [rec('a', 5)], [rec('a', 3)], null],
    ['same version, other values: conflict', [rec('a', 4)], [rec('a', 4, { nom_enfant: 'Y' })], 'conflits'],
    ['same version and values, other time and operation: ignored', [rec('a', 4)], [rec('a', 4, { modifie_le: '2027-01-01T00:00:00.000Z', op_uuid: 'z' })], null],
    ['same values in another key order: conflict', [rec('a', 4)], [Object.fromEntries(Object.entries(rec('a', 4)).reverse())], 'conflits'],
  ])('%s', (_n, local, incoming, ou) => {
    const r = merge_sync_package_table(local, incoming, TABLE);
    const compte = { ajoutes: r.ajoutes.length, remplaces: r.remplaces.length, conflits: r.conflits.length };
    expect(compte).toEqual({ ajoutes: ou === 'ajoutes' ? 1 : 0, remplaces: ou === 'remplaces' ? 1 : 0, conflits: ou === 'conflits' ? 1 : 0 });
  });

  it('never brings back a record deleted here after the package version was written', () => {
    const marqueur = (deleted_at: string) => new Map([[`${TABLE}|a`, { table: TABLE, id: 'a', deleted_at, deleted_by: 'p' }]]);
    expect(merge_sync_package_table([], [rec('a', 2)], TABLE, marqueur('2026-12-02T00:00:00.000Z')).ajoutes).toEqual([]);
    expect(merge_sync_package_table([], [rec('a', 2)], TABLE, marqueur('2026-11-30T00:00:00.000Z')).ajoutes).toHaveLength(1);
  });
});

describe('import_sync_package', () => {
  it('into an empty database adds every record and merges the markers', async () => {
    const source = test_database();
    await upsert_record(source, TABLE, { id: 'a', nom_enfant: 'A' }, 'p');
    await upsert_record(source, TABLE, { id: 'b', nom_enfant: 'B' }, 'p');
    await upsert_record(source, TABLE, { id: 'f', nom_enfant: 'F' }, 'p', true);
    await delete_records(source, TABLE, ['gone'], 'p');
    const paquet = await build_sync_package(source, 'pc-1', Date.parse('2026-12-14T10:00:00.000Z'));
    expect(paquet.tables[TABLE].map((r) => r.id).sort()).toEqual(['a', 'b']);
    const cible = test_database();
    const conflits = new ConflictList();
    const r = await import_sync_package(cible, JSON.stringify(paquet, null, 2), 'patron', conflits);
    expect(r).toEqual({ message: 'Synchronisation : 2 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.', changed: true });
    expect((await read_tombstones(cible)).map((t) => t.id)).toEqual(['gone']);
    const again = await import_sync_package(cible, JSON.stringify(paquet), 'patron', conflits);
    expect(again.message).toBe('Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
  });

  it('brings in no picture: settings a file adds to a package are not read, so nothing in it is ever drawn', async () => {
    const db = test_database();
    const logo = drawn(data_url('image/png', png_bytes(300, 100)));
    await db.parametres.put({ cle: STRUCTURE_SETTINGS_KEY, valeur: { ...default_structure_settings(), logoDataUrl: logo, afficherLogo: true } });
    const couteux = data_url('image/jpeg', jpeg_bytes(5000, 5000, { sof: 0xc2, scans: 2647 }));
    const texte = JSON.stringify({ version_format: 1, tables: { [TABLE]: [rec('a', 1)] }, structure: { logoDataUrl: couteux, cachetDataUrl: couteux, apposerCachet: true } });
    const r = await import_sync_package(db, texte, 'patron', new ConflictList());
    expect(r.message).toBe('Synchronisation : 1 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
    expect(await read_structure_settings(db)).toMatchObject({ logoDataUrl: logo, afficherLogo: true, apposerCachet: false });
    expect((await read_structure_settings(db)).cachetDataUrl).toBeUndefined();
  });

  it('a marker in the package deletes a record edited here after the export', async () => {
    const db = test_database();
    await upsert_record(db, TABLE, { id: 'a', nom_enfant: 'A' }, 'p');
    const texte = JSON.stringify({ version_format: 1, tombstones: [{ table: TABLE, id: 'a', deleted_at: '2000-01-01T00:00:00.000Z', deleted_by: 'x' }] });
    const r = await import_sync_package(db, texte, 'patron', new ConflictList());
    expect(r.message).toBe('Synchronisation : 0 ajouté(s), 0 mis à jour, 1 supprimé(s), 0 conflit(s) à arbitrer.');
    expect(await db.table(TABLE).count()).toBe(0);
  });

  it.each([
    ['older than the version it was deleted at here', 3, 6],
    ['newer than the version it was deleted at here', 7, 7],
  ])('a record it brings back %s goes on above both, and an older copy meets the conflict', async (_cas, v_paquet, attendue) => {
    const db = test_database();
    db.clock.set(Date.parse('2026-11-20T08:00:00.000Z'));
    for (let i = 0; i < 5; i++) await upsert_record(db, TABLE, { id: 'a', nom_enfant: `ici ${i}` }, 'p');
    await delete_records(db, TABLE, ['a'], 'p');
    // Edited elsewhere after the deletion here: the package brings it back.
    const paquet = { version_format: 1, tables: { [TABLE]: [rec('a', v_paquet, { nom_enfant: 'Paquet' })] } };
    expect((await import_sync_package(db, JSON.stringify(paquet), 'patron', new ConflictList())).message).toBe(
      'Synchronisation : 1 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.',
    );
    const r = (await db.table(TABLE).get('a'))!;
    expect(r).toMatchObject({ nom_enfant: 'Paquet', version_enregistrement: attendue });
    // A new version here is a new operation; the package's own version keeps its operation.
    expect(r.op_uuid === `op-a-${v_paquet}`).toBe(v_paquet === attendue);
    const perimee = await upsert_record(db, TABLE, { id: 'a', nom_enfant: 'Vieille copie' }, 'p', false, 5);
    expect(perimee.etat).toBe('modifiee');
  });

  it.each([['{oops'], ['[]'], ['null']])('refuses %s', async (texte) => {
    expect((await import_sync_package(test_database(), texte, 'p', new ConflictList())).message).toBe('Fichier de synchronisation invalide.');
  });

  describe('a file refused whole', () => {
    const AUTRE = 'dons_parrainages_caisse_orphelinat';
    const marqueur = { table: TABLE, id: 'a', deleted_at: '2026-12-02T00:00:00.000Z', deleted_by: 'x' };
    // Valid but for one thing: its marker would delete "a" and its record would add "b".
    // Each case spoils one part of a valid package, whatever the types: a spoiled value is put with Object.assign.
    type Paquet = { version_format: unknown; tables: Record<string, Record<string, unknown>[]>; tombstones: unknown[] } & Record<string, unknown>;
    const paquet = (changer: (p: Paquet) => void = () => undefined) => {
      const p: Paquet = { version_format: 1, appareil_emetteur: 'pc-2', genere_le: '2026-12-14T10:00:00.000Z', tables: { [TABLE]: [rec('b', 1)], [AUTRE]: [rec('d', 1, { montant_verse: 5000 })] }, tombstones: [marqueur] };
      changer(p);
      return JSON.stringify(p);
    };
    const state = async (db: ReturnType<typeof test_database>) =>
      JSON.stringify([await db.table(TABLE).toArray(), await db.table(AUTRE).toArray(), await db.meta.toArray(), await db.journal.toArray()]);

    it.each([
      ['an object that is no package', '{"hello":1}'],
      ['another format', paquet((p) => (p.version_format = 2))],
      ['tables as a list', paquet((p) => Object.assign(p, { tables: [rec('b', 1)] }))],
      ['a table that is no list', paquet((p) => Object.assign(p.tables, { [TABLE]: { b: rec('b', 1) } }))],
      ['a record that is a list', paquet((p) => Object.assign(p.tables, { [TABLE]: [...p.tables[TABLE], [rec('c', 1)]] }))],
      ['a record whose id is a number', paquet((p) => p.tables[TABLE].push(rec(7 as unknown as string, 1)))],
      ['a record without version', paquet((p) => p.tables[TABLE].push({ id: 'c', nom_enfant: 'C' }))],
      ['a version of 1e300', paquet((p) => p.tables[TABLE].push(rec('c', 1e300)))],
      ['an amount beyond the limit', paquet((p) => (p.tables[AUTRE][0].montant_verse = 1e16))],
      ['an object in a field', paquet((p) => (p.tables[AUTRE][0].montant_verse = { valeur: 5000 }))],
      ['a record larger than 1 MiB', paquet((p) => (p.tables[TABLE][0].observations = 'x'.repeat(1_100_000)))],
      ['markers that are no list', paquet((p) => Object.assign(p, { tombstones: marqueur }))],
      ['a marker without its date', paquet((p) => p.tombstones.push({ table: TABLE, id: 'z', deleted_by: 'x' }))],
      ['a marker whose date is no date', paquet((p) => p.tombstones.push({ ...marqueur, id: 'z', deleted_at: 'hier' }))],
    ])('%s changes nothing', async (_n, texte) => {
      const db = test_database();
      await upsert_record(db, TABLE, { id: 'a', nom_enfant: 'A' }, 'p');
      await delete_records(db, TABLE, ['gone'], 'p');
      const avant = await state(db);
      const conflits = new ConflictList();
      expect(await import_sync_package(db, texte, 'patron', conflits)).toEqual({ message: 'Fichier de synchronisation invalide.', changed: false });
      expect(await state(db)).toBe(avant);
      expect(conflits.items).toEqual([]);
    });

    it('the same package without its fault is applied', async () => {
      const db = test_database();
      await upsert_record(db, TABLE, { id: 'a', nom_enfant: 'A' }, 'p');
      const r = await import_sync_package(db, paquet(), 'patron', new ConflictList());
      expect(r).toEqual({ message: 'Synchronisation : 2 ajouté(s), 0 mis à jour, 1 supprimé(s), 0 conflit(s) à arbitrer.', changed: true });
      expect((await db.table(TABLE).toArray()).map((x) => x.id)).toEqual(['b']);
    });

    it('a write the database refuses midway leaves markers, records and journal as they were', async () => {
      const db = test_database();
      await upsert_record(db, TABLE, { id: 'a', nom_enfant: 'A' }, 'p');
      const avant = await state(db);
      db.table(AUTRE).hook('creating', () => {
        throw new Error('disque plein');
      });
      expect(await import_sync_package(db, paquet(), 'patron', new ConflictList())).toEqual({ message: 'Fichier de synchronisation invalide.', changed: false });
      expect(await state(db)).toBe(avant);
    });
  });

  it('names the file after the product prefix and the time', () => {
    expect(sync_package_file_name(1765706400000)).toBe('sync-fyr-1765706400000.json');
  });
});

describe('resolving a package conflict on the owner device', () => {
  it("joins a conflict already open on the record: the member's version stays beside the package's", async () => {
    const db = test_database();
    const local = rec('a', 4, { nom_enfant: 'Local' });
    await db.table(TABLE).put(local);
    const du_membre = rec('a', 4, { nom_enfant: 'Awa' });
    await owner_conflict_store(db).add([{ id: 'a', table: TABLE, local, distant: du_membre, source: 'wifi', auteur: 'awa' }]);
    const conflits = new ConflictList();
    await conflits.attach(owner_conflict_store(db));
    const r = await import_sync_package(db, JSON.stringify({ version_format: 1, tables: { [TABLE]: [rec('a', 4, { nom_enfant: 'Paquet' })] } }), 'patron', conflits);
    expect(r.message).toContain('1 conflit(s) à arbitrer');
    const versions = (c: SyncConflict) => conflict_versions(c).map((v) => [v.auteur, v.record.nom_enfant]);
    expect((await read_owner_conflicts(db)).map(versions)).toEqual([
      [
        ['awa', 'Awa'],
        ['', 'Paquet'],
      ],
    ]);
    expect(conflits.items.map(versions)).toEqual((await read_owner_conflicts(db)).map(versions));
  });


  it('keeps the local values with a version above both and journals it', async () => {
    const db = test_database();
    const local = { ...rec('a', 4, { nom_enfant: 'Local' }) };
    await db.table(TABLE).put(local);
    const c = { id: 'a', table: TABLE, local, distant: rec('a', 6, { nom_enfant: 'Paquet', seulement: 'ici' }), source: 'paquet' as const };
    expect(compared_keys(c)).toEqual(['nom_enfant', 'seulement']);
    expect(resolved(await resolve_owner_conflict(db, c, 'local', 'patron'))).toMatchObject({ garde: 'locale', version: 7 });
    expect(await db.table(TABLE).get('a')).toMatchObject({ nom_enfant: 'Local', version_enregistrement: 7 });
    expect((await db.journal.toArray()).map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([
      ['patron', 'CONFLIT_RESOLU_LOCAL', `${TABLE}:a`, 'fiche « Fiche Enfant accueilli — a » ; version=7'],
    ]);
  });

  it('keeping a local deletion writes nothing back; taking the other version restores it', async () => {
    const db = test_database();
    await delete_records(db, TABLE, ['a'], 'patron');
    const suppression = (await read_tombstones(db))[0];
    const c = { id: 'a', table: TABLE, local: { id: 'a' }, distant: rec('a', 2), source: 'wifi' as const, suppression_locale: suppression };
    await resolve_owner_conflict(db, c, 'local', 'patron');
    expect(await db.table(TABLE).count()).toBe(0);
    await resolve_owner_conflict(db, c, 'distant', 'patron');
    expect(await db.table(TABLE).get('a')).toMatchObject({ version_enregistrement: 3 });
    expect(await read_tombstones(db)).toEqual([]);
  });
});
