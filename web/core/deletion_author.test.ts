import { describe, expect, it } from 'vitest';
import { deletion_author } from './deletion_author';

const TABLE = 'economat_vivres_dons_nature';
const marqueurs = [
  { table: TABLE, id: 'e1', deleted_at: '2026-01-02T10:00:00.000Z', deleted_by: 'aline_mabika' },
  { table: 'autre_table', id: 'e2', deleted_at: '2026-01-02T10:00:00.000Z', deleted_by: 'moussa' },
  { table: TABLE, id: 'e3', deleted_at: '2026-01-02T10:00:00.000Z', deleted_by: '' },
  'pas un marqueur',
];
const aline = { identifiant: 'aline_mabika', nom_complet: 'Aline Mabika', nom_affiche: 'Aline' };

describe('deletion_author', () => {
  it.each([
    ['the owner names a member by the full name of its account', [aline], 'e1', 'Aline Mabika'],
    ['a device that does not know the account names it by its identifier', [], 'e1', 'aline_mabika'],
    ['a marker of another table is not this record', [aline], 'e2', null],
    ['a marker that names nobody', [aline], 'e3', null],
    ['no marker', [aline], 'e9', null],
  ])('%s', (_cas, comptes, id, attendu) => {
    expect(deletion_author(marqueurs, comptes, TABLE, id)).toBe(attendu);
  });
});
