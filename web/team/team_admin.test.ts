import { describe, expect, it } from 'vitest';
import type { Account } from '../storage/accounts';
import { build_invitation, type Invitation } from './invitations';
import { blocked_codes, blocked_codes_message, damaged_state_message, identifiant_from_name, invitation_base_url, may_manage_team, member_with_access_toggled, invitation_on_server, plan_invitation, TEAM_MESSAGES, verify_invitation_code } from './team_admin';

describe('member identifiers', () => {
  it.each([
    { nom: 'Aline Mabika', existants: [], attendu: 'aline_mabika' },
    { nom: 'Élodie  N’Goma', existants: [], attendu: 'elodie_n_goma' },
    { nom: '  ***  ', existants: [], attendu: 'equipier' },
    { nom: 'Aline Mabika', existants: ['ALINE_MABIKA'], attendu: 'aline_mabika_2' },
    { nom: 'Aline Mabika', existants: ['aline_mabika', 'aline_mabika_2'], attendu: 'aline_mabika_3' },
    { nom: 'Marie-Bernadette Kouyoumontsala', existants: [], attendu: 'marie_bernadette_kou' },
  ])('$nom gives $attendu', ({ nom, existants, attendu }) => {
    expect(identifiant_from_name(nom, existants)).toBe(attendu);
  });
});

describe('the invitation form', () => {
  const vide = { nom: 'Aline Mabika', role: 'operateur', identifiant: '', pin: '', motDePasse: '', telephone: '+242 ' };

  it.each([
    { what: 'an empty name', over: { nom: '  ' }, erreur: TEAM_MESSAGES.nomVide },
    { what: 'a PIN alone', over: { pin: '123456' }, erreur: TEAM_MESSAGES.modePersonnalise },
    { what: 'a short password', over: { identifiant: 'aline', pin: '123456', motDePasse: '12345' }, erreur: TEAM_MESSAGES.modePersonnalise },
    { what: 'a five-digit PIN', over: { identifiant: 'aline', pin: '12345', motDePasse: 'secret1' }, erreur: TEAM_MESSAGES.modePersonnalise },
    { what: 'a taken identifier', over: { identifiant: ' Patron ', pin: '123456', motDePasse: 'secret1' }, erreur: TEAM_MESSAGES.identifiantPris },
  ])('refuses $what', ({ over, erreur }) => {
    expect(plan_invitation({ ...vide, ...over }, ['patron'], '+242 ')).toEqual({ erreur });
  });

  it('plans a quick-mode member with a generated identifier and no number', () => {
    expect(plan_invitation(vide, ['patron', 'aline_mabika'], '+242 ')).toEqual({
      personnalise: false,
      identifiant: 'aline_mabika_2',
      nom: 'Aline Mabika',
      role: 'operateur',
      pin: '',
      motDePasse: '',
      telephone: '',
    });
  });

  it('plans a custom member with the typed identifier, lower-cased, and the typed number', () => {
    expect(
      plan_invitation({ ...vide, identifiant: ' Moussa ', pin: '123456', motDePasse: 'secret1', telephone: ' +242 06 123 45 67 ', role: 'lecteur' }, ['patron'], '+242 '),
    ).toMatchObject({ personnalise: true, identifiant: 'moussa', pin: '123456', motDePasse: 'secret1', telephone: '+242 06 123 45 67', role: 'lecteur' });
  });
});

describe('the invitation address', () => {
  it('uses the running server, else the page origin', () => {
    expect(invitation_base_url({ actif: true, url_base: 'http://192.168.1.5:47820' }, 'http://127.0.0.1:9000')).toBe('http://192.168.1.5:47820');
    expect(invitation_base_url({ actif: false, url_base: 'http://192.168.1.5:47820' }, 'http://127.0.0.1:9000')).toBe('http://127.0.0.1:9000');
  });

  it('moves a shown quick-mode link onto the server without its quick-mode suffix', () => {
    const inv = build_invitation('c1', 'aline', 'Aline', '', 'talvek://localhost/', true);
    expect(inv.lien_local).toMatch(/^talvek:\/\/localhost\/rejoindre-equipe\?invite=\d{6}&express=1$/);
    expect(invitation_on_server(inv, 'http://192.168.1.5:47820/').lien_local).toBe(`http://192.168.1.5:47820/rejoindre-equipe?invite=${inv.code}`);
  });
});

describe('the manual code check', () => {
  const now = Date.UTC(2026, 11, 14, 10, 0, 0);
  const invitation = (over: Partial<Invitation>): Invitation => ({ ...build_invitation('c1', 'aline', 'Aline', '', 'http://h', false, now), ...over });

  it('uses up a custom-mode invitation, so a second check is refused', () => {
    const liste = [invitation({ code: '111111' }), invitation({ code: '222222' })];
    const premier = verify_invitation_code(liste, ' 111111 ', now + 1000);
    if (!('liste' in premier)) throw new Error(premier.erreur);
    expect(premier.liste.map((i) => i.statut)).toEqual(['consommee', 'active']);
    expect(verify_invitation_code(premier.liste, '111111', now + 2000)).toEqual({ erreur: 'Cette invitation a déjà été utilisée.' });
  });

  it('leaves a quick-mode invitation usable for the member who joins with it', () => {
    const liste = [invitation({ code: '333333', express: true })];
    const check = verify_invitation_code(liste, '333333', now + 1000);
    expect('liste' in check && check.liste[0].statut).toBe('active');
    expect('liste' in verify_invitation_code(liste, '333333', now + 2000)).toBe(true);
  });

  it.each([
    { what: 'five digits', code: '12345', erreur: TEAM_MESSAGES.codeInvalide },
    { what: 'an unknown code', code: '999999', erreur: TEAM_MESSAGES.codeInconnu },
    { what: 'an expired code', code: '111111', at: now + 900_001, erreur: 'Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.' },
    { what: 'a cancelled code', code: '444444', erreur: 'Cette invitation a été annulée.' },
  ])('refuses $what', ({ code, at, erreur }) => {
    const liste = [invitation({ code: '111111' }), invitation({ code: '444444', statut: 'annulee' })];
    expect(verify_invitation_code(liste, code, at ?? now)).toEqual({ erreur });
  });
});

describe('who may run team administration', () => {
  it.each([
    { role: 'proprietaire', collaborateur: false, permis: true },
    { role: 'proprietaire', collaborateur: true, permis: false },
    { role: 'gestionnaire', collaborateur: false, permis: false },
    { role: 'operateur', collaborateur: false, permis: false },
    { role: 'lecteur', collaborateur: false, permis: false },
    { role: 'inconnu', collaborateur: false, permis: false },
  ])('$role (collaborator device: $collaborateur) → $permis', ({ role, collaborateur, permis }) => {
    expect(may_manage_team({ role }, collaborateur)).toBe(permis);
  });

  it('refuses when no account is open', () => {
    expect(may_manage_team(null, false)).toBe(false);
  });
});

describe('withdrawing and reactivating a member', () => {
  const membre: Account = {
    id: 'c1',
    identifiant: 'aline',
    nom_affiche: 'aline',
    nom_complet: 'Aline',
    role: 'operateur',
    sel_hex: '',
    pin_hash_hex: '',
    actif: true,
    reconnect_secret: 'a'.repeat(64),
    cree_le: '2026-12-14T10:00:00.000Z',
  };

  it('clears the secret on withdrawal and gives a new one back on reactivation', () => {
    const retire = member_with_access_toggled({ ...membre }, () => 'b'.repeat(64));
    expect([retire.actif, retire.reconnect_secret]).toEqual([false, '']);
    const revenu = member_with_access_toggled(retire, () => 'b'.repeat(64));
    expect([revenu.actif, revenu.reconnect_secret]).toEqual([true, 'b'.repeat(64)]);
  });

  it('keeps an existing secret of an inactive member when reactivating', () => {
    expect(member_with_access_toggled({ ...membre, actif: false }, () => 'c'.repeat(64)).reconnect_secret).toBe('a'.repeat(64));
  });
});

describe('codes blocked after a flood of wrong codes', () => {
  const invitations = [
    build_invitation('c1', 'aline', 'Aline Mabika', '', 'http://192.168.1.5:47820'),
    build_invitation('c2', 'koffi', '', '', 'http://192.168.1.5:47820'),
  ];
  it('reads only six-digit texts from the status', () => {
    expect(blocked_codes({ codes_epuises: ['123456', 12, 'abc', '1234567', '654321'] })).toEqual(['123456', '654321']);
    expect(blocked_codes({ codes_epuises: 'x' })).toEqual([]);
    expect(blocked_codes({})).toEqual([]);
  });
  it('names each code with its member and tells the owner to renew it', () => {
    const [aline, koffi] = invitations;
    expect(blocked_codes_message([], invitations)).toBe('');
    const un = blocked_codes_message([aline.code], invitations);
    expect(un).toBe(
      `Le code d'invitation ${aline.code} (Aline Mabika) est bloqué : trop de codes erronés ont été essayés depuis le réseau, et personne ne peut plus rejoindre l'équipe avec lui. Créez un nouveau code avec « Nouveau code » dans la liste des membres ci-dessous.`,
    );
    const deux = blocked_codes_message([aline.code, koffi.code, '000001'], invitations);
    expect(deux).toContain(`Les codes d'invitation ${aline.code} (Aline Mabika), ${koffi.code} (koffi), 000001 sont bloqués`);
    expect(deux).toContain('Créez de nouveaux codes avec « Nouveau code »');
  });
  it('leaves out a member who already has a newer working code', () => {
    const [aline, koffi] = invitations;
    const nouveau = { ...build_invitation('c1', 'aline', 'Aline Mabika', '', 'http://192.168.1.5:47820'), cree_le: '2999-01-01T00:00:00.000Z' };
    const liste = [nouveau, aline, koffi];
    expect(blocked_codes_message([aline.code], liste)).toBe('');
    expect(blocked_codes_message([aline.code, nouveau.code], liste)).toContain(`${aline.code} (Aline Mabika), ${nouveau.code} (Aline Mabika)`);
    expect(blocked_codes_message([aline.code, koffi.code], liste)).toContain(`Le code d'invitation ${koffi.code} (koffi) est bloqué`);
  });
});

describe('a damaged team state told to the owner', () => {
  it.each<[string, unknown, boolean]>([
    ['no damage reported', undefined, false],
    ['an empty name', '  ', false],
    ['a name that is not text', 42, false],
    ['the file kept aside', 'etat_wifi.json.endommage-20261215T080102', true],
  ])('%s', (_n, fichier, dit) => {
    const texte = damaged_state_message({ fichier_etat_endommage: fichier });
    expect(texte !== '').toBe(dit);
    if (dit) {
      expect(texte).toContain(`« ${fichier} »`);
      expect(texte).toContain('peuvent manquer');
    }
  });
});
