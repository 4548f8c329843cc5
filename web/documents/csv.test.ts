import { beforeEach, describe, expect, it } from 'vitest';
import { MODULES, module_by_id } from '../catalogue/catalogue';
import { apply_computed_fields, type FieldValues, type ModuleDefinition } from '../catalogue/catalogue_model';
import { verify_journal_chain } from '../storage/journal';
import { test_database } from '../storage/testing';
import { string_work, string_work_async } from './string_work';
import type { RecordWriteContext } from '../modules/record_form';
import {
  CSV_MESSAGES,
  CsvReadError,
  MAX_CELL_BYTES,
  build_csv_text,
  csv_file_name,
  csv_quote,
  csv_records,
  csv_split_line,
  decode_csv_bytes,
  import_csv,
  parse_csv,
  parse_csv_lines,
} from './csv';

const module5 = module_by_id('module5') as ModuleDefinition;
const module3 = module_by_id('module3') as ModuleDefinition;
const labels = (m: ModuleDefinition) => m.champs.map((f) => f.libelle);
const fields = (m: ModuleDefinition, r: FieldValues) => Object.fromEntries(m.champs.map((f) => [f.cle, r[f.cle]]));

const DON: FieldValues = {
  id: 'a1b2c3d4-0000-4000-8000-000000000001',
  num_recu_don: 'DON-2026-001',
  date_don: '08/11/2026',
  bienfaiteur_parrain: 'Jean « Le Grand » Mavoungou',
  type_ressource: "Parrainage mensuel d'enfants",
  mode_reglement: 'Virement compte association',
  montant_attendu: 150000,
  montant_verse: 100000.5,
  reste_a_payer: 49999.5,
  statut: 'Promesse partielle versée',
  observations: 'Pour les kits scolaires;\r\nvisa "OK" de la directrice',
};

describe('CSV export text', () => {
  it('starts with a BOM, separates by ";" and CRLF, and ends without a line break', () => {
    const text = build_csv_text(module5, [DON, { ...DON, observations: '' }]);
    expect(text.charCodeAt(0)).toBe(0xfeff);
    expect(text.endsWith('\r\n')).toBe(false);
    const header = text.slice(1).split('\r\n')[0];
    expect(header).toBe(labels(module5).join(';'));
    expect(text.split('\r\n')).toHaveLength(4); // header, record with a CRLF inside its cell, record
  });

  it.each([
    ['plain', 'plain'],
    ['a;b', '"a;b"'],
    ['dit "oui"', '"dit ""oui"""'],
    ['deux\nlignes', '"deux\nlignes"'],
    [' espace ', '" espace "'],
    ['', ''],
  ])('quotes %j as %j', (value, cell) => {
    expect(csv_quote(value)).toBe(cell);
  });

  it.each([
    ['=SOMME(A1:A9)', "'=SOMME(A1:A9)"],
    ['+33 6 00', "'+33 6 00"],
    ['-moins', "'-moins"],
    ['@cmd', "'@cmd"],
    ['\tTAB', "'\tTAB"],
    ["'=déjà", "''=déjà"],
    ["l'école", "l'école"],
  ])('neutralises the formula-like text %j', (value, cell) => {
    const line = build_csv_text(module5, [{ num_recu_don: value }]).split('\r\n')[1];
    expect(csv_split_line(line, ';')[0]).toBe(cell);
  });

  it('writes numbers as the platform does, never neutralised', () => {
    const line = build_csv_text(module5, [{ montant_attendu: -2500, montant_verse: 150000.5 }]).split('\r\n')[1];
    expect(line.split(';').slice(5, 7)).toEqual(['-2500', '150000.5']);
  });

  it("names the file after the module and today's date", () => {
    expect(csv_file_name('module5', '14/12/2026')).toBe('module5-14-12-2026.csv');
  });
});

describe('CSV reading', () => {
  it('follows RFC 4180 quoting across lines and trims unquoted cells', () => {
    expect(parse_csv('a; b ;"c;d"\r\n"x\r\ny";"say ""hi""";  \n\n  \r\nlast', ';')).toEqual([
      ['a', 'b', 'c;d'],
      ['x\r\ny', 'say "hi"', ''],
      ['last'],
    ]);
  });

  it('reads a Windows-1252 file with accented headers, and UTF-8 with its BOM', () => {
    const ansi = Uint8Array.from([0x4e, 0xb0, 0x20, 0x72, 0x65, 0xe7, 0x75, 0x3b, 0x45, 0x74, 0xe9]); // "N° reçu;Eté"
    expect(decode_csv_bytes(ansi)).toBe('N° reçu;Eté');
    expect(decode_csv_bytes(new TextEncoder().encode('\uFEFFN° reçu'))).toBe('N° reçu');
  });

  it('imports the system’s own export back into the same fields', () => {
    const records = [DON, { ...DON, num_recu_don: '=1+1', bienfaiteur_parrain: ' Anonyme ', observations: 'a\nb\n"c"' }];
    const back = csv_records(module5, build_csv_text(module5, records).slice(1));
    expect(back?.map((r) => fields(module5, r))).toEqual(records.map((r) => fields(module5, r)));
  });

  it('reads a ","-separated file with field keys as headers', () => {
    const back = csv_records(module5, 'num_recu_don,montant_verse,id,inconnu\nR-1,"150 000,50",zzz,x\nR-2,');
    expect(back).toHaveLength(2);
    expect(back![0]).toMatchObject({ num_recu_don: 'R-1', montant_verse: 150000.5, est_exemple: false });
    expect(back![0].id).toBeUndefined();
    expect(back![1].montant_verse).toBe('');
  });

  it('gives each record the line of the file where it starts', () => {
    expect(parse_csv_lines('a;b\r\n\r\n1;"deux\r\nlignes"\r\n3;4\n', ';').map((r) => r.ligne)).toEqual([1, 3, 5]);
  });

  it('reads a long line of many quoted cells once, still counting the lines of those that span lines', () => {
    const text = `a;b\n${'"x";'.repeat(100_000)}"deux\nlignes"\n"z"`;
    const { result, work } = string_work(() => parse_csv_lines(text, ';'));
    expect(result.map((r) => [r.cells.length, r.ligne])).toEqual([[2, 1], [100_001, 2], [1, 4]]);
    expect(work).toBeLessThan(12 * text.length);
  });

  it('fills computed fields and automatic defaults', () => {
    const [r] = csv_records(module5, 'montant_attendu;montant_verse\n150000;100000')!;
    expect(r.reste_a_payer).toBe(50000);
    expect(r.date_don).toMatch(/^\d{2}\/\d{2}\/\d{4}$/);
  });

  it.each([
    ['a quote inside an unquoted cell', 'DON-1,Ecran 12" offert,1000\nDON-2,Radio,500', [['DON-1', 'Ecran 12" offert', '1000'], ['DON-2', 'Radio', '500']]],
    ['quotes in the middle of a cell', 'a,x"y"z,b\nc', [['a', 'x"y"z', 'b'], ['c']]],
    ['a quote opening after spaces', 'a,  "b,c"  ,d', [['a', 'b,c', 'd']]],
    ['text after the closing quote, and a quote there', '"ab" c"d,e', [['abc"d', 'e']]],
    ['a doubled quote and a line break inside quotes', '"dit ""oui""\nici",x\ny', [['dit "oui"\nici', 'x'], ['y']]],
  ])('reads %s', (_, text, rows) => {
    expect(parse_csv(text, ',')).toEqual(rows);
  });

  it('refuses a quote left open, naming the line where it opens, instead of swallowing the lines after it', () => {
    const text = 'num_recu_don;bienfaiteur_parrain\r\nDON-1;Jean\r\nDON-2;"Paul\r\nDON-3;Awa\r\nDON-4;Marie';
    const error = (() => {
      try {
        csv_records(module5, text);
        return null;
      } catch (e) {
        return e;
      }
    })();
    expect(error).toBeInstanceOf(CsvReadError);
    expect((error as Error).message).toBe(CSV_MESSAGES.guillemet(3));
  });

  it.each([
    ['UTF-16 LE', 'utf-16le', [0xff, 0xfe]],
    ['UTF-16 BE', 'utf-16be', [0xfe, 0xff]],
  ])('reads a %s file from its byte-order mark', (_, encoding, bom) => {
    const text = 'N° reçu officiel;Bienfaiteur\r\nDON-1;Émile Ndé\r\n';
    const units = [...text].map((c) => c.charCodeAt(0));
    const bytes = units.flatMap((u) => (encoding === 'utf-16le' ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff]));
    expect(decode_csv_bytes(Uint8Array.from([...bom, ...bytes]))).toBe(text);
    expect(csv_records(module5, decode_csv_bytes(Uint8Array.from([...bom, ...bytes])))![0].num_recu_don).toBe('DON-1');
  });

  it.each([
    ['UTF-8 with one broken byte', Uint8Array.from([...new TextEncoder().encode('N° reçu officiel\nDON-1 é'), 0xff])],
    ['a PNG image', Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1])],
    ['UTF-16 cut in the middle of a character', Uint8Array.from([0xff, 0xfe, 0x41, 0x00, 0x42])],
  ])('refuses %s rather than misreading it', (_, bytes) => {
    expect(() => decode_csv_bytes(bytes)).toThrow(CSV_MESSAGES.illisible);
  });

  it('gives no record for a header-only file', () => {
    expect(csv_records(module5, '\uFEFFN° reçu officiel;Date\r\n\r\n')).toBeNull();
  });
});

describe('import_csv', () => {
  let db: ReturnType<typeof test_database>;
  beforeEach(() => {
    db = test_database();
  });
  const ctx = (peutEcrire = true) => ({ module: module3, peutEcrire, ecriture: { db, utilisateur: 'directrice', modeFormation: false } });
  const file = (text: string) => new Blob([text]);
  const EXAMPLE3 = module3.exemples[0];
  const KEYS3 = module3.champs.map((f) => f.cle);
  /** Economat rows complete as the form wants them (the first example), with the given cells; every cell quoted. */
  const economat = (rows: Record<string, string>[], sep = ';') =>
    [KEYS3.join(sep), ...rows.map((r) => KEYS3.map((k) => `"${(r[k] ?? String(EXAMPLE3[k] ?? '')).replace(/"/g, '""')}"`).join(sep))].join('\n');
  const bons = (n: number) => Array.from({ length: n }, (_, i) => ({ num_bon_economat: `BON-${i}` }));
  const stored_refs = async () => (await db.module_table(module3.table).toArray()).map((r) => r.num_bon_economat).sort();

  it('stores each line as a new record, twice when imported twice', async () => {
    const text = economat(bons(2));
    expect(await import_csv(ctx(), file(text))).toBe(CSV_MESSAGES.importe(2));
    expect(await import_csv(ctx(), file(text))).toBe(CSV_MESSAGES.importe(2));
    const stored = await db.module_table(module3.table).toArray();
    expect(stored).toHaveLength(4);
    expect(new Set(stored.map((r) => r.id)).size).toBe(4);
    expect(await db.journal.count()).toBe(4);
  });

  it('stores a file larger than one batch with an intact journal chain', async () => {
    expect(await import_csv(ctx(), file(economat(bons(600))))).toBe(CSV_MESSAGES.importe(600));
    expect(await db.module_table(module3.table).count()).toBe(600);
    expect(await verify_journal_chain(db)).toEqual({ intact: true, total: 600 });
  });

  it('in training mode stores training records without journal entries', async () => {
    const training = { module: module3, peutEcrire: true, ecriture: { db, utilisateur: 'directrice', modeFormation: true } };
    expect(await import_csv(training, file(economat(bons(2))))).toBe(CSV_MESSAGES.importe(2));
    expect((await db.module_table(module3.table).toArray()).map((r) => [r.est_formation, r.version_enregistrement])).toEqual([
      [true, 1],
      [true, 1],
    ]);
    expect(await db.journal.count()).toBe(0);
  });

  it("sends a collaborator's rows to the owner one by one, counting only the accepted ones", async () => {
    const sent: FieldValues[] = [];
    const ecriture: RecordWriteContext = {
      db,
      utilisateur: 'agent',
      modeFormation: false,
      onMutationExterne: async (m) => {
        if (m.type === 'upsert') sent.push(m.record);
        return sent.length === 2 ? { ok: false, message: 'refusé' } : { ok: true };
      },
    };
    expect(await import_csv({ module: module3, peutEcrire: true, ecriture }, file(economat(bons(3))))).toBe(CSV_MESSAGES.importe(2));
    expect(sent.map((r) => r.num_bon_economat)).toEqual(['BON-0', 'BON-1', 'BON-2']);
    expect(await db.module_table(module3.table).count()).toBe(0);
  });

  it.each([
    [false, 'A;B\n1;2', CSV_MESSAGES.roleRefuse],
    [true, 'A;B\n', CSV_MESSAGES.vide],
  ])('refuses (write right %s) %j', async (right, text, message) => {
    expect(await import_csv(ctx(right), file(text))).toBe(message);
    expect(await db.module_table(module3.table).count()).toBe(0);
  });

  const refused = (ligne: number, place: string, faute: string) => CSV_MESSAGES.valeurRefusee(ligne, place, faute);
  it.each<[string, Record<string, string>, string]>([
    [
      'an amount beyond the limit, written with spaces',
      { valeur_estimee: '1 000 000 000 000 000' },
      refused(3, 'colonne «\u00A0valeur_estimee\u00A0»', CSV_MESSAGES.montantHorsLimite('1 000 000 000 000 000')),
    ],
    ['an amount written with an exponent', { valeur_estimee: '1e300' }, refused(3, 'colonne «\u00A0valeur_estimee\u00A0»', CSV_MESSAGES.montantHorsLimite('1e300'))],
    ['a number too large for any field', { quantite_unites: '1e400' }, refused(3, 'colonne «\u00A0quantite_unites\u00A0»', CSV_MESSAGES.nombreTropGrand('1e400'))],
    ['letters in a number column', { quantite_unites: 'douze sacs' }, refused(3, 'colonne «\u00A0quantite_unites\u00A0»', CSV_MESSAGES.pasUnNombre('douze sacs'))],
    [
      'a record larger than 1 MiB',
      { designation_denree: 'Riz '.repeat(200_000), observations: 'Mil '.repeat(75_000) },
      refused(3, 'colonne «\u00A0designation_denree\u00A0»', CSV_MESSAGES.ficheTropGrande),
    ],
    ['a cell over 1 MiB', { observations: 'é'.repeat(MAX_CELL_BYTES) }, refused(3, 'colonne «\u00A0observations\u00A0»', CSV_MESSAGES.celluleTropGrande)],
  ])('refuses a file with %s, naming its line and column, and stores none of its rows', async (_n, cells, message) => {
    const text = economat([{ num_bon_economat: 'BON-1' }, cells, { num_bon_economat: 'BON-3' }]);
    const { result, work } = await string_work_async(() => import_csv(ctx(), file(text)));
    expect(result).toBe(message);
    // Each character of the file is read a dozen times at most, however large its cells, beside
    // what the module's fields cost.
    expect(work).toBeLessThan(12 * text.length + 10_000);
    expect(await db.module_table(module3.table).count()).toBe(0);
    expect(await db.journal.count()).toBe(0);
  });

  it('names a column by the header the file gives it, and the line where a record that spans lines starts', async () => {
    const text = `${labels(module3).join(';')}\r\n${build_csv_text(module3, [{ ...EXAMPLE3, observations: 'a\nb\nc' }, { ...EXAMPLE3, valeur_estimee: 'x' }]).split('\r\n').slice(1).join('\r\n')}`;
    const place = `colonne «\u00A0${module3.champs.find((f) => f.cle === 'valeur_estimee')!.libelle}\u00A0»`;
    expect(await import_csv(ctx(), file(text))).toBe(refused(5, place, CSV_MESSAGES.pasUnNombre('x')));
  });

  it('keeps the encoding message for a file that is no text', async () => {
    const png = new Blob([Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x0a, 0x41])]);
    expect(await import_csv(ctx(), png)).toBe(CSV_MESSAGES.illisible);
    expect(await db.module_table(module3.table).count()).toBe(0);
  });

  it('refuses the rows lacking a field the form requires, stores the others, and names the first refused line and its field', async () => {
    const designation = module3.champs.find((f) => f.cle === 'designation_denree')!.libelle;
    const text = economat([{ num_bon_economat: 'BON-1' }, { num_bon_economat: 'BON-2', designation_denree: '' }, { num_bon_economat: 'BON-3' }, { num_bon_economat: 'BON-4', statut: ' ' }]);
    expect(await import_csv(ctx(), file(text))).toBe(`${CSV_MESSAGES.importe(2)} ${CSV_MESSAGES.refusees(2, 3, designation)}`);
    expect(await stored_refs()).toEqual(['BON-1', 'BON-3']);
    expect(await db.journal.count()).toBe(2);
  });

  it('stores nothing from a file holding only observations, and says why', async () => {
    const text = 'Observations\nRAS\nLivré\nÀ vérifier';
    expect(await import_csv(ctx(), file(text))).toBe(`${CSV_MESSAGES.importe(0)} ${CSV_MESSAGES.refusees(3, 2, module3.champs[0].libelle)}`);
    expect(await db.module_table(module3.table).count()).toBe(0);
  });

  it.each(MODULES.map((m) => [m.nom, m] as const))('imports back whole what it exported of the examples of %s', async (_, module) => {
    const exemples = module.exemples.map((e) => apply_computed_fields(module, e));
    const context = { module, peutEcrire: true, ecriture: { db, utilisateur: 'directrice', modeFormation: false } };
    expect(await import_csv(context, file(build_csv_text(module, exemples)))).toBe(CSV_MESSAGES.importe(exemples.length));
    const stored = await db.module_table(module.table).toArray();
    const key = (r: FieldValues) => JSON.stringify(fields(module, r));
    expect(stored.map(key).sort()).toEqual(exemples.map(key).sort());
  });

  it('reads a quote inside a cell as a character: every line is its own record', async () => {
    const header = KEYS3.join(',');
    const row = (ref: string, designation: string) =>
      KEYS3.map((k) => (k === 'num_bon_economat' ? ref : k === 'designation_denree' ? designation : String(EXAMPLE3[k] ?? '').replace(/[,"]/g, ' '))).join(',');
    const text = [header, row('BON-1', 'Ecran 12" offert'), row('BON-2', 'Radio'), row('BON-3', 'Lampe')].join('\n');
    expect(await import_csv(ctx(), file(text))).toBe(CSV_MESSAGES.importe(3));
    const stored = await db.module_table(module3.table).toArray();
    expect(stored.map((r) => r.designation_denree).sort()).toEqual(['Ecran 12" offert', 'Lampe', 'Radio']);
  });

  it('counts only the records really stored when storing stops half-way, without blaming the encoding', async () => {
    const ecriture: RecordWriteContext = {
      db,
      utilisateur: 'agent',
      modeFormation: false,
      onMutationExterne: async (m) => {
        if (m.type === 'upsert' && m.record.num_bon_economat === 'BON-2') throw new Error('réseau coupé');
        return { ok: true };
      },
    };
    const message = await import_csv({ module: module3, peutEcrire: true, ecriture }, file(economat(bons(4))));
    expect(message).toBe(`${CSV_MESSAGES.interrompu} ${CSV_MESSAGES.avantErreur(2)}`);
  });

  it('answers with the reading message when the file cannot be read', async () => {
    const broken = { arrayBuffer: () => Promise.reject(new Error('gone')) } as unknown as Blob;
    expect(await import_csv(ctx(), broken)).toBe(CSV_MESSAGES.illisible);
  });
});
