// The owner's snapshot names every member version its open conflicts hold, those of records it
// deleted included (phones are served none of those), so that its server can bound one member's
// unanswered versions of a record.
import { describe, expect, it } from 'vitest';
import { default_structure_settings } from '../storage/settings';
import { test_database } from '../storage/testing';
import { local_op_of } from './conflict_store';
import type { SyncConflict } from './conflicts';
import { build_team_snapshot } from './snapshot';

const TABLE = 'enfants_pensionnaires_orphelinat';
const marqueur = { table: TABLE, id: 'e1', deleted_at: '2026-12-14T10:00:00.000Z', deleted_by: 'patron' };
const version = (auteur: string, op: string, numero: number, extra: Record<string, unknown> = {}) => ({
  auteur,
  record: { id: 'e1', nom_enfant: `Ama (${op})`, op_uuid: op, version_enregistrement: numero },
  recu_le: '2026-12-14T10:00:00.000Z',
  ...extra,
});

describe('the names of the versions held in the owner conflicts', () => {
  it('are in every snapshot: of a record deleted here, of a record kept here, with what each was made from; a package conflict names none', async () => {
    const db = test_database();
    const supprimee: SyncConflict = {
      id: 'e1',
      table: TABLE,
      local: { id: 'e1' },
      distant: version('ali', 'a2', 3).record,
      source: 'wifi',
      suppression_locale: marqueur,
      versions: [version('ali', 'a1', 2), version('ali', 'a2', 3, { depuis: 'x0', base: 1 }), version('bintou', 'b1', 4)],
    };
    const gardee: SyncConflict = {
      id: 'e2',
      table: TABLE,
      local: { id: 'e2', version_enregistrement: 5 },
      distant: { id: 'e2', op_uuid: 'c1', version_enregistrement: 6 },
      source: 'wifi',
      versions: [{ auteur: 'ali', record: { id: 'e2', op_uuid: 'c1', version_enregistrement: 6 }, recu_le: '', base: 5 }],
    };
    const paquet: SyncConflict = { id: 'e3', table: TABLE, local: { id: 'e3' }, distant: { id: 'e3', op_uuid: 'p1' }, source: 'paquet' };
    for (const [rang, c] of [supprimee, gardee, paquet].entries()) {
      await db.conflits_proprietaire.put({ table: c.table, id: c.id, rang, local_op: local_op_of(c), conflit: c });
    }
    const s = JSON.parse(await build_team_snapshot(db, { structure: default_structure_settings(), invitations: [] }));
    expect(s.versions_tenues).toEqual([
      { auteur: 'ali', table: TABLE, id: 'e1', op_uuid: 'a1' },
      { auteur: 'ali', table: TABLE, id: 'e1', op_uuid: 'a2', depuis_op: 'x0', base_version: 1 },
      { auteur: 'bintou', table: TABLE, id: 'e1', op_uuid: 'b1' },
      { auteur: 'ali', table: TABLE, id: 'e2', op_uuid: 'c1', base_version: 5, version_enregistrement: 6 },
    ]);
    // No phone is served a version of the record deleted here.
    expect(s.conflits_membres.map((h: { id: string }) => h.id)).toEqual(['e2']);
  });

  it('are an empty list when no conflict is open, so the server knows this page names them', async () => {
    const s = JSON.parse(await build_team_snapshot(test_database(), { structure: default_structure_settings(), invitations: [] }));
    expect(s.versions_tenues).toEqual([]);
  });
});
