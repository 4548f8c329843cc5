import { describe, expect, it } from 'vitest';
import { MODULES } from '../../catalogue/catalogue';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import { default_structure_settings } from '../../storage/settings';
import {
  build_quiz,
  diploma_options,
  module_certificate_options,
  training_document_file_name,
  training_document_options,
  INCOMPLETE_QUIZ_MESSAGE,
  mark_quiz,
  module_badge,
  next_training_result,
  quiz_message,
  read_stored_results,
  stored_result_of,
  training_progress,
  type StoredResults,
} from './training';

const enfants = MODULES[0];
const quiz = build_quiz(enfants);
const answers = (...indices: number[]) => Object.fromEntries(indices.map((v, i) => [`q${i + 1}`, v]));

describe('the quiz of a module', () => {
  it('asks about the module itself, with the right answers at 0, 1, 1, 0, 1', () => {
    expect(quiz.map((q) => q.bonneIndex)).toEqual([0, 1, 1, 0, 1]);
    expect(quiz[0].options[0]).toBe(enfants.objetCentral);
    expect(quiz[1].options[1]).toBe(enfants.champs.find((c) => c.obligatoire)!.libelle);
    expect(quiz[2].options[1]).toBe(enfants.documents[0].nom);
  });

  it('falls back when a module has no required field, no field and no document', () => {
    const nu: ModuleDefinition = { ...enfants, nom: 'Atelier', champs: [], documents: [] };
    const q = build_quiz(nu);
    expect(q[1].options[1]).toBe('Référence');
    expect(q[2].options[1]).toBe('Document Atelier A4');
    const sans_obligatoire = build_quiz({ ...enfants, champs: enfants.champs.map((c) => ({ ...c, obligatoire: false })) });
    expect(sans_obligatoire[1].options[1]).toBe(enfants.champs[0].libelle);
  });
});

describe('marking', () => {
  it.each([
    ['all right', answers(0, 1, 1, 0, 1), 5, 20, true],
    ['four right', answers(0, 1, 1, 0, 0), 4, 16, true],
    ['three right', answers(0, 1, 1, 2, 0), 3, 12, false],
    ['none right', answers(1, 0, 0, 1, 0), 0, 0, false],
  ])('%s gives its mark and decides the pass at 14/20', (_, reponses, bonnes, note, reussi) => {
    expect(mark_quiz(quiz, reponses)).toEqual({ complet: true, bonnes, note });
    expect(quiz_message(enfants.nom, note, bonnes).startsWith('Évaluation réussie')).toBe(reussi);
  });

  it('words the failure with the mark and the right answers', () => {
    expect(quiz_message(enfants.nom, 12, 3)).toBe(
      'Note obtenue : 12/20 (3/5). Le seuil requis est de 14/20 — relisez le sujet ou le guide et réessayez.',
    );
    expect(quiz_message(enfants.nom, 16, 4)).toBe(
      `Évaluation réussie pour « ${enfants.nom} » : 16/20 (4/5 bonnes réponses). Certificat et corrigé officiels débloqués !`,
    );
  });

  it('refuses an incomplete quiz', () => {
    expect(mark_quiz(quiz, { q1: 0, q2: 1, q3: 1, q4: 0 })).toEqual({ complet: false, message: INCOMPLETE_QUIZ_MESSAGE });
    // Answers to questions that do not exist do not make up for missing ones.
    expect(mark_quiz(quiz, { q1: 0, q2: 1, q3: 1, q4: 0, q9: 1 }).complet).toBe(false);
  });
});

describe('the stored result across attempts', () => {
  const T0 = Date.parse('2026-12-01T09:00:07.123Z');

  it('fixes the reference at a failed first attempt, dates the first pass, and keeps both', () => {
    const premier = next_training_result(undefined, 'Awa', 'module1', 8, '01/12/2026', T0);
    expect(premier).toEqual({ id: 'Awa::module1', apprenant_id: 'Awa', module_id: 'module1', etat: 'en_cours', note: 8, reference: `CERT-FYR-MODULE1-${String(T0).slice(-4)}` });

    const passe = next_training_result(stored_result_of(premier), 'Awa', 'module1', 16, '05/12/2026', T0 + 999_999);
    expect(passe).toMatchObject({ etat: 'reussi', note: 16, reference: premier.reference, date_reussite: '05/12/2026', date_delivrance: '05/12/2026' });

    const mieux = next_training_result(stored_result_of(passe), 'Awa', 'module1', 20, '09/12/2026', T0 + 5_000_000);
    expect(mieux).toMatchObject({ note: 20, reference: premier.reference, date_reussite: '05/12/2026', date_delivrance: '05/12/2026' });
  });

  it('keeps the best mark and the pass after a later lower attempt', () => {
    const passe = next_training_result(undefined, 'Awa', 'module2', 16, '05/12/2026', T0);
    const rate = next_training_result(stored_result_of(passe), 'Awa', 'module2', 4, '06/12/2026', T0 + 1);
    expect(rate).toEqual(passe);
    expect(module_badge(stored_result_of(rate)).libelle).toBe('Réussi');
  });
});

describe('reading results back and the progress', () => {
  it('keeps the learner’s rows only, typed, so two accounts with one full name share them', () => {
    const lus = read_stored_results(
      [
        { id: 'Awa::module1', apprenant_id: 'Awa', module_id: 'module1', note: 16, reference: 'CERT-FYR-MODULE1-0001', date_reussite: '01/12/2026' },
        { id: 'Awa::module2', apprenant_id: 'Awa', module_id: 'module2', note: '18', reference: 42 },
        { id: 'Paul::module1', apprenant_id: 'Paul', module_id: 'module1', note: 20 },
        { id: 'Awa::x', apprenant_id: 'Awa', module_id: 7, note: 20 },
      ],
      'Awa',
    );
    expect(Object.keys(lus)).toEqual(['module1', 'module2']);
    expect(lus.module1).toEqual({ note: 16, reference: 'CERT-FYR-MODULE1-0001', date_reussite: '01/12/2026', date_delivrance: undefined });
    expect(lus.module2).toEqual({ note: undefined, reference: undefined, date_reussite: undefined, date_delivrance: undefined });
    expect(module_badge(lus.module2).libelle).toBe('À commencer');
  });

  it('offers the diploma only when all five modules reach the pass mark', () => {
    const tous: StoredResults = Object.fromEntries(MODULES.map((m) => [m.id, { note: 16 }]));
    expect(training_progress(MODULES, tous)).toEqual({ reussis: 5, total: 5, tousReussis: true });
    expect(training_progress(MODULES, { ...tous, module5: { note: 12 } })).toEqual({ reussis: 4, total: 5, tousReussis: false });
    expect(training_progress(MODULES, { ...tous, module5: {} }).tousReussis).toBe(false);
    expect(training_progress([], {}).tousReussis).toBe(false);
  });
});

describe('the printable subject and answer key', () => {
  const structure = default_structure_settings();

  it('leaves the subject unmarked and unframed', () => {
    const o = training_document_options('sujet', enfants, 'landscape', 'Awa', 16, structure, '14/12/2026');
    expect(o).toMatchObject({ titre: `Sujet d'évaluation officielle — ${enfants.nom}`, reference: 'SUJ-FYR-MODULE1', orientation: 'landscape', signable: false, entetes: [], lignes: [] });
    expect(o.sections![0].paragraphes[1]).toBe('Cochez une seule réponse par question (5 questions × 4 points = 20 points, seuil de réussite : 14/20).');
    const questions = o.sections!.slice(1);
    expect(questions).toHaveLength(5);
    for (const q of questions) {
      expect(q.encadre).toBeUndefined();
      expect(q.paragraphes).toEqual([]);
      expect(q.points!.every((p) => p.startsWith('[ ] '))).toBe(true);
    }
    expect(training_document_file_name('sujet', 'module2')).toBe('sujet-module2-fyr.pdf');
  });

  it('marks the right option in the answer key, with the kept mark or the pass mark', () => {
    const o = training_document_options('corrige', enfants, 'portrait', 'Awa', 16, structure, '14/12/2026');
    expect(o.reference).toBe('CORR-FYR-MODULE1');
    expect(o.sections![0].paragraphes[1]).toBe('Note validée : 16/20 (seuil officiel : 14/20 — 4 points par bonne réponse).');
    const marquees = o.sections!.slice(1).map((s) => s.points!.findIndex((p) => p.startsWith('[X] ')));
    expect(marquees).toEqual([0, 1, 1, 0, 1]);
    expect(o.sections![2]).toMatchObject({ titre: `Question 2/5 — ${quiz[1].enonce}`, encadre: 'juridique' });
    expect(o.sections![2].paragraphes[0]).toBe(`Bonne réponse : ${quiz[1].options[1]}`);
    const sans_note = training_document_options('corrige', enfants, 'portrait', 'Awa', undefined, structure, '14/12/2026');
    expect(sans_note.sections![0].paragraphes[1]).toMatch(/^Note validée : 14\/20/);
  });
});

describe('the titles the screen offers', () => {
  it('offers a certificate only for a stored mark at the pass mark, filling missing dates and reference', () => {
    expect(module_certificate_options(enfants, undefined, 'Awa', '14/12/2026')).toBeNull();
    expect(module_certificate_options(enfants, { note: 12, reference: 'R' }, 'Awa', '14/12/2026')).toBeNull();
    expect(module_certificate_options(enfants, { reference: 'R' }, 'Awa', '14/12/2026')).toBeNull();
    expect(module_certificate_options(enfants, { note: 16 }, 'Awa', '14/12/2026')).toEqual({
      typeTitre: 'certificat',
      orientation: 'portrait',
      apprenant: 'Awa',
      moduleNom: enfants.nom,
      note: 16,
      dateReussite: '14/12/2026',
      dateDelivrance: '14/12/2026',
      reference: 'CERT-FYR-MODULE1',
    });
  });

  it('gives the diploma a new reference from the clock at each opening', () => {
    expect(diploma_options('Awa', '14/12/2026', 1_765_000_004_321).reference).toBe('DIPL-FYR-4321');
    expect(diploma_options('Awa', '14/12/2026', 1_765_000_009_876).reference).toBe('DIPL-FYR-9876');
  });
});
