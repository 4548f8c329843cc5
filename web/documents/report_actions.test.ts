// The reports' PDFs read back by poppler-utils, and the status line of the preview's actions.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { default_structure_settings } from '../storage/settings';
import { generate_pdf_base64 } from './pdf_engine';
import { PDF_TEST_LIMIT_MS } from './pdf_testing';
import { TEAM_REPORT, team_access_options, type ReportPreview } from './reports';

const output = vi.hoisted(() => ({ save: vi.fn(), print: vi.fn() }));
vi.mock('./document_output', () => ({ save_pdf: output.save, print_official_document: output.print }));
const { print_report, save_report } = await import('./report_actions');

const folder = mkdtempSync(join(tmpdir(), 'talvek-rapport-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const comptes: Account[] = [
  { id: 'a', identifiant: 'Directeur', nom_affiche: 'D', nom_complet: 'Jean Directeur', role: 'proprietaire', sel_hex: '', pin_hash_hex: '', actif: true, premier_acces: true, cree_le: '' },
  { id: 'b', identifiant: 'awa', nom_affiche: 'A', nom_complet: 'Awa Gestion', role: 'gestionnaire', sel_hex: '', pin_hash_hex: '', actif: false, cree_le: '' },
];
const apercu: ReportPreview = {
  ...TEAM_REPORT,
  construireOptions: (o) => team_access_options(comptes, { actif: false }, { ...default_structure_settings(), nomOrganisme: 'Foyer Espérance' }, o),
};

describe('team access report', () => {
  it('is an A4 PDF with its reference and one row per account', async () => {
    const path = join(folder, 'equipe.pdf');
    writeFileSync(path, Buffer.from((await generate_pdf_base64(apercu.construireOptions('portrait'))).base64, 'base64'));
    expect(execFileSync('pdfinfo', [path], { encoding: 'utf8' })).toContain('595.28 x 841.89 pts (A4)');
    const texte = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
    for (const attendu of ['EQP-FYR', 'Serveur Wi-Fi local arrêté', 'Jean Directeur', 'Awa Gestion', 'Révoqué']) expect(texte).toContain(attendu);
  }, PDF_TEST_LIMIT_MS);
});

describe('report preview actions', () => {
  beforeEach(() => {
    output.save.mockReset();
    output.print.mockReset();
  });

  it('saves under the report name and orientation, open or not, with the save message or a default', async () => {
    output.save.mockResolvedValueOnce({ ok: true, message: 'Fichier enregistré dans : /x/Equipe-WiFi-fyr-portrait.pdf' });
    expect(await save_report(apercu, false)).toBe('Fichier enregistré dans : /x/Equipe-WiFi-fyr-portrait.pdf');
    expect(output.save).toHaveBeenLastCalledWith(expect.objectContaining({ reference: 'EQP-FYR', orientation: 'portrait' }), 'Equipe-WiFi-fyr-portrait.pdf', false);
    output.save.mockResolvedValueOnce({ ok: true, message: '' });
    expect(await save_report({ ...apercu, orientation: 'landscape' }, true)).toBe('PDF ouvert.');
    expect(output.save).toHaveBeenLastCalledWith(expect.anything(), 'Equipe-WiFi-fyr-landscape.pdf', true);
    output.save.mockResolvedValueOnce({ ok: true, message: '' });
    expect(await save_report(apercu, false)).toBe('PDF enregistré.');
  });

  it('shows a build or print failure on the status line', async () => {
    output.save.mockRejectedValueOnce(new Error('Document PDF impossible à construire'));
    expect(await save_report(apercu, false)).toBe('Document PDF impossible à construire');
    output.print.mockResolvedValueOnce({ ok: false, message: "Échec de l'impression." });
    expect(await print_report(apercu)).toBe("Échec de l'impression.");
    output.print.mockResolvedValueOnce({ ok: true, message: '' });
    expect(await print_report(apercu)).toBe('Impression prête.');
  });
});
