// A phone's version the owner's server holds back because the owner has not answered her earlier
// versions of the record: kept aside under the record's name with the server's words, through a
// reload, never sent again by itself, and « Renvoyer » once the owner has answered stores it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ModuleMutation } from '../modules/record_form';
import type { Account } from '../storage/accounts';
import { ConflictList } from './conflicts';
import { read_kept_aside } from './kept_aside';
import { read_offline_queue } from './offline_queue';
import { CollaboratorSync, kept_aside_line, versions_waiting_message } from './sync_collaborator';
import { phone_in_session, refuse_local_writes_of, type FakeOwnerServer } from './testing';

const TABLE = 'enfants_pensionnaires_orphelinat';
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as Account;
const WORDS =
  "Le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et reste sur votre appareil.";
const LABEL = 'Fiche Enfant accueilli — D-2026-11';
const TOLD = `« ${LABEL} » : le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et reste sur votre appareil. Renvoyez-la une fois qu'il aura choisi, ou abandonnez-la.`;
const OP = 'op-onzieme';

const eleventh = (): ModuleMutation => ({
  type: 'upsert',
  table: TABLE,
  record: { id: 'e1', nom_enfant: 'Awa (11)', num_dossier: 'D-2026-11', op_uuid: OP, version_enregistrement: 1 },
  base_version: null,
});

let server: FakeOwnerServer;
let sync: CollaboratorSync;
let sends: string[];
/** The owner has not answered her earlier versions: the server holds the next one back. */
let undecided: boolean;

beforeEach(() => {
  ({ server, sync } = phone_in_session(COMPTE));
  sends = [];
  undecided = true;
  server.override = (req) => {
    if (!req.url.endsWith('/mutate')) return undefined;
    sends.push(String(req.body?.op_uuid));
    return undecided ? { status: 400, body: { erreur: WORDS, ok: false, versions_en_attente: true } } : undefined;
  };
});
afterEach(() => vi.unstubAllGlobals());

describe('a version held back until the owner answers', () => {
  it('saved offline: kept aside by name with the words through a reload, never sent by itself; « Renvoyer » after the owner answers stores it', async () => {
    server.down = true;
    expect(await sync.push_collaborator_mutation(eleventh())).toMatchObject({ ok: true, horsLigne: true });
    server.down = false;
    await sync.tick();
    expect(sends).toEqual([OP]);
    expect(read_offline_queue()).toEqual([]);
    expect(sync.state.misesDeCote).toMatchObject([{ table: 'enfants_pensionnaires_orphelinat', type: 'upsert', op_uuid: OP, libelle: LABEL, refus: WORDS, attente: true }]);
    expect(kept_aside_line(sync.state.misesDeCote[0])).toEqual({ texte: TOLD, renvoyable: true });
    for (let i = 0; i < 3; i++) await sync.tick();
    expect(sends).toEqual([OP]);

    // A reload: a new page on the same storage.
    const again = new CollaboratorSync(new ConflictList());
    again.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    expect(again.state.misesDeCote).toMatchObject([{ type: 'upsert', op_uuid: OP, libelle: LABEL, refus: WORDS, attente: true }]);

    // Sent again before the owner answered: held back again, still kept.
    await again.resend_kept_aside(OP);
    expect(sends).toEqual([OP, OP]);
    expect(read_kept_aside()).toMatchObject([{ change: { op_uuid: OP, record: { nom_enfant: 'Awa (11)' } }, refus: WORDS, attente: true }]);
    expect(read_offline_queue()).toEqual([]);

    undecided = false;
    await again.resend_kept_aside(OP);
    expect(server.order).toEqual([OP]);
    expect(server.rows.get('e1')).toMatchObject({ nom_enfant: 'Awa (11)' });
    expect(read_kept_aside()).toEqual([]);
    expect(again.state.misesDeCote).toEqual([]);
  });

  it('saved with its form waiting: the form is told by name that it stays on the device, and it waits aside too', async () => {
    expect(await sync.push_collaborator_mutation(eleventh())).toEqual({ ok: false, message: versions_waiting_message(LABEL, WORDS) });
    expect(versions_waiting_message(LABEL, WORDS)).toBe(TOLD);
    expect(read_offline_queue()).toEqual([]);
    expect(read_kept_aside()).toMatchObject([{ libelle: LABEL, refus: WORDS, attente: true, change: { op_uuid: OP } }]);
  });

  it('where the device cannot keep it aside, it stays queued', async () => {
    server.down = true;
    await sync.push_collaborator_mutation(eleventh());
    server.down = false;
    refuse_local_writes_of('talvek-wifi-mises-de-cote');
    await sync.tick();
    expect(read_offline_queue().map((m) => m.op_uuid)).toEqual([OP]);
    expect(sync.state.misesDeCote).toEqual([]);
  });
});
