import { afterEach, describe, expect, it, vi } from 'vitest';
import { install_android_bridge, install_desktop_invoker, remove_native_layers } from '../bridge/testing';
import { MODULES } from '../catalogue/catalogue';
import {
  award_text,
  build_certificate_definition,
  build_certificate_html,
  certificate_file_name,
  print_certificate,
  save_certificate,
  type CertificateOptions,
} from './certificate';
import { PDF_TEST_LIMIT_MS, read_with_poppler, render_pdf_bytes } from './pdf_testing';

// Node has no worker: the pictures a document hands the engine are drawn by Node's stand-in.
vi.mock('../storage/picture_drawing', async (original) => (await import('../storage/picture_testing')).with_node_drawing(await original()));

const enfants = MODULES[0];

const certificat: CertificateOptions = {
  typeTitre: 'certificat',
  apprenant: 'Awa Mabiala',
  moduleNom: enfants.nom,
  note: 16,
  reference: 'CERT-FYR-MODULE1-4821',
  dateReussite: '03/12/2026',
  dateDelivrance: '03/12/2026',
};

const diplome: CertificateOptions = {
  typeTitre: 'diplome',
  apprenant: 'Awa Mabiala',
  reference: 'DIPL-FYR-7310',
  dateReussite: '14/12/2026',
  dateDelivrance: '14/12/2026',
};

const one_line = (text: string) => text.replace(/\s+/g, ' ');

describe('certificate and diploma PDFs, read back with poppler', () => {
  const cases = [
    { nom: 'certificate', options: certificat, attendus: ['CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE', 'CERT-FYR-MODULE1-4821', 'Note 16/20', 'seuil requis : 14/20'] },
    { nom: 'diploma', options: diplome, attendus: ['DIPLÔME OFFICIEL TALVEK DE FIN DE FORMATION', 'DIPL-FYR-7310', 'Intégralité des 5 modules métier'] },
  ];
  for (const { nom, options, attendus } of cases) {
    for (const orientation of ['portrait', 'landscape'] as const) {
      it(`the ${nom} is one A4 page in ${orientation} with its reference and details`, async () => {
        const pdf = await render_pdf_bytes(build_certificate_definition({ ...options, orientation }));
        const lu = read_with_poppler(pdf);
        expect(lu.pages).toBe(1);
        expect(lu.pageSize).toMatch(orientation === 'portrait' ? /^595\.\d* x 841\.\d* pts \(A4\)/ : /^841\.\d* x 595\.\d* pts \(A4\)/);
        const texte = one_line(lu.text);
        for (const attendu of attendus) expect(texte).toContain(attendu);
        expect(texte).toContain('Awa Mabiala');
        expect(texte).toContain('Réf. : ');
        expect(texte).toContain('Page 1 sur 1');
      }, PDF_TEST_LIMIT_MS);
    }
  }

  it('stays on one page with a long learner name and the longest module name in landscape', async () => {
    const long = MODULES.reduce((a, m) => (m.nom.length > a.length ? m.nom : a), '');
    const pdf = await render_pdf_bytes(
      build_certificate_definition({ ...certificat, orientation: 'landscape', moduleNom: long, apprenant: 'Marie-Bernadette Nkounkou-Loemba Ngoma' }),
    );
    expect(read_with_poppler(pdf).pages).toBe(1);
  }, PDF_TEST_LIMIT_MS);
});

describe('the mark a certificate prints', () => {
  it.each([
    ['absent', undefined],
    ['not a number', '16' as unknown as number],
    ['not finite', Number.NaN],
    ['below the pass mark', 12],
  ])('refuses a certificate whose mark is %s', (_, note) => {
    expect(() => build_certificate_definition({ ...certificat, note })).toThrow(/Certificat impossible/);
  });

  it('prints the threshold in the PDF only', () => {
    expect(award_text(certificat, 'pdf')).toContain('avec la note vérifiée de 16/20 (seuil requis : 14/20).');
    expect(award_text(certificat, 'impression')).toMatch(/avec la note vérifiée de 16\/20\.$/);
    expect(award_text(certificat, 'apercu')).toBe(
      `TALVEK certifie que Awa Mabiala a réussi le module « ${enfants.nom} » de TALVEK Foyora avec la note vérifiée de 16/20.`,
    );
  });

  it('names the files after the kind and the reference', () => {
    expect(certificate_file_name(certificat)).toBe('Certificat-TALVEK-CERT-FYR-MODULE1-4821.pdf');
    expect(certificate_file_name(diplome)).toBe('Diplome-TALVEK-DIPL-FYR-7310.pdf');
  });
});

describe('page-wide band and rules', () => {
  it.each([
    ['portrait', 523],
    ['landscape', 770],
  ] as const)('span %s width %i', (orientation, largeur) => {
    const def = build_certificate_definition({ ...certificat, orientation }) as { content: { canvas?: { w?: number; x2?: number }[] }[] };
    const [bande, , regles] = def.content;
    expect(bande.canvas!.reduce((s, r) => s + (r.w ?? 0), 0)).toBe(largeur);
    expect(regles.canvas!.map((l) => l.x2)).toEqual([largeur, largeur]);
  });
});

describe('the printed page', () => {
  it('escapes every text, drops the threshold sentence, and has no table', () => {
    const html = build_certificate_html({ ...certificat, apprenant: '<img src=x onerror=alert(1)>', orientation: 'landscape' });
    expect(html).not.toContain('<img src=x');
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('@page { size: A4 landscape; margin: 12mm; }');
    expect(html).toContain('avec la note vérifiée de 16/20.</div>');
    expect(html).not.toContain('seuil requis');
    expect(html).not.toMatch(/<table|<footer/);
    expect(html).toContain('<title>CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE</title>');
  });

  it('falls back to portrait for an orientation it does not know', () => {
    expect(build_certificate_html({ ...diplome, orientation: 'x;} body{display:none' as never })).toContain('size: A4 portrait;');
  });
});

describe('saving and printing a title through the native layer', () => {
  afterEach(remove_native_layers);

  it('saves the certificate under its name, not opened when asked so, and reports the path', async () => {
    const calls = install_desktop_invoker(() => '/home/awa/Documents/TALVEK Foyora/x.pdf');
    const r = await save_certificate({ ...certificat, orientation: 'landscape', ouvrirExterne: false });
    expect(r).toMatchObject({ ok: true, chemin: '/home/awa/Documents/TALVEK Foyora/x.pdf' });
    expect(calls).toHaveLength(1);
    const args = calls[0].args!;
    expect([calls[0].cmd, args.nomFichier, args.ouvrirApres]).toEqual(['enregistrer_fichier_local', 'Certificat-TALVEK-CERT-FYR-MODULE1-4821.pdf', false]);
    const lu = read_with_poppler(Buffer.from(String(args.contenuBase64), 'base64'));
    expect([lu.pages, lu.pageSize.startsWith('841')]).toEqual([1, true]);
  }, PDF_TEST_LIMIT_MS);

  it('carries the native refusal as its message', async () => {
    install_desktop_invoker(() => {
      throw 'Disque plein';
    });
    expect(await save_certificate(diplome)).toMatchObject({ ok: false, message: expect.stringContaining('Disque plein') });
  }, PDF_TEST_LIMIT_MS);

  it('rejects, and saves nothing, for a certificate without a mark', async () => {
    const calls = install_desktop_invoker(() => 'x');
    await expect(save_certificate({ ...certificat, note: undefined })).rejects.toThrow(/Certificat impossible/);
    expect(calls).toHaveLength(0);
  });

  it('prints with the title as job name, in the chosen orientation', async () => {
    const printPdf = vi.fn(async () => ({}));
    install_android_bridge({ printPdf } as never);
    const r = await print_certificate({ ...diplome, orientation: 'landscape' });
    expect(r.ok).toBe(true);
    expect(printPdf).toHaveBeenCalledWith(expect.objectContaining({ jobName: 'DIPLÔME OFFICIEL TALVEK DE FIN DE FORMATION', orientation: 'landscape' }));
  }, PDF_TEST_LIMIT_MS);
});
