// The pictures a document hands the PDF engine: what the engine is given, what poppler reads back
// from the file, and when a picture is drawn again for it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { module_by_id } from '../catalogue/catalogue';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import { PICTURE_READ_LIMIT_MS, type DrawingWorker } from '../storage/picture_drawing';
import { data_url, drawn, jpeg_bytes, node_drawing_worker, png_bytes, rgba_png } from '../storage/picture_testing';
import { data_url_bytes } from '../storage/pictures';
import { default_structure_settings } from '../storage/settings';
import { embedded_as_is, image_places, prepare_document_pictures } from './document_pictures';
import { build_module_document_options } from './module_documents';
import type { PdfDefinition } from './pdf_builder';
import { generate_pdf_base64, load_pdf_engine } from './pdf_engine';
import { PDF_TEST_LIMIT_MS } from './pdf_testing';

// Node has no worker: the pictures a document hands the engine are drawn by Node's stand-in.
vi.mock('../storage/picture_drawing', async (original) => (await import('../storage/picture_testing')).with_node_drawing(await original()));

const folder = mkdtempSync(join(tmpdir(), 'talvek-pictures-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const NAVY = [29, 63, 145];
const AMBER = [232, 168, 8];

/**
 * A logo as an organisation draws one, at the largest side allowed: a square of `teinte` on a
 * transparent ground (dark where it is hidden) crossed by a half-transparent amber band.
 */
function logo(teinte: number[], side = 1600): string {
  const png = rgba_png(side, side, (x, y) => {
    if (y >= side / 8 && y < side / 4) return [...AMBER, 128];
    if (x >= side / 4 && x < (3 * side) / 4 && y >= side / 4 && y < (3 * side) / 4) return [...teinte, 255];
    return [20, 20, 20, 0];
  });
  return drawn(data_url('image/png', png));
}

/** Width, height, depth, colour type and interlacing of a PNG data URL. */
function png_header(url: string) {
  const o = Buffer.from(data_url_bytes(url)!);
  return { largeur: o.readUInt32BE(16), hauteur: o.readUInt32BE(20), profondeur: o[24], couleur: o[25], entrelace: o[28] };
}

/** The images of a PDF as poppler writes them out: raw RGB bytes of a PPM each. */
function extracted_images(pdf: string): { largeur: number; hauteur: number; rgb: Buffer }[] {
  const dossier = mkdtempSync(join(folder, 'images-'));
  execFileSync('pdfimages', [pdf, join(dossier, 'img')]);
  return readdirSync(dossier)
    .sort()
    .map((name) => {
      const bytes = readFileSync(join(dossier, name));
      const [, magic, largeur, hauteur] = /^(P\d)\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.toString('latin1', 0, 40)) ?? [];
      expect(magic, name).toBe('P6');
      const entete = bytes.length - Number(largeur) * Number(hauteur) * 3;
      return { largeur: Number(largeur), hauteur: Number(hauteur), rgb: bytes.subarray(entete) };
    });
}

const module5 = module_by_id('module5') as ModuleDefinition;
const don = { id: 'd-1', num_recu_don: 'DON-001', date_don: '08/11/2026', bienfaiteur_parrain: 'Bienfaiteur', type_ressource: 'Don', montant_attendu: 150000, montant_verse: 100000 };

describe('the pictures of a PDF', () => {
  beforeAll(() => load_pdf_engine(), PDF_TEST_LIMIT_MS);
  afterEach(() => vi.restoreAllMocks());

  it(
    'a record sheet with a 1,600 px logo, signature and stamp with transparency hands the engine only RGB PNGs, which the file holds without soft mask, laid over white',
    async () => {
      const teintes = [NAVY, [0, 128, 0], [128, 0, 64]];
      const [logoDataUrl, signatureDataUrl, cachetDataUrl] = teintes.map((t) => logo(t));
      const structure = { ...default_structure_settings(), nomOrganisme: 'Foyer', afficherLogo: true, logoDataUrl, apposerSignature: true, signatureDataUrl, apposerCachet: true, cachetDataUrl };
      const engine = await load_pdf_engine();
      const create = engine.createPdf.bind(engine);
      const handed: string[] = [];
      vi.spyOn(engine, 'createPdf').mockImplementation((definition, ...rest) => {
        handed.push(...image_places(definition).map(({ holder, key }) => holder[key] as string));
        return create(definition, ...rest);
      });
      const options = build_module_document_options({ module: module5, structure, date: '14/12/2026' }, [don], module5.objetCentral, 'portrait', 'fiche');
      const pdf = join(folder, 'fiche.pdf');
      writeFileSync(pdf, Buffer.from((await generate_pdf_base64(options)).base64, 'base64'));

      expect(handed).toHaveLength(3);
      for (const url of handed) {
        expect(url.startsWith('data:image/png;base64,')).toBe(true);
        expect(png_header(url)).toEqual({ largeur: 1600, hauteur: 1600, profondeur: 8, couleur: 2, entrelace: 0 });
      }
      const listed = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2);
      expect(listed).toHaveLength(3);
      for (const line of listed) expect(line.split(/\s+/).slice(3, 7)).toEqual(['image', '1600', '1600', 'rgb']);

      const images = extracted_images(pdf);
      const pixel = (i: number, x: number, y: number) => [...images[i].rgb.subarray((y * 1600 + x) * 3, (y * 1600 + x) * 3 + 3)];
      expect(images.map((_, i) => pixel(i, 800, 800))).toEqual(teintes);
      for (let i = 0; i < 3; i += 1) {
        expect(pixel(i, 0, 0)).toEqual([255, 255, 255]);
        expect(pixel(i, 1599, 1599)).toEqual([255, 255, 255]);
        const band = pixel(i, 800, 250);
        AMBER.forEach((c, k) => expect(Math.abs(band[k] - (c * 128 + 255 * 127) / 255)).toBeLessThanOrEqual(1));
      }
    },
    PDF_TEST_LIMIT_MS,
  );
});

describe('prepare_document_pictures', () => {
  /** A definition holding these images, as the builder writes them. */
  const definition = (...images: string[]): PdfDefinition => ({ content: [{ columns: images.map((image) => ({ image, fit: [96, 54] })) }] });
  const images_of = (d: PdfDefinition) => image_places(d).map(({ holder, key }) => holder[key] as string);
  let serie = 0;
  /** A small picture with transparency, a new one each time. */
  const small = () => {
    serie += 1;
    return data_url('image/png', rgba_png(8, 8, (x) => [serie & 255, serie >> 8, x, x * 30]));
  };
  const counting = (make: () => DrawingWorker = node_drawing_worker) => {
    const made = vi.fn(make);
    return { made, options: { make_worker: made } };
  };

  it('draws a picture once for the documents that follow while it stays the same, and again once it changes', async () => {
    const { made, options } = counting();
    const first = small();
    const d1 = definition(first);
    expect(await prepare_document_pictures(d1, options)).toBe(true);
    expect(png_header(images_of(d1)[0]).couleur).toBe(2);
    const d2 = definition(first, first);
    expect(await prepare_document_pictures(d2, options)).toBe(true);
    expect(images_of(d2)).toEqual([images_of(d1)[0], images_of(d1)[0]]);
    expect(made).toHaveBeenCalledTimes(1);

    const second = small();
    const d3 = definition(second, first);
    expect(await prepare_document_pictures(d3, options)).toBe(true);
    expect(made).toHaveBeenCalledTimes(2);
    expect(images_of(d3)[1]).toBe(images_of(d1)[0]);
  });

  it('leaves a JPEG, and a PNG the engine copies as it is, untouched, without a worker', async () => {
    const { made, options } = counting();
    const jpeg = data_url('image/jpeg', jpeg_bytes(1600, 1200));
    const rgb = data_url('image/png', png_bytes(1600, 1600, { couleur: 2 }));
    const d = definition(jpeg, rgb);
    expect(await prepare_document_pictures(d, options)).toBe(true);
    expect(images_of(d)).toEqual([jpeg, rgb]);
    expect(made).not.toHaveBeenCalled();
  });

  it('says no when a picture cannot be drawn in time, and tries it again for the next document', async () => {
    vi.useFakeTimers();
    try {
      const silent = counting(() => ({ onmessage: null, onerror: null, postMessage() {}, terminate() {} }));
      const picture = small();
      const d = definition(picture);
      const issue = prepare_document_pictures(d, silent.options);
      await vi.advanceTimersByTimeAsync(PICTURE_READ_LIMIT_MS);
      await expect(issue).resolves.toBe(false);
      expect(images_of(d)).toEqual([picture]);

      const { made, options } = counting();
      vi.useRealTimers();
      expect(await prepare_document_pictures(definition(picture), options)).toBe(true);
      expect(made).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('embedded_as_is', () => {
  it.each([
    ['an 8-bit RGB PNG', true, png_bytes(16, 16, { couleur: 2 })],
    ['a grey PNG', true, png_bytes(16, 16, { couleur: 0 })],
    ['a palette PNG', true, png_bytes(16, 16, { couleur: 3, chunks: ['PLTE'] })],
    ['a JPEG', true, jpeg_bytes(16, 16)],
    ['an RGBA PNG, as a canvas writes it', false, png_bytes(16, 16, { couleur: 6 })],
    ['a grey PNG with alpha', false, png_bytes(16, 16, { couleur: 4 })],
    ['a palette PNG with transparency', false, png_bytes(16, 16, { couleur: 3, chunks: ['PLTE', 'tRNS'] })],
    ['an interlaced RGB PNG', false, png_bytes(16, 16, { couleur: 2, entrelace: 1 })],
  ])('%s: %s', (_name, attendu, octets) => {
    expect(embedded_as_is(octets)).toBe(attendu);
  });
});
