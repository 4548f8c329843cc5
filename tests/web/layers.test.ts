// The lint keeps the rooms of web/ in their order: an import may point down or stay in its room,
// never up, and rooms on one line do not lean on each other.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const eslint = new ESLint({ cwd: ROOT });

// The first lint loads the whole lint with its plugins and TypeScript's parser, hundreds of modules
// that a machine shared with another suite reads slowly: that load has a limit of its own, twice the
// common one, and each case then takes well under a second.
beforeAll(() => eslint.lintText('', { filePath: 'web/values/x.ts' }), 60_000);

/** The layer rules' findings on `code` as if it were the file `file`. */
async function layer_findings(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return result.messages.filter((m) => m.ruleId?.startsWith('boundaries/')).map((m) => m.ruleId as string);
}

const REFUSED = ['boundaries/dependencies'];

describe('the layers of web/', () => {
  it.each<[string, string, string, string[]]>([
    ['storage reading the module view', 'web/storage/x.ts', "export { ModuleView } from '../modules/ModuleView';", REFUSED],
    ['storage reading the bridge, its peer the other way', 'web/storage/x.ts', "export { open_whatsapp } from '../bridge';", REFUSED],
    ['modules reading the documents', 'web/modules/x.ts', "export { ListTools } from '../documents/ModuleDocumentTools';", REFUSED],
    ['modules reading the root', 'web/modules/x.ts', "export { AppRoot } from '../core/AppRoot';", REFUSED],
    ['team reading its peer documents', 'web/team/x.ts', "export { build_csv_text } from '../documents/csv';", REFUSED],
    ['updates reading the shell', 'web/updates/x.ts', "export { Shell } from '../core/Shell';", REFUSED],
    ['the catalogue reading the record store', 'web/catalogue/x.ts', "export { upsert_record } from '../storage/records';", REFUSED],
    ['the icons reading the documents', 'web/ui/x.ts', "export { default_orientation } from '../documents/document_prefs';", REFUSED],
    ['the value helpers reading the catalogue', 'web/values/x.ts', "export { MODULES } from '../catalogue/catalogue';", REFUSED],
    ['a type alone, upwards', 'web/storage/x.ts', "export type { ModuleViewProps } from '../modules/ModuleView';", REFUSED],
    ['a screen loaded on demand, upwards', 'web/modules/x.ts', "export const screen = () => import('../core/ModuleScreen');", REFUSED],
    ['the entry, from the root', 'web/core/x.ts', "import '../main';", REFUSED],
    ['a file outside every room', 'web/nouvelle_piece/x.ts', 'export const x = 1;', ['boundaries/no-unknown-files']],
    ['the root composing the module screen', 'web/core/x.ts', "export { ModuleView } from '../modules/ModuleView';", []],
    ['the documents reading the field presentation', 'web/documents/x.ts', "export { format_field_value } from '../modules/field_presentation';", []],
    ['modules reading the record store and the icons', 'web/modules/x.ts', "export { app_database } from '../storage/db';\nexport { icon_image } from '../ui/icons';", []],
    ['the record store reading the catalogue', 'web/storage/x.ts', "export { MODULES } from '../catalogue/catalogue';", []],
    ['the catalogue reading the amounts', 'web/catalogue/x.ts', "export { amount_number } from '../values/amounts';", []],
    ['the bridge reading the identity kept in storage', 'web/bridge/x.ts', "export { APP_CONFIG } from '../storage/app_config';", []],
    ['a room reading its own files', 'web/team/x.ts', "export { conflict_rows } from './conflict_rows';", []],
    ['the entry reading the root', 'web/main.tsx', "export { AppRoot } from './core/AppRoot';", []],
  ])('%s', async (_cas, file, code, attendu) => {
    expect(await layer_findings(file, code)).toEqual(attendu);
  });
});
