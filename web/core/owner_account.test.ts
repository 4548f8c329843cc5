import { beforeEach, describe, expect, it } from 'vitest';
import { pin_matches } from '../storage/accounts';
import { verify_journal_chain, GENESIS_HASH } from '../storage/journal';
import { read_structure_settings } from '../storage/settings';
import { test_database } from '../storage/testing';
import { first_wizard_values, OwnerExistsError, wizard_error, wizard_structure, write_owner_account } from './owner_account';

describe('wizard values', () => {
  it('builds the defaults of a first run', () => {
    expect(wizard_structure(first_wizard_values())).toEqual({
      nomOrganisme: 'Mon Entreprise',
      niveaux: [],
      paysCode: 'CG',
      devise: 'FCFA',
      mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)',
      villeSignature: 'Brazzaville',
      signataireTitre: '',
      signataireNom: '',
      signataireFonction: 'Le Directeur',
      afficherLogo: false,
      apposerSignature: false,
      apposerCachet: false,
    });
  });

  it('fills what was left empty and follows the country', () => {
    const s = wizard_structure({ ...first_wizard_values(), paysCode: 'CD', villeSignature: ' ', signataireFonction: '', nomOrganisme: '  Foyer  ' });
    expect([s.nomOrganisme, s.devise, s.villeSignature, s.signataireFonction]).toEqual(['Foyer', 'CDF', 'Brazzaville', 'Le Responsable']);
    expect(s.mentionsDroite).toBe('République démocratique du Congo\nDevise : CDF (CDF)');
    expect(wizard_structure({ ...first_wizard_values(), paysCode: 'XX' }).paysCode).toBe('CG');
  });

  it.each([
    ['', '123456', '123456', "L'identifiant Propriétaire est obligatoire.", ['identifiant']],
    ['   ', '12', '', "L'identifiant Propriétaire est obligatoire.", ['identifiant']],
    ['proprietaire', '12345', '12345', 'Le code PIN doit comporter exactement 6 chiffres.', ['pin']],
    ['proprietaire', '12345a', '12345a', 'Le code PIN doit comporter exactement 6 chiffres.', ['pin']],
    ['proprietaire', '123456', '123465', 'Les deux codes PIN ne correspondent pas.', ['pin', 'confirmation']],
    ['proprietaire', '123456', '', 'Les deux codes PIN ne correspondent pas.', ['pin', 'confirmation']],
    ['proprietaire', '123456', '123456', null, null],
  ])('checks %j with PIN %j confirmed as %j', (identifiant, pin, confirmation, message, champs) => {
    const r = wizard_error(identifiant, pin, confirmation);
    expect(r?.message ?? null).toBe(message);
    expect(r?.champs ?? null).toEqual(champs);
  });
});

describe('write_owner_account', () => {
  let db: ReturnType<typeof test_database>;
  beforeEach(() => {
    db = test_database();
  });

  it('writes the account, the settings and the first journal entry', async () => {
    const structure = { ...wizard_structure(first_wizard_values()), signataireNom: 'Awa Ngoma' };
    const compte = await write_owner_account(db, '  Directeur ', '135790', structure);
    expect(compte).toMatchObject({ identifiant: 'Directeur', nom_affiche: 'Directeur', nom_complet: 'Awa Ngoma', role: 'proprietaire', actif: true, cree_le: '2026-11-20T08:00:00.000Z' });
    expect(compte.sel_hex).toMatch(/^[0-9a-f]{32}$/);
    expect(compte).not.toHaveProperty('mot_de_passe_hash_hex');
    expect(await db.comptes.toArray()).toEqual([compte]);
    expect(await pin_matches(compte, '135790')).toBe(true);
    expect(await read_structure_settings(db)).toEqual(structure);
    const [entree] = await db.journal.toArray();
    expect(entree).toMatchObject({ utilisateur: 'Directeur', action: 'INITIALISATION', cible: 'appareil_maitre', details: 'Mon Entreprise', hash_precedent: GENESIS_HASH });
    expect((await verify_journal_chain(db)).intact).toBe(true);
  });

  it('refuses a second owner and writes nothing for it', async () => {
    const structure = wizard_structure(first_wizard_values());
    const issues = await Promise.allSettled([
      write_owner_account(db, 'premier', '111111', structure),
      write_owner_account(db, 'second', '222222', { ...structure, nomOrganisme: 'Autre' }),
    ]);
    const gagnant = issues.find((i) => i.status === 'fulfilled') as PromiseFulfilledResult<{ identifiant: string }>;
    const perdant = issues.find((i) => i.status === 'rejected') as PromiseRejectedResult;
    expect(perdant.reason).toBeInstanceOf(OwnerExistsError);
    expect((await db.comptes.toArray()).map((c) => c.identifiant)).toEqual([gagnant.value.identifiant]);
    expect((await db.journal.toArray()).map((e) => e.action)).toEqual(['INITIALISATION']);
    expect((await read_structure_settings(db)).nomOrganisme).toBe(gagnant.value.identifiant === 'premier' ? 'Mon Entreprise' : 'Autre');
  });
});
