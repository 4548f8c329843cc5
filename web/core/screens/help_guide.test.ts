import { describe, expect, it } from 'vitest';
import { generate_pdf_base64 } from '../../documents/pdf_engine';
import { PDF_TEST_LIMIT_MS, read_with_poppler } from '../../documents/pdf_testing';
import { MODULES } from '../../catalogue/catalogue';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import { default_structure_settings } from '../../storage/settings';
import { help_guide_options, help_tab_document, help_tab_required_labels, HELP_GUIDE_FILE_NAME } from './help_guide';

describe('the user guide', () => {
  it('holds three general sections, then one per module in catalogue order, under the reference AIDE-FYR', () => {
    const o = help_guide_options('portrait', MODULES, default_structure_settings(), '14/12/2026');
    expect(o).toMatchObject({ reference: 'AIDE-FYR', titre: "Guide d'utilisation hors ligne — TALVEK Foyora", sousTitre: 'Manuel pratique pas-à-pas · Version 2.2.0', signable: false });
    expect(o.sections!.map((s) => s.titre)).toEqual([
      '1. Travail 100 % hors ligne et données sur votre appareil',
      '2. Mises à jour ponctuelles sans perte de données',
      '3. Sauvegardes chiffrées et verrouillage par code PIN',
      ...MODULES.map((m) => `Module : ${m.nom} (${m.objetCentral})`),
    ]);
    const enfants = o.sections![3];
    expect(enfants.paragraphes[1]).toBe(`Champs principaux : ${MODULES[0].champs.slice(0, 6).map((c) => c.libelle).join(', ')}.`);
    expect(enfants.points).toHaveLength(3);
    expect(HELP_GUIDE_FILE_NAME).toBe('Guide-Aide-fyr.pdf');
  });

  it('names a module without a named document "Pièce A4" in the guide and "Document A4" on its tab', () => {
    const sans_nom: ModuleDefinition = { ...MODULES[1], documents: [{ ...MODULES[1].documents[0], nom: '' }] };
    const o = help_guide_options('landscape', [sans_nom], default_structure_settings(), '14/12/2026');
    expect(o.sections![3].paragraphes[0]).toBe('Document officiel associé : Pièce A4.');
    expect(help_tab_document(sans_nom)).toBe('Document A4');
    expect(o.orientation).toBe('landscape');
  });

  it('lists the required fields on a tab, or the first four when none is required', () => {
    const m = MODULES[0];
    expect(help_tab_required_labels(m)).toBe(m.champs.filter((c) => c.obligatoire).map((c) => c.libelle).join(', '));
    const libre = { ...m, champs: m.champs.map((c) => ({ ...c, obligatoire: false })) };
    expect(help_tab_required_labels(libre)).toBe(m.champs.slice(0, 4).map((c) => c.libelle).join(', '));
  });
});

describe('the guide PDF, read back with poppler', () => {
  it('carries its 3 + 5 section titles in catalogue order and the reference AIDE-FYR', async () => {
    const { base64 } = await generate_pdf_base64(help_guide_options('portrait', MODULES, default_structure_settings(), '14/12/2026'));
    const lu = read_with_poppler(Buffer.from(base64, 'base64'), HELP_GUIDE_FILE_NAME);
    const texte = lu.text.replace(/\s+/g, ' ');
    expect(texte).toContain('AIDE-FYR');
    const titres = [
      '1. Travail 100 % hors ligne',
      '2. Mises à jour ponctuelles sans perte de données',
      '3. Sauvegardes chiffrées et verrouillage par code PIN',
      ...MODULES.map((m) => `Module : ${m.nom}`),
    ];
    const positions = titres.map((t) => texte.toUpperCase().indexOf(t.toUpperCase()));
    expect(positions.every((p) => p >= 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
  }, PDF_TEST_LIMIT_MS);
});
