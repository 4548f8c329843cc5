// Real PDFs, read back by poppler-utils rather than by the code that wrote them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { PUBLISHER_CACHET_PNG, PUBLISHER_LOGO_PNG, PUBLISHER_SIGNATURE_PNG } from '../storage/publisher_images';
import { data_url, jpeg_bytes, png_bytes } from '../storage/picture_testing';
import { format_amount } from '../values/amounts';
import { default_structure_settings, type StructureSettings } from '../storage/settings';
import type { DocumentOptions } from './document_options';
import { build_module_document_options } from './module_documents';
import { build_pdf_definition } from './pdf_builder';
import { BAD_IMAGE, PICTURE_NOT_READY, generate_pdf_base64, load_pdf_engine } from './pdf_engine';
import { PDF_TEST_LIMIT_MS } from './pdf_testing';

// Node has no worker: the pictures a document hands the engine are drawn by Node's stand-in.
vi.mock('../storage/picture_drawing', async (original) => (await import('../storage/picture_testing')).with_node_drawing(await original()));

vi.setConfig({ testTimeout: PDF_TEST_LIMIT_MS });
beforeAll(() => load_pdf_engine(), PDF_TEST_LIMIT_MS);

const folder = mkdtempSync(join(tmpdir(), 'talvek-pdf-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let count = 0;

async function pdf_file(options: DocumentOptions): Promise<string> {
  const path = join(folder, `doc-${(count += 1)}.pdf`);
  writeFileSync(path, Buffer.from((await generate_pdf_base64(options)).base64, 'base64'));
  return path;
}

/** The longest text a definition hands the layout engine, pictures aside. */
const longest_text = (node: unknown): number => {
  if (typeof node === 'string') return node.length;
  if (node === null || typeof node !== 'object') return 0;
  const children = Array.isArray(node) ? node : Object.entries(node).filter(([key]) => key !== 'images' && key !== 'image').map(([, value]) => value);
  return children.reduce((longest: number, child) => Math.max(longest, longest_text(child)), 0);
};

const run = (tool: string, ...args: string[]) => execFileSync(tool, args, { encoding: 'utf8' });
const info = (path: string) => {
  const text = run('pdfinfo', path);
  return { pages: Number(/Pages:\s+(\d+)/.exec(text)?.[1]), size: /Page size:\s+(.*)/.exec(text)?.[1] ?? '' };
};
const text_of = (path: string) => run('pdftotext', '-layout', path, '-');
const image_count = (path: string) => run('pdfimages', '-list', path).trim().split('\n').length - 2;

const module5 = module_by_id('module5') as ModuleDefinition;
const structure: StructureSettings = { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance', villeSignature: '' };
const ctx = { module: module5, structure, date: '14/12/2026' };
const dons = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `id-${i}`,
    num_recu_don: `DON-${String(i + 1).padStart(3, '0')}`,
    date_don: '08/11/2026',
    bienfaiteur_parrain: `Bienfaiteur ${i + 1}`,
    type_ressource: 'Quête paroissiale / don communautaire',
    montant_attendu: 150000,
    montant_verse: 100000,
  }));

describe('PDF documents', () => {
  it.each([
    ['portrait', '595.28 x 841.89 pts (A4)'],
    ['landscape', '841.89 x 595.28 pts (A4)'],
  ] as const)('a list in %s is A4 of that orientation, with title, page footer and totals', async (orientation, size) => {
    const rows = orientation === 'portrait' ? 50 : 32;
    const path = await pdf_file(build_module_document_options(ctx, dons(rows), `État — ${module5.nom}`, orientation, 'liste'));
    const { pages, size: page_size } = info(path);
    expect(page_size).toBe(size);
    expect(pages).toBe(3);
    const text = text_of(path);
    expect(text).toContain('ÉTAT — DONS FINANCIERS, PARRAINAGES & CAISSE ÉCONOME');
    expect(text).toContain(`A4 ${orientation === 'portrait' ? 'Portrait' : 'Paysage'} · Page 2 sur 3`);
    const plain = (t: string) => t.replace(/\u00A0/g, ' ');
    const totals = plain(text).split('\n').find((l) => l.includes(`TOTAL (${rows})`)) ?? '';
    expect(totals).toContain(plain(format_amount(rows * 150000)));
    expect(totals).toContain(plain(format_amount(rows * 100000)));
    expect(text).toContain('Fait à ________, le 14/12/2026');
    expect(run('pdffonts', path)).toMatch(/Roboto-Regular\s+CID TrueType\s+Identity-H\s+yes/);
  });

  it("states the receipt's amount in words, and counts logo, signature and stamp when they are on", async () => {
    const record = { ...dons(1)[0], montant_verse: 0 };
    const images = {
      ...structure,
      afficherLogo: true,
      logoDataUrl: PUBLISHER_LOGO_PNG,
      apposerSignature: true,
      signatureDataUrl: PUBLISHER_SIGNATURE_PNG,
      apposerCachet: true,
      cachetDataUrl: PUBLISHER_CACHET_PNG,
    };
    const signed = await pdf_file(build_module_document_options({ ...ctx, structure: images }, [record], module5.objetCentral, 'portrait', 'fiche'));
    const text = text_of(signed).replace(/\s+/g, ' ');
    expect(text).toContain('Arrêté le présent document à la somme de : Cent cinquante mille francs CFA.');
    expect(text).toContain('Signature importée');
    expect(image_count(signed)).toBeGreaterThanOrEqual(3);

    const plain = await pdf_file(build_module_document_options(ctx, [record], module5.objetCentral, 'portrait', 'fiche'));
    expect(image_count(plain)).toBe(0);
    expect(text_of(plain)).toContain('Signature et cachet');
  });

  it('keeps a 2,000-character cell in its row, shortened', async () => {
    const long = dons(3);
    long[1].bienfaiteur_parrain = `DEBUT ${'mot '.repeat(499)}FINALE`;
    const path = await pdf_file(build_module_document_options(ctx, long, 'État', 'portrait', 'liste'));
    const text = text_of(path);
    expect(text).toContain('DON-002');
    expect(text).toContain('DEBUT');
    expect(text).not.toContain('FINALE');
    expect(text).toContain('…');
  });

  const module3 = module_by_id('module3') as ModuleDefinition;
  const stock = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `s-${i}`,
      num_bon_economat: `ECO-${String(i + 1).padStart(3, '0')}`,
      date_mouvement: '12/01/2026',
      designation_denree: 'Riz',
      categorie_stock: 'Vivres secs (riz, haricots, huile, lait)',
      quantite_unites: 3,
      valeur_estimee: 2500,
      provenance_don_achat: 'Paroisse',
      statut: 'En réserve magasin fermé',
    }));
  const list_pdf = async (rows: Record<string, unknown>[], orientation: 'portrait' | 'landscape') =>
    text_of(await pdf_file(build_module_document_options({ ...ctx, module: module3 }, rows, 'État', orientation, 'liste')));

  it.each(['portrait', 'landscape'] as const)('keeps in a %s list the row of a cell of 90 short lines, and the rows around it', async (orientation) => {
    const rows = stock(3);
    rows[1].designation_denree = Array.from({ length: 90 }, (_, i) => `l${i}`).join('\n');
    expect(rows[1].designation_denree.length).toBeLessThan(350);
    const text = await list_pdf(rows, orientation);
    for (const ref of ['ECO-001', 'ECO-002', 'ECO-003', 'TOTAL (3)']) expect(text).toContain(ref);
    expect(text).toMatch(/l1\b/);
    expect(text).not.toMatch(/l89\b/);
    expect(text).toContain('…');
  });

  it('keeps the row of a cell of 2,000 lines, shortened', async () => {
    const rows = stock(3);
    rows[1].designation_denree = Array.from({ length: 2000 }, (_, i) => `ligne ${i}`).join('\n');
    const text = await list_pdf(rows, 'portrait');
    for (const ref of ['ECO-001', 'ECO-002', 'ECO-003', 'TOTAL (3)', 'ligne 0', '…']) expect(text).toContain(ref);
    expect(text).not.toContain('ligne 1999');
  });

  // pdftotext prints a column pushed off the page as nothing: every header must be there.
  const headers = ['N° bon', 'Date', 'Denrées', 'Famille', 'Quantité', 'Valeur', 'Donateur', 'Statut'];
  it.each([
    // A shared-file address: nothing after its last slash where a line could break.
    ['a 130-character address', `https://drive.example.org/file/d/${'1AbCdEfGhIjKlMnOpQrStUvWxYz0'.repeat(3)}X?usp=sharing`],
    ['a 10,000-character word', 'W'.repeat(10_000)],
  ])('keeps all 8 columns of a landscape list on the page with %s', async (_, value) => {
    const rows = stock(3);
    rows[1].provenance_don_achat = value;
    const path = await pdf_file(build_module_document_options({ ...ctx, module: module3 }, rows, 'État', 'landscape', 'liste'));
    const text = text_of(path);
    for (const h of headers) expect(text).toContain(h);
    for (const ref of ['ECO-001', 'ECO-002', 'ECO-003', 'En réserve', '2 500 FCFA']) expect(text.replace(/\u00A0/g, ' ')).toContain(ref);
    expect(info(path).pages).toBeLessThanOrEqual(2);
  });

  it('lays out a record sheet holding a 1 MB word within the page, handing the layout only what the page holds', async () => {
    const record = { ...stock(1)[0], designation_denree: 'y'.repeat(1_000_000) };
    const options = build_module_document_options({ ...ctx, module: module3 }, [record], module3.objetCentral, 'portrait', 'fiche');
    // Laying out a word costs with its length: the engine gets it cut to a page's worth.
    expect(longest_text(build_pdf_definition(options))).toBeLessThan(10_000);
    const text = text_of(await pdf_file(options));
    expect(text).toContain('Réf. : ECO-001');
    expect(text).toContain('DONATEUR OU FOURNISSEUR');
    expect(text).toContain('…');
  });

  it('prints characters the fonts lack as visible replacement marks', async () => {
    const rows = stock(1);
    rows[0].provenance_don_achat = 'Don de مرحبا et שלום 🎁 fin';
    const text = await list_pdf(rows, 'landscape');
    // Five Arabic letters, four Hebrew ones and the emoji: one mark each.
    expect(text.match(/\uFFFD/g)).toHaveLength(10);
    for (const word of ['Don de', 'et', 'fin']) expect(text).toContain(word);
  });

  it('prints French grouped numbers with a space the font has', async () => {
    const options = build_module_document_options(ctx, dons(1), 'État', 'portrait', 'liste');
    options.lignes[0][4] = (150000).toLocaleString('fr-FR');
    const text = text_of(await pdf_file(options));
    expect(text).toMatch(/150\s000/);
  });

  // Each names its own fault rather than the writing's time limit: it is told as soon as it is met.
  it.each([
    ['a GIF', 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', BAD_IMAGE],
    ['text behind a PNG prefix', `data:image/png;base64,${btoa('<svg onload=alert(1)>')}`, BAD_IMAGE],
    // Caught while it is drawn for the engine, before the engine meets it.
    ['a truncated PNG', PUBLISHER_LOGO_PNG.slice(0, 120), PICTURE_NOT_READY],
    // Within the side and the bytes, yet a minute to decode where the PDF is shown: refused at once.
    ['a progressive JPEG of 2,647 scans', data_url('image/jpeg', jpeg_bytes(1600, 1600, { sof: 0xc2, scans: 2647 })), BAD_IMAGE],
    ['a 16-bit interlaced PNG', data_url('image/png', png_bytes(1600, 1600, { profondeur: 16, entrelace: 1 })), BAD_IMAGE],
  ])('rejects %s with a French message that names the fault', async (_, url, fault) => {
    const options = build_module_document_options({ ...ctx, structure: { ...structure, afficherLogo: true, logoDataUrl: url } }, dons(2), 'État', 'portrait', 'liste');
    const error = await generate_pdf_base64(options).then(
      () => null,
      (e: Error) => e,
    );
    expect(error?.message.slice(0, fault.length)).toBe(fault);
  });

  it('names the bad image in the message when its bytes are not an image', async () => {
    const options = build_module_document_options(
      { ...ctx, structure: { ...structure, apposerCachet: true, cachetDataUrl: 'data:image/jpeg;base64,AAAA' } },
      dons(1),
      module5.objetCentral,
      'portrait',
      'fiche',
    );
    await expect(generate_pdf_base64(options)).rejects.toThrow(BAD_IMAGE);
  });
});
