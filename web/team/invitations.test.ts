import { describe, expect, it } from 'vitest';
import {
  add_invitation,
  build_invitation,
  check_invitation,
  invitation_code_from,
  new_invitation_code,
  whatsapp_invitation_text,
  with_expiry_ms,
  type Invitation,
} from './invitations';

const T0 = Date.parse('2026-12-14T09:00:00.000Z');

describe('invitation codes', () => {
  it.each([
    [0, '000000'],
    [1_000_000, '000000'],
    [2_000_000, '000000'],
    [42, '000042'],
    [4_294_967_295, '967295'],
  ])('the random value %i gives %s', (valeur, code) => {
    expect(invitation_code_from(valeur)).toBe(code);
  });

  it('draws six digits', () => {
    for (let i = 0; i < 50; i++) expect(new_invitation_code()).toMatch(/^\d{6}$/);
  });
});

describe('build_invitation', () => {
  it('makes the link from the base without its trailing slashes, with the express suffix', () => {
    const inv = build_invitation('c1', 'awa', 'Awa Diallo', '+242 06', 'http://192.168.1.10:47820//', true, T0);
    expect(inv.lien_local).toBe(`http://192.168.1.10:47820/rejoindre-equipe?invite=${inv.code}&express=1`);
    expect(inv).toMatchObject({
      collaborateur_id: 'c1',
      identifiant: 'awa',
      cree_le: '2026-12-14T09:00:00.000Z',
      expire_le: '2026-12-14T09:15:00.000Z',
      expire_le_ms: T0 + 900_000,
      express: true,
      statut: 'active',
    });
  });

  it('leaves the suffix out for a direct invitation', () => {
    const inv = build_invitation('c1', 'awa', 'Awa', '', 'http://h:1', false, T0);
    expect(inv.lien_local).toBe(`http://h:1/rejoindre-equipe?invite=${inv.code}`);
  });
});

describe('check_invitation', () => {
  const base = { code: '123456', expire_le: '2026-12-14T09:15:00.000Z', statut: 'active' };
  const apres = T0 + 900_001;
  it.each([
    ['cancelled and expired: the cancellation wins', { ...base, statut: 'annulee' }, '123456', apres, 'Cette invitation a été annulée.'],
    ['used', { ...base, statut: 'consommee' }, '123456', T0, 'Cette invitation a déjà été utilisée.'],
    ['expired', base, '123456', apres, 'Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.'],
    ['wrong code', base, '123457', T0, "Code d'invitation incorrect."],
    ['spaces around the code', base, ' 123456 ', T0, null],
    ['reserved is not refused', { ...base, statut: 'reservee' }, '123456', T0, null],
    ['"expiree" judged from the date', { ...base, statut: 'expiree' }, '123456', T0, null],
    ['at its expiry instant', base, '123456', T0 + 900_000, null],
  ])('%s', (_nom, inv, saisi, now, raison) => {
    expect(check_invitation(inv, saisi as string, now as number)).toEqual(raison === null ? { valide: true } : { valide: false, raison });
  });
});

describe('whatsapp_invitation_text', () => {
  it('has nine lines, the code, the local expiry time and the default network wording', () => {
    const inv = build_invitation('c1', 'awa', 'Awa Diallo', '', 'http://h:1', false, T0);
    const lignes = whatsapp_invitation_text('TALVEK Foyora', inv, '  ', 'Mme Mbemba').split('\n');
    const fin = new Date(inv.expire_le);
    const heure = `${String(fin.getHours()).padStart(2, '0')}:${String(fin.getMinutes()).padStart(2, '0')}`;
    expect(lignes).toHaveLength(9);
    expect(lignes[2]).toBe('Bonjour *Awa Diallo*,');
    expect(lignes[6]).toBe('*1.* Connectez votre appareil à *le même Wi-Fi ou le partage de connexion du patron*.');
    expect(lignes[7]).toBe(
      `*2.* Ouvrez *TALVEK Foyora*, touchez *Rejoindre mon équipe* et tapez le code à 6 chiffres : *${inv.code}* (valable 15 minutes jusqu'à ${heure}).`,
    );
    expect(lignes.join('\n')).not.toContain('rejoindre-equipe');
  });
});

describe('the stored list', () => {
  it('puts the new invitation first and keeps 30', () => {
    let liste: Invitation[] = [];
    for (let i = 0; i < 32; i++) liste = add_invitation(liste, { ...build_invitation(`c${i}`, 'x', 'X', '', 'http://h', false, T0) });
    expect(liste).toHaveLength(30);
    expect(liste[0].collaborateur_id).toBe('c31');
    expect(liste[29].collaborateur_id).toBe('c2');
  });

  it('fills a missing expire_le_ms from expire_le and keeps a present one', () => {
    expect(with_expiry_ms<Record<string, unknown>>({ code: '1', expire_le: '2026-12-14T09:15:00.000Z' }).expire_le_ms).toBe(T0 + 900_000);
    expect(with_expiry_ms({ code: '1', expire_le: '2026-12-14T09:15:00.000Z', expire_le_ms: 5 }).expire_le_ms).toBe(5);
  });
});
