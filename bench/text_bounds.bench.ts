// How long cutting values of megabytes takes, as documents do before laying them out: a 10 MB text
// in a list cell, and the print twin of a document whose organisation name is 1 MB long.
//   npx vitest bench --run bench/text_bounds.bench.ts
import { bench, describe } from 'vitest';
import { bound_text, cell_bounds } from '../web/documents/cell_bounds';
import type { DocumentOptions } from '../web/documents/document_options';
import { build_print_html } from '../web/documents/print_html';
import { default_structure_settings } from '../web/storage/settings';

const huge = `${'a'.repeat(50)}\n`.repeat(200_000);
const bounds = cell_bounds('portrait', 80, 8, 0.5);

const long_name: DocumentOptions = {
  titre: 'Fiche',
  dateDocument: '14/12/2026',
  structure: { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance '.repeat(70_000), mentionsDroite: 'M\n'.repeat(500_000), niveaux: Array(1000).fill('Ministère') },
  entetes: [],
  lignes: [],
  signable: true,
};

describe('values of megabytes', () => {
  bench('bound_text of a 10 MB cell', () => {
    bound_text(huge, bounds);
  });
  bench('print twin of a 1 MB organisation name', () => {
    build_print_html(long_name);
  });
});
