import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../storage/accounts';
import { ConflictList } from './conflicts';
import { CollaboratorSync } from './sync_collaborator';
import { phone_in_session, type FakeOwnerServer } from './testing';
import { read_withdrawals } from './withdrawals_outbox';

const TABLE = 'enfants_pensionnaires_orphelinat';
const COMPTE = { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'gestionnaire' } as Account;
const row = (op: string, quantite: number, v: number, par = 'awa') => ({ id: 'e1', quantite, op_uuid: op, version_enregistrement: v, modifie_par: par });

describe('taking another version withdraws hers where the owner holds it', () => {
  let server: FakeOwnerServer;
  let sync: CollaboratorSync;
  beforeEach(async () => {
    ({ server, sync } = phone_in_session(COMPTE));
    // Her earlier version waits on the owner, who changed the record since (v4); her next save meets it.
    server.pulled.push({ type: 'upsert', op_uuid: 'awa-0', record: row('awa-0', 9, 3) });
    server.attente = [{ table: TABLE, id: 'e1', op_uuid: 'awa-0', auteur: 'awa', record: row('awa-0', 9, 3) }];
    server.rows.set('e1', row('patron-4', 4, 4, 'directrice'));
    await sync.collaborator_pull();
    const base = sync.state.tables[TABLE].find((r) => r.id === 'e1')!;
    const r = await sync.push_collaborator_mutation({
      type: 'upsert',
      table: TABLE,
      record: { ...base, quantite: 12, op_uuid: 'awa-1' },
      base_version: 3,
      base_op: 'awa-0',
    });
    expect(r.conflit).toBe(true);
    server.pulled.length = 0;
  });
  afterEach(() => vi.unstubAllGlobals());

  const withdrawals_sent = () => server.pulled.filter((p) => p.type === 'retrait');

  it('names her version the server holds, not the refused one, and the server no longer names it as waiting', async () => {
    await sync.resolve_wifi_conflict(sync.conflits.items[0], 'distant');
    expect(withdrawals_sent()).toMatchObject([{ table: TABLE, id: 'e1', retire_ops: ['awa-0'] }]);
    expect(server.attente).toEqual([]);
    expect(read_withdrawals()).toEqual([]);
  });

  it('without the owner’s host it waits on her phone, through a reload, and goes once it is back', async () => {
    server.down = true;
    await sync.resolve_wifi_conflict(sync.conflits.items[0], 'distant');
    expect(read_withdrawals()).toMatchObject([{ table: TABLE, id: 'e1', retire_ops: ['awa-0'], compte: 'awa' }]);
    await sync.tick();
    expect(read_withdrawals()).toHaveLength(1);

    server.down = false;
    const apres = new CollaboratorSync(new ConflictList());
    apres.open_session({ ok: true, compte: COMPTE, tables: {} }, server.token);
    await apres.tick();
    expect(withdrawals_sent()).toMatchObject([{ retire_ops: ['awa-0'] }]);
    expect(read_withdrawals()).toEqual([]);
    expect(server.attente).toEqual([]);
  });

  it('another account’s session does not send hers', async () => {
    server.down = true;
    await sync.resolve_wifi_conflict(sync.conflits.items[0], 'distant');
    server.down = false;
    const autre = new CollaboratorSync(new ConflictList());
    autre.open_session({ ok: true, compte: { ...COMPTE, id: 'c2', identifiant: 'bintou' }, tables: {} }, server.token);
    await autre.tick();
    expect(withdrawals_sent()).toEqual([]);
    expect(read_withdrawals()).toHaveLength(1);
  });

  it('a server that knows no withdrawal refuses it once: it is not sent again and her version stays offered there', async () => {
    let refusals = 0;
    server.override = (req) => {
      if (!req.url.endsWith('/mutate') || (req.body as { type?: string }).type !== 'retrait') return undefined;
      refusals += 1;
      return { status: 400, body: { ok: false, erreur: 'Type de mutation inconnu.' } };
    };
    await sync.resolve_wifi_conflict(sync.conflits.items[0], 'distant');
    await sync.tick();
    expect(refusals).toBe(1);
    expect(read_withdrawals()).toEqual([]);
    expect(server.attente).toHaveLength(1);
  });
});
