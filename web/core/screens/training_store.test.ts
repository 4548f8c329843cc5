import { beforeEach, describe, expect, it } from 'vitest';
import { MODULES } from '../../catalogue/catalogue';
import { load_module_rows } from '../../modules/module_list';
import { new_record_values, save_record_form } from '../../modules/record_form';
import { upsert_record } from '../../storage/records';
import { test_database } from '../../storage/testing';
import { count_local_records } from '../record_counts';
import { load_training_state, record_quiz_attempt } from './training_store';

const economat = MODULES[2];
const toutes_justes = { q1: 0, q2: 1, q3: 1, q4: 0, q5: 1 };
let db: ReturnType<typeof test_database>;

beforeEach(() => {
  db = test_database();
});

describe('quiz attempts in the training table', () => {
  it('stores the best mark under the learner, never journalled, and survives a reload', async () => {
    const journal_avant = await db.journal.count();
    const r1 = await record_quiz_attempt(db, economat, 'Awa Mabiala', toutes_justes, '14/12/2026');
    expect(r1.etat).toBe('note');
    const r2 = await record_quiz_attempt(db, economat, 'Awa Mabiala', { ...toutes_justes, q1: 2, q2: 2, q3: 2 }, '15/12/2026');
    expect(r2).toMatchObject({ etat: 'note', message: expect.stringMatching(/^Note obtenue : 8\/20 \(2\/5\)/), resultat: { note: 20, date_reussite: '14/12/2026' } });
    expect(await db.journal.count()).toBe(journal_avant);
    const rows = await db.formation.toArray();
    expect(rows).toEqual([expect.objectContaining({ id: 'Awa Mabiala::module3', apprenant_id: 'Awa Mabiala', etat: 'reussi', note: 20 })]);
    // Another account with the same full name reads the same result.
    expect((await load_training_state(db, MODULES, 'Awa Mabiala')).resultats.module3?.note).toBe(20);
    expect((await load_training_state(db, MODULES, 'Paul')).resultats).toEqual({});
  });

  it('grades against the stored result: a stale screen never lowers the mark, its reference or its dates', async () => {
    // A second tab passed at 16/20 after this screen had read "no result".
    const autre_onglet = await record_quiz_attempt(db, economat, 'Awa', { ...toutes_justes, q5: 0 }, '14/12/2026');
    expect(autre_onglet).toMatchObject({ etat: 'note', resultat: { note: 16 } });
    const avant = await db.formation.toArray();
    const r = await record_quiz_attempt(db, economat, 'Awa', { q1: 0, q2: 0, q3: 0, q4: 1, q5: 0 }, '20/12/2026');
    expect(r).toMatchObject({ etat: 'note', message: expect.stringMatching(/^Note obtenue : 4\/20 \(1\/5\)/) });
    expect(await db.formation.toArray()).toEqual(avant);
    expect(avant).toEqual([expect.objectContaining({ note: 16, etat: 'reussi', date_reussite: '14/12/2026', date_delivrance: '14/12/2026' })]);
    expect(r.etat === 'note' && r.resultat).toEqual({ note: 16, date_reussite: '14/12/2026', date_delivrance: '14/12/2026', reference: avant[0].reference });
  });

  it('stores nothing for an incomplete quiz', async () => {
    const r = await record_quiz_attempt(db, economat, 'Awa', { q1: 0 }, '14/12/2026');
    expect(r).toEqual({ etat: 'incomplet', message: 'Répondez à l\'ensemble des 5 questions avant de valider votre évaluation.' });
    expect(await db.formation.count()).toBe(0);
  });

  it('reports a write failure without a message', async () => {
    db.close();
    expect(await record_quiz_attempt(db, economat, 'Awa', toutes_justes, '14/12/2026')).toEqual({ etat: 'echec' });
  });
});

describe('training rows', () => {
  it('are counted as practice, and are invisible to the record counts, the operational list and the journal', async () => {
    await upsert_record(db, economat.table, { num_bon_economat: 'ECO-1' }, 'directrice');
    const comptes_avant = await count_local_records(db);
    const journal_avant = await db.journal.count();
    const ctx = { db, utilisateur: 'directrice', modeFormation: true };
    const saisie = { ...new_record_values(economat, {}), num_bon_economat: 'ECO-FORMATION', designation_denree: 'Riz', provenance_don_achat: 'Paroisse', quantite_unites: 3, valeur_estimee: 12500 };
    const r = await save_record_form(economat, { valeurs: saisie, enEdition: null, baseVersion: null }, ctx, true);
    expect(r.etat).toBe('enregistre');

    expect(await count_local_records(db)).toEqual(comptes_avant);
    expect(await db.journal.count()).toBe(journal_avant);
    const journal = await db.journal.toArray();
    expect(journal.some((e) => JSON.stringify(e).includes('ECO-FORMATION'))).toBe(false);
    expect((await load_module_rows(db, economat, false)).map((l) => l.num_bon_economat)).toEqual(['ECO-1']);
    expect((await load_module_rows(db, economat, true)).map((l) => l.num_bon_economat)).toEqual(['ECO-FORMATION']);
    expect((await load_training_state(db, MODULES, 'Awa')).pratique).toMatchObject({ module3: 1, module1: 0 });
  });
});
