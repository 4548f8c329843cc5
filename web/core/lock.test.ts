import { describe, expect, it } from 'vitest';
import { test_account } from '../storage/testing';
import { MODULES } from '../catalogue/catalogue';
import { count_records_in_tables } from './record_counts';
import {
  BACKGROUND_LOCK_REASON,
  COLLABORATOR_BACKGROUND_MESSAGE,
  COLLABORATOR_IDLE_MESSAGE,
  IDLE_LOCK_REASON,
  digits_only,
  first_selection,
  hidden_too_long,
  idle_outcome,
  listed_accounts,
  pin_state,
  pin_status_text,
  session_end,
  unlock_target,
} from './lock';

const compte = (identifiant: string, role: string, actif = true) => test_account(identifiant, role, { nom_complet: identifiant.toUpperCase(), actif });

const COMPTES = [compte('zoe', 'lecteur'), compte('Émile', 'operateur'), compte('patron', 'proprietaire'), compte('ancien', 'gestionnaire', false)];

describe('lock screen accounts', () => {
  it('lists active accounts, the owner first, then in French order', () => {
    expect(listed_accounts(COMPTES).map((c) => c.identifiant)).toEqual(['patron', 'Émile', 'zoe']);
    expect(first_selection(COMPTES)).toBe('patron');
    expect(first_selection([compte('seul', 'lecteur', false)])).toBe('seul');
    expect(first_selection([])).toBe('');
  });

  it.each([
    ['', '123456', 'Sélectionnez ou saisissez votre identifiant.'],
    ['patron', '12345', 'Saisissez votre code PIN personnel à 6 chiffres.'],
    ['inconnu', '123456', 'Identifiant introuvable sur cet appareil.'],
    ['ANCIEN', '123456', 'Ce compte a été révoqué par le Propriétaire.'],
  ])('refuses %j with PIN %j', (selection, pin, message) => {
    expect(unlock_target(COMPTES, selection, pin)).toEqual({ message });
  });

  it('finds an identifier typed in capitals with spaces around it', () => {
    expect(unlock_target(COMPTES, '  PATRON ', '123456')).toEqual({ compte: COMPTES[2] });
  });
});

describe('PIN entry', () => {
  it.each([
    [true, true, 3, 'Vérification sécurisée…'],
    [false, true, 0, 'Code PIN erroné — saisissez vos 6 chiffres'],
    [false, false, 0, 'Saisissez vos 6 chiffres'],
    [false, false, 4, 'Saisie en cours : 4 / 6 chiffres'],
    [false, false, 6, '6 / 6 chiffres saisis — prêt à déverrouiller'],
  ])('verifying %s, error %s, %i digits', (verification, erreur, n, texte) => {
    expect(pin_status_text(verification, erreur, n)).toBe(texte);
  });

  it('keeps six digits and reports the dots state', () => {
    expect(digits_only('12a3 4-5678')).toBe('123456');
    expect([pin_state(true, 2), pin_state(false, 2), pin_state(false, 0)]).toEqual(['erreur', 'saisie', 'vide']);
  });
});

describe('inactivity', () => {
  it.each([
    [false, 899_999, 'rien'],
    [false, 900_000, 'verrou'],
    [true, 299_999, 'rien'],
    [true, 300_000, 'deconnexion'],
  ])('collaborator %s after %i ms -> %s', (collaborateur, ecart, attendu) => {
    expect(idle_outcome(collaborateur, 1_000_000 + ecart, 1_000_000)).toBe(attendu);
    // A page hidden for as long ends its session the same way when it is shown again.
    expect(hidden_too_long(collaborateur, 1_000_000, 1_000_000 + ecart)).toBe(attendu !== 'rien');
  });

  it.each([
    [false, false, { deconnexion: false, motif: IDLE_LOCK_REASON }],
    [false, true, { deconnexion: false, motif: BACKGROUND_LOCK_REASON }],
    [true, false, { deconnexion: true, message: COLLABORATOR_IDLE_MESSAGE }],
    [true, true, { deconnexion: true, message: COLLABORATOR_BACKGROUND_MESSAGE }],
  ])('collaborator %s, in the background %s: the session ends with its own words', (collaborateur, arrierePlan, fin) => {
    expect(session_end(collaborateur, arrierePlan)).toEqual(fin);
  });
});

describe('record counts', () => {
  it('counts every module, leaving out training rows and absent tables', () => {
    const [m1, m2] = MODULES;
    const compte = count_records_in_tables({
      [m1.table]: [{}, {}, {}, { est_formation: true }, { est_formation: true }],
      [m2.table]: [{ est_formation: false }],
    });
    expect(compte).toEqual({ module1: 3, module2: 1, module3: 0, module4: 0, module5: 0 });
  });
});
