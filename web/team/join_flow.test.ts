import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLIENT_MESSAGES, read_reconnect_credentials, reconnect_session, set_master_base_url, store_reconnect_credentials } from './client';
import {
  initial_join_state,
  JOIN_MESSAGES,
  opening_join_state,
  poll_outcome,
  spend_code,
  submit_code,
  submit_login,
  submit_way_back,
  to_direct_login_tab,
  way_back_text,
  type JoinClient,
  type JoinState,
} from './join_flow';
import { install_browser_storage, install_fetch } from './testing';
import { read_way_back, remember_login_access, remember_spent_code, spent_code } from './join_memory';
import { forget_signed_out, remember_signed_out, signed_out } from './way_back';

// A client whose parse is the real rule's shape and whose server answers are given per test.
function fake_client(answers: Partial<Record<'join' | 'salt' | 'login', unknown>> = {}): JoinClient & { calls: Record<string, unknown[][]> } {
  const calls: Record<string, unknown[][]> = { join: [], salt: [], login: [] };
  const answer = (name: 'join' | 'salt' | 'login', args: unknown[]) => {
    calls[name].push(args);
    const a = answers[name];
    return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
  };
  return {
    calls,
    parse_invitation_input: (t) => {
      const m = /[?&]invite=(\d{6})\b/i.exec(t);
      return { code: m ? m[1] : t.replace(/\D/g, '').slice(0, 6) };
    },
    device_label_from_agent: () => 'Téléphone Android',
    join_with_code: (...args) => answer('join', args),
    poll_join_request: () => Promise.resolve({}),
    fetch_salt: (...args) => answer('salt', args),
    collaborator_login: (...args) => answer('login', args),
    reconnect_session: () => Promise.resolve({ ok: false }),
    read_way_back: () => null,
    spent_code: () => false,
    remember_spent_code: () => undefined,
    remember_login_access: () => undefined,
  };
}

describe('submitting a code', () => {
  it.each([
    { what: 'five digits', input: '12345', join: undefined, erreur: JOIN_MESSAGES.codeInvalide },
    { what: 'an unreachable owner', input: '123456', join: new Error('réseau'), erreur: JOIN_MESSAGES.aucunPatron },
    { what: 'a refusal with a reason', input: '123456', join: { ok: false, erreur: 'Cette invitation a déjà été utilisée.' }, erreur: 'Cette invitation a déjà été utilisée.' },
    { what: 'a refusal without a reason', input: '123456', join: { ok: false }, erreur: JOIN_MESSAGES.codeRefuse },
    { what: 'an answer without salt', input: '123456', join: { ok: true, identifiant: 'aline' }, erreur: JOIN_MESSAGES.invitationRefusee },
  ])('refuses $what', async ({ input, join, erreur }) => {
    const client = fake_client({ join });
    const patch = await submit_code(input, client);
    expect(patch.erreur).toBe(erreur);
    expect(patch.etape).toBeUndefined();
    expect(client.calls.join).toHaveLength(input === '12345' ? 0 : 1);
  });

  it('waits for the owner on a quick-mode answer', async () => {
    const client = fake_client({
      join: { ok: true, attente_approbation: true, demande_id: 'dem-0123456789abcdef', identifiant: 'aline', nom_complet: 'Aline Mabika', structure_nom: 'Foyer Espoir' },
    });
    const link = 'http://owner.test:47820/rejoindre-equipe?invite=042917&express=1';
    expect(await submit_code(link, client)).toMatchObject({
      etape: 'attente',
      demandeId: 'dem-0123456789abcdef',
      nomMembre: 'Aline Mabika',
      structureNom: 'Foyer Espoir',
      info: JOIN_MESSAGES.demandeEnvoyee,
      erreur: '',
    });
    // The whole link goes to the client, which learns the owner's address from it.
    expect(client.calls.join[0]).toEqual([link, 'Téléphone Android']);
  });

  it.each([
    { premier: true, info: 'Invitation validée pour Moussa. Personnalisez maintenant votre mot de passe et votre code secret.' },
    { premier: false, info: 'Invitation validée pour moussa. Saisissez vos accès.' },
  ])('opens the connection step (first access $premier)', async ({ premier, info }) => {
    const client = fake_client({
      join: { ok: true, identifiant: 'moussa', ...(premier ? { nom_complet: 'Moussa' } : {}), sel_hex: 'ab'.repeat(16), a_mot_de_passe: true, premier_acces: premier },
    });
    expect(await submit_code(' 654 321 ', client)).toMatchObject({
      etape: 'connexion',
      identifiant: 'moussa',
      sel: 'ab'.repeat(16),
      codeInvite: '654321',
      aMotDePasse: true,
      premierAcces: premier,
      info,
    });
  });
});

describe('waiting for the owner', () => {
  it.each([
    { what: 'acceptance', answer: { ok: true, statut: 'acceptee', token: 'f'.repeat(64), compte: { id: 'c1' } }, type: 'connecte' },
    { what: 'a pending answer', answer: { ok: true, statut: 'en_attente' }, type: 'attente' },
    { what: 'a failed call', answer: undefined, type: 'attente' },
    { what: 'acceptance without a token', answer: { ok: true, statut: 'acceptee' }, type: 'attente' },
    { what: 'a refusal', answer: { ok: false, statut: 'refusee', erreur: 'Non.' }, type: 'refuse', erreur: 'Non.' },
    { what: 'a refusal without its text', answer: { ok: false, statut: 'refusee' }, type: 'refuse', erreur: JOIN_MESSAGES.demandeRefusee },
    // The owner's program restarted and forgot the request: the member is told, not left waiting.
    {
      what: 'an expired request',
      answer: { ok: false, erreur: 'Demande expirée : saisissez à nouveau un code à 6 chiffres.' },
      type: 'refuse',
      erreur: 'Demande expirée : saisissez à nouveau un code à 6 chiffres.',
    },
  ])('reads $what', ({ answer, type, erreur }) => {
    const outcome = poll_outcome(answer);
    expect(outcome.type).toBe(type);
    if (outcome.type === 'refuse') expect(outcome.patch).toEqual({ demandeId: '', etape: 'invitation', info: '', erreur });
  });
});

const connexion = (over: Partial<JoinState>): JoinState => ({ ...initial_join_state(), etape: 'connexion', ...over });

describe('logging in', () => {
  const firstAccess = {
    identifiant: 'moussa',
    sel: '11'.repeat(16),
    codeInvite: '654321',
    aMotDePasse: true,
    premierAcces: true,
    motDePasse: 'initial1',
    pin: '111111',
    nouveauMdp: 'perso-22',
    nouveauMdpConfirm: 'perso-22',
    nouveauPin: '222222',
    nouveauPinConfirm: '222222',
  };

  it.each([
    { what: 'an empty identifier', over: { identifiant: '  ' }, erreur: JOIN_MESSAGES.identifiantVide },
    { what: 'a five-digit PIN', over: { pin: '11111' }, erreur: JOIN_MESSAGES.pinInvalide },
    { what: 'an empty password', over: { motDePasse: '' }, erreur: JOIN_MESSAGES.motDePasseVide },
    { what: 'a short new password', over: { nouveauMdp: 'abc', nouveauMdpConfirm: 'abc' }, erreur: JOIN_MESSAGES.nouveauMdpCourt },
    { what: 'a mistyped password confirmation', over: { nouveauMdpConfirm: 'perso-23' }, erreur: JOIN_MESSAGES.confirmationMdp },
    { what: 'the initial password kept', over: { nouveauMdp: 'initial1', nouveauMdpConfirm: 'initial1' }, erreur: JOIN_MESSAGES.mdpIdentique },
    { what: 'a five-digit new PIN', over: { nouveauPin: '22222', nouveauPinConfirm: '22222' }, erreur: JOIN_MESSAGES.nouveauPinInvalide },
    { what: 'a mistyped PIN confirmation', over: { nouveauPinConfirm: '222223' }, erreur: JOIN_MESSAGES.confirmationPin },
    { what: 'the initial PIN kept', over: { nouveauPin: '111111', nouveauPinConfirm: '111111' }, erreur: JOIN_MESSAGES.pinIdentique },
  ])('refuses $what before calling the owner', async ({ over, erreur }) => {
    const client = fake_client();
    const outcome = await submit_login(connexion({ ...firstAccess, ...over }), client);
    expect(outcome.patch.erreur).toBe(erreur);
    expect(outcome.connecte).toBeUndefined();
    expect(client.calls.login).toHaveLength(0);
  });

  it('sends the first access with the new secrets and reports the session', async () => {
    const session = { ok: true, token: 'e'.repeat(64), compte: { id: 'c-op', identifiant: 'moussa' } };
    const client = fake_client({ login: session });
    const outcome = await submit_login(connexion({ ...firstAccess, identifiant: ' Moussa ' }), client);
    expect(outcome.connecte).toEqual(session);
    expect(client.calls.login[0][0]).toEqual({
      identifiant: 'moussa',
      sel_hex: firstAccess.sel,
      pin: '111111',
      mot_de_passe: 'initial1',
      code_invite: '654321',
      nouveau_pin: '222222',
      nouveau_mot_de_passe: 'perso-22',
      device_label: 'Téléphone Android',
    });
  });

  it('fetches the salt of a direct login and stops to show the first-access block', async () => {
    const client = fake_client({ salt: { ok: true, sel_hex: '33'.repeat(16), a_mot_de_passe: false, premier_acces: true } });
    const outcome = await submit_login(connexion({ identifiant: 'Aline', pin: '123456' }), client);
    expect(client.calls.salt[0]).toEqual(['aline']);
    expect(outcome.patch).toMatchObject({ sel: '33'.repeat(16), aMotDePasse: false, premierAcces: true, erreur: JOIN_MESSAGES.premierAccesDetecte });
    expect(client.calls.login).toHaveLength(0);
  });

  it('logs in directly without a password when the account has none', async () => {
    const client = fake_client({ salt: { ok: true, sel_hex: '33'.repeat(16), a_mot_de_passe: false, premier_acces: false }, login: { ok: true, token: 't'.repeat(64), compte: {} } });
    const outcome = await submit_login(connexion({ ...to_direct_login_tab(), identifiant: 'aline', pin: '123456' }), client);
    expect(outcome.connecte).toBeDefined();
    expect(client.calls.login[0][0]).toMatchObject({ mot_de_passe: '', code_invite: '' });
    expect(client.calls.login[0][0]).not.toHaveProperty('nouveau_pin');
  });

  it.each([
    { what: 'an unknown account', salt: { ok: false }, login: undefined, erreur: JOIN_MESSAGES.compteIntrouvable },
    { what: 'a refused login', salt: undefined, login: { ok: false, erreur: 'PIN incorrect.' }, erreur: 'PIN incorrect.' },
    { what: 'a login without a token', salt: undefined, login: { ok: true }, erreur: JOIN_MESSAGES.connexionRefusee },
    { what: 'an unreachable owner', salt: undefined, login: new Error('réseau'), erreur: JOIN_MESSAGES.patronInjoignable },
  ])('reports $what', async ({ salt, login, erreur }) => {
    const client = fake_client({ salt, login });
    const state = salt ? connexion({ identifiant: 'aline', pin: '123456' }) : connexion({ identifiant: 'aline', pin: '123456', sel: '44'.repeat(16), aMotDePasse: false });
    const outcome = await submit_login(state, client);
    expect(outcome.patch.erreur).toBe(erreur);
    expect(outcome.connecte).toBeUndefined();
  });
});

it('starts with the first six digits of the link parameter and the given message', () => {
  expect(initial_join_state('Foyer', '1234567', 'Session terminée.')).toMatchObject({ code: '123456', erreur: 'Session terminée.', etape: 'invitation' });
});

describe('the way back after "Déconnexion"', () => {
  const OWNER = 'http://192.168.1.10:47820';
  const SECRET = 'c'.repeat(64);
  const USED = '042917';
  const DECONNECTE = "Vous avez été déconnecté de l'équipe.";
  const aline = { identifiant: 'aline_mabika', nom_complet: 'Aline Mabika' };
  const grant = { ok: true, token: 'd'.repeat(64), compte: { id: 'c-aline', ...aline, role: 'operateur' }, structure: {}, revision: 4 };

  // The device's real storage and client, with the owner's server answering the reconnection.
  let reconnexion: { status: number; body: unknown } | 'network';
  let sent: ReturnType<typeof install_fetch>;
  beforeEach(() => {
    install_browser_storage(OWNER);
    set_master_base_url(OWNER);
    reconnexion = { status: 200, body: grant };
    sent = install_fetch((req) => {
      if (req.url.endsWith('/api/wifi/info')) return { status: 200, body: { ok: true, mode_principal: true } };
      return reconnexion;
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const device: () => JoinClient = () => ({ ...fake_client(), reconnect_session, read_way_back, spent_code, remember_spent_code, remember_login_access });

  /** A quick account let in with USED by the owner's "Accepter", then "Déconnexion". */
  function quick_member_left() {
    spend_code(device(), USED);
    store_reconnect_credentials({ identifiant: aline.identifiant, reconnect_secret: SECRET, master_url: OWNER });
    remember_signed_out(aline);
  }

  it('opens without the spent code of its address and offers the member the way back', () => {
    quick_member_left();
    const etat = opening_join_state(device(), USED, DECONNECTE);
    expect(etat).toMatchObject({ etape: 'invitation', code: '', erreur: DECONNECTE, retour: { identifiant: 'aline_mabika', nom: 'Aline Mabika', reconnexion: true } });
    expect(signed_out()).toBe(true);
    // Another person's new code, on the same shared phone, is shown as it came.
    expect(opening_join_state(device(), '731845').code).toBe('731845');
  });

  it('gets the quick account back in with one press, through its stored secret', async () => {
    quick_member_left();
    const issue = await submit_way_back(read_way_back()!, device());
    expect(issue.connecte).toMatchObject({ ok: true, token: grant.token, compte: { identifiant: 'aline_mabika' } });
    expect(sent.find((r) => r.url.endsWith('/api/wifi/reconnexion'))?.body).toMatchObject({ identifiant: 'aline_mabika', reconnect_secret: SECRET });
  });

  it.each([
    {
      what: 'a withdrawn member',
      answer: { status: 401, body: { ok: false, revoque: true, erreur: 'Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si besoin.' } },
      patch: { retour: null, etape: 'invitation', code: '', erreur: 'Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si besoin.' },
      gone: true,
    },
    {
      what: 'a refusal without its text',
      answer: { status: 401, body: {} },
      patch: { retour: null, etape: 'invitation', code: '', erreur: CLIENT_MESSAGES.reconnexionRevoquee },
      gone: true,
    },
    { what: 'an unreachable owner', answer: 'network' as const, patch: { erreur: JOIN_MESSAGES.patronInjoignable }, gone: false },
    { what: 'a busy owner', answer: { status: 503, body: { ok: false, erreur: 'Poste patron occupé : réessayez.' } }, patch: { erreur: 'Poste patron occupé : réessayez.' }, gone: false },
  ])('answers $what plainly', async ({ answer, patch, gone }) => {
    quick_member_left();
    reconnexion = answer;
    const issue = await submit_way_back(read_way_back()!, device());
    expect(issue.connecte).toBeUndefined();
    expect(issue.patch).toEqual(gone ? { ...patch, info: '' } : patch);
    // A refused secret is gone: the next opening offers the code field alone.
    expect(read_way_back() === null).toBe(gone);
    expect(read_reconnect_credentials() === null).toBe(gone);
  });

  it('takes an account with a PIN to its direct login, its identifier filled, without calling the owner', async () => {
    remember_signed_out({ identifiant: 'moussa', nom_complet: 'Moussa Diallo' });
    const retour = read_way_back();
    // This device never learnt whether the account has a password: it asks for both.
    expect(retour).toEqual({ identifiant: 'moussa', nom: 'Moussa Diallo', reconnexion: false, motDePasse: true });
    const issue = await submit_way_back(retour!, device());
    expect(issue.patch).toMatchObject({ etape: 'connexion', identifiant: 'moussa', nomMembre: 'Moussa Diallo', codeInvite: '', sel: '', aMotDePasse: true });
    expect(sent).toHaveLength(0);
  });

  it.each([
    { what: 'a PIN and a password', salt: { a_mot_de_passe: true, premier_acces: false }, mdp: 'secret-moussa', texte: ", revenez dans l'équipe avec votre code PIN et mot de passe." },
    { what: 'a PIN only', salt: { a_mot_de_passe: false, premier_acces: false }, mdp: '', texte: ", revenez dans l'équipe avec votre code PIN." },
    { what: 'a first access done here (it then has a password)', salt: { a_mot_de_passe: false, premier_acces: true }, mdp: 'secret-moussa', texte: ", revenez dans l'équipe avec votre code PIN et mot de passe." },
  ])('after a login with $what, the way back says what it asks and the form asks for it at once', async ({ salt, mdp, texte }) => {
    const login = { ok: true, token: 't'.repeat(64), compte: { identifiant: 'moussa' } };
    const premier = salt.premier_acces ? { nouveauMdp: 'nouveau-secret', nouveauMdpConfirm: 'nouveau-secret', nouveauPin: '135790', nouveauPinConfirm: '135790' } : {};
    const client = { ...fake_client({ salt: { ok: true, sel_hex: 'ab'.repeat(16), ...salt }, login }), remember_login_access };
    const ouvert = await submit_login({ ...initial_join_state(), etape: 'connexion', identifiant: 'Moussa', pin: '246810', motDePasse: 'secret-moussa', ...premier }, client);
    expect(ouvert.connecte).toBeDefined();
    remember_signed_out({ identifiant: 'moussa', nom_complet: 'Moussa Diallo' });

    const retour = read_way_back()!;
    expect(way_back_text(retour)).toBe(texte);
    const etat = { ...initial_join_state(), ...(await submit_way_back(retour, device())).patch };
    expect(etat.aMotDePasse).toBe(mdp !== '');
    const again = { ...fake_client({ salt: { ok: true, sel_hex: 'ab'.repeat(16), a_mot_de_passe: mdp !== '', premier_acces: false }, login }), remember_login_access };
    const issue = await submit_login({ ...etat, pin: '135790', motDePasse: mdp }, again);
    expect(issue.patch.erreur).toBe('');
    expect(issue.connecte).toBeDefined();
    expect(again.calls.login).toHaveLength(1);
  });

  it('keeps nothing once a session opens again', () => {
    quick_member_left();
    forget_signed_out();
    expect([signed_out(), read_way_back()]).toEqual([false, null]);
    // The spent code stays spent.
    expect(opening_join_state(device(), USED).code).toBe('');
  });
});
