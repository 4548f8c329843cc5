import { afterEach, describe, expect, it } from 'vitest';
import { install_desktop_invoker, remove_native_layers } from '../bridge/testing';
import type { Account } from '../storage/accounts';
import { test_database } from '../storage/testing';
import { ConflictList } from './conflicts';
import { build_invitation, INVITATION_LIST_LIMIT, INVITATIONS_META_KEY, type Invitation } from './invitations';
import { store_member_account } from './members';
import { TEAM_MESSAGES } from './team_admin';
import { disconnect_device_session, import_package_file, store_member_access, store_new_invitation } from './use_team_admin';

afterEach(() => remove_native_layers());

const membre = (id: string, identifiant: string): Account => ({
  id,
  identifiant,
  nom_affiche: identifiant,
  nom_complet: 'Aline Mabika',
  role: 'operateur',
  sel_hex: '00',
  pin_hash_hex: '00',
  actif: true,
  cree_le: '2026-11-20T08:00:00.000Z',
});

/** A picked file the browser can no longer read, like one on a USB stick pulled out after the pick. */
const unreadable = { text: () => Promise.reject(new Error('NotReadableError')) } as unknown as Blob;

describe('importing a sync package from the team screen', () => {
  it.each([
    ['a file that cannot be read', unreadable],
    ['a file that is not JSON', new Blob(['ceci n’est pas un paquet'])],
    ['an empty file', new Blob([])],
    ['a binary file', new Blob([new Uint8Array([0, 159, 146, 150, 255, 0])])],
  ])('reports %s on the message line and writes nothing', async (_cas, fichier) => {
    const db = test_database();
    const issue = await import_package_file(db, fichier, 'Directrice', new ConflictList());
    expect(issue).toEqual({ message: TEAM_MESSAGES.paquetInvalide, changed: false });
    expect(await db.journal.count()).toBe(0);
  });
});

describe('disconnecting a device', () => {
  it('journals and reports once the server has ended the session', async () => {
    const appels = install_desktop_invoker(() => null);
    const db = test_database();
    const issue = await disconnect_device_session(db, 'a'.repeat(64), 'aline (Téléphone Android)', 'Directrice');
    expect(issue).toEqual({ message: 'Appareil « aline (Téléphone Android) » déconnecté et révoqué immédiatement.', deconnecte: true });
    expect(appels).toEqual([{ cmd: 'revoquer_session_wifi', args: { token: 'a'.repeat(64) } }]);
    const journal = await db.journal.toArray();
    expect(journal.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([['Directrice', 'REVOCATION_APPAREIL_WIFI', 'aline (Téléphone Android)', 'aaaaaaaaaa']]);
  });

  it.each([
    ['with the system’s text', "Écriture de l'état d'équipe impossible : disque plein", " : Écriture de l'état d'équipe impossible : disque plein"],
    ['without one', '', '.'],
  ])('reports a refusal %s on the message line, journals nothing and keeps the session shown', async (_cas, refus, fin) => {
    install_desktop_invoker(() => Promise.reject(refus));
    const db = test_database();
    const issue = await disconnect_device_session(db, 'b'.repeat(64), 'aline (Téléphone Android)', 'Directrice');
    expect(issue).toEqual({ message: `Impossible de déconnecter l'appareil « aline (Téléphone Android) »${fin}`, deconnecte: false });
    expect(await db.journal.count()).toBe(0);
  });
});

describe('withdrawing a member', () => {
  const jetons = ['a'.repeat(64), 'b'.repeat(64)];

  it('tells the server before ending its sessions, so a refused phone finds no way back with its secret', async () => {
    const appels = install_desktop_invoker(() => null);
    const db = test_database();
    await db.comptes.put({ ...membre('1', 'aline'), reconnect_secret: 'c'.repeat(32) });
    // What the push carries: the account as stored when it is sent.
    const pousse = async () => appels.push({ cmd: 'push', args: { compte: await db.comptes.get('1') } });
    const maj = await store_member_access(db, (await db.comptes.get('1'))!, jetons, pousse);
    expect(maj).toMatchObject({ actif: false, reconnect_secret: '' });
    expect(appels.map((a) => a.cmd)).toEqual(['push', 'revoquer_session_wifi', 'revoquer_session_wifi']);
    expect(appels[0].args?.compte).toMatchObject({ actif: false, reconnect_secret: '' });
    expect(appels.slice(1).map((a) => a.args?.token)).toEqual(jetons);
  });

  it.each([
    ['sharing is off', null],
    ['the push fails', () => Promise.reject(new Error('hors ligne'))],
  ])('still ends its sessions when %s', async (_cas, pousse) => {
    const appels = install_desktop_invoker(() => null);
    const db = test_database();
    await db.comptes.put({ ...membre('1', 'aline'), reconnect_secret: 'c'.repeat(32) });
    await store_member_access(db, (await db.comptes.get('1'))!, jetons, pousse);
    expect(appels.map((a) => a.args?.token)).toEqual(jetons);
    expect(await db.comptes.get('1')).toMatchObject({ actif: false, reconnect_secret: '' });
  });

  it('gives access back with a new secret, pushed, ending no session', async () => {
    const appels = install_desktop_invoker(() => null);
    const db = test_database();
    await db.comptes.put({ ...membre('1', 'aline'), actif: false, reconnect_secret: '' });
    const rendu = await store_member_access(db, (await db.comptes.get('1'))!, jetons, async () => appels.push({ cmd: 'push', args: undefined }));
    expect(rendu).toMatchObject({ actif: true, reconnect_secret: expect.stringMatching(/^[0-9a-f]{64}$/) });
    expect(appels.map((a) => a.cmd)).toEqual(['push']);
  });
});

describe('storing a new member', () => {
  it('keeps one account when two invitations for the same identifier are written at once', async () => {
    const db = test_database();
    const ecrits = await Promise.all([store_member_account(db, membre('1', 'aline_mabika')), store_member_account(db, membre('2', 'Aline_Mabika'))]);
    expect(ecrits.sort()).toEqual([false, true]);
    expect((await db.comptes.toArray()).map((c) => c.identifiant.toLowerCase())).toEqual(['aline_mabika']);
  });
});

describe('storing a new invitation', () => {
  const invitation = (nom: string) => build_invitation(`id-${nom}`, nom.toLowerCase(), nom, '', 'http://127.0.0.1:47820');
  const stored = async (db: ReturnType<typeof test_database>) => ((await db.meta.get(INVITATIONS_META_KEY))?.valeur as Invitation[]).map((i) => i.nom_complet);

  it('keeps an invitation another tab stored since this one read the list', async () => {
    const db = test_database();
    const affichees = await store_new_invitation(db, [], invitation('Aline'));
    // Another tab, whose list is as old, invites Marie; this one, still showing only Aline, invites Paul.
    await store_new_invitation(db, affichees, invitation('Marie'));
    const liste = await store_new_invitation(db, affichees, invitation('Paul'));
    expect(liste.map((i) => i.nom_complet)).toEqual(['Paul', 'Marie', 'Aline']);
    expect(await stored(db)).toEqual(['Paul', 'Marie', 'Aline']);
  });

  it('starts from the shown list while none is stored, and keeps the newest ones', async () => {
    const db = test_database();
    const affichees = Array.from({ length: INVITATION_LIST_LIMIT }, (_, i) => invitation(`M${i}`));
    const liste = await store_new_invitation(db, affichees, invitation('Paul'));
    expect(liste).toHaveLength(INVITATION_LIST_LIMIT);
    expect(liste[0].nom_complet).toBe('Paul');
    expect(liste.at(-1)!.nom_complet).toBe(`M${INVITATION_LIST_LIMIT - 2}`);
    expect(await stored(db)).toEqual(liste.map((i) => i.nom_complet));
  });
});
