// Real PDFs, read back by poppler-utils rather than by the code that wrote them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it, vi } from 'vitest';
import { module_by_id } from '../modules/catalogue';
import type { ModuleDefinition } from '../modules/catalogue_model';
import { PUBLISHER_CACHET_PNG, PUBLISHER_LOGO_PNG, PUBLISHER_SIGNATURE_PNG } from '../storage/publisher_images';
import { format_amount } from '../storage/amounts';
import { default_structure_settings, type StructureSettings } from '../storage/settings';
import type { DocumentOptions } from './document_options';
import { build_module_document_options } from './module_documents';
import { BAD_IMAGE, generate_pdf_base64 } from './pdf_engine';

// Building a real PDF takes seconds when every test file runs at once on a busy machine.
vi.setConfig({ testTimeout: 60_000 });

const folder = mkdtempSync(join(tmpdir(), 'talvek-pdf-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let count = 0;

async function pdf_file(options: DocumentOptions): Promise<string> {
  const path = join(folder, `doc-${(count += 1)}.pdf`);
  writeFileSync(path, Buffer.from((await generate_pdf_base64(options)).base64, 'base64'));
  return path;
}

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

  it('prints French grouped numbers with a space the font has', async () => {
    const options = build_module_document_options(ctx, dons(1), 'État', 'portrait', 'liste');
    options.lignes[0][4] = (150000).toLocaleString('fr-FR');
    const text = text_of(await pdf_file(options));
    expect(text).toMatch(/150\s000/);
  });

  it.each([
    ['a GIF', 'data:image/gif;base64,R0lGODlhAQABAAAAACw='],
    ['text behind a PNG prefix', `data:image/png;base64,${btoa('<svg onload=alert(1)>')}`],
    ['a truncated PNG', PUBLISHER_LOGO_PNG.slice(0, 120)],
  ])('rejects %s with a French message within seconds', async (_, url) => {
    const started = Date.now();
    const options = build_module_document_options({ ...ctx, structure: { ...structure, afficherLogo: true, logoDataUrl: url } }, dons(2), 'État', 'portrait', 'liste');
    const error = await generate_pdf_base64(options).then(
      () => null,
      (e: Error) => e,
    );
    expect(error?.message).toMatch(/^Document PDF impossible à construire : /);
    expect(Date.now() - started).toBeLessThan(5000);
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
