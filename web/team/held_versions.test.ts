import { describe, expect, it } from 'vitest';
import { upsert_record } from '../storage/records';
import { default_structure_settings } from '../storage/settings';
import { test_database } from '../storage/testing';
import { ConflictList } from './conflicts';
import { OwnerSync } from './sync_owner';

const TABLE = 'enfants_pensionnaires_orphelinat';
const LARGE = 'x'.repeat(200_000);

/** A member's edit of e1 from its version 1, pulled while the owner holds e1 at version 2. */
const her_edit = (op: string, nom_enfant: string) => ({
  type: 'upsert',
  table: TABLE,
  op_uuid: op,
  utilisateur: 'awa',
  base_version: 1,
  record: { id: 'e1', nom_enfant, op_uuid: op, version_enregistrement: 2 },
});

type Answer = (text: string) => unknown;

/**
 * The owner's sync over e1 held at its own version 2, against `server`. Resolves to its runs, each
 * giving, for each push, the held versions' records it carried (op → start of nom_enfant, or null
 * when named alone).
 */
async function owner_holding(server: { answer: Answer; handed?: (mutations: unknown[]) => void }) {
  const db = test_database();
  await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Ama' }, 'patron');
  await upsert_record(db, TABLE, { id: 'e1', nom_enfant: 'Ama (patron)' }, 'patron');
  const pulls: { mutations: unknown[]; revision: number }[] = [];
  const pushes: string[] = [];
  const owner = new OwnerSync({
    db,
    conflits: new ConflictList(),
    status: () => ({ actif: true }),
    shown: () => ({ structure: default_structure_settings(), invitations: [] }),
    on_status: () => undefined,
    on_accounts: () => undefined,
    on_invitations: () => undefined,
    on_records_changed: () => undefined,
    has_native: () => true,
    pull: async () => {
      const pull = pulls.shift() ?? { mutations: [], revision: 1 };
      server.handed?.(pull.mutations);
      return pull;
    },
    confirm: async () => ({ ok: true }),
    push: async (t) => {
      pushes.push(t);
      return server.answer(t);
    },
  });
  const carried = () =>
    pushes.splice(0).map((t) => {
      const held = (JSON.parse(t) as { conflits_membres?: { op_uuid: string; record?: { nom_enfant: string } }[] }).conflits_membres ?? [];
      return Object.fromEntries(held.map((h) => [h.op_uuid, h.record ? h.record.nom_enfant.slice(0, 12) : null]));
    });
  const run = async (...mutations: unknown[]) => {
    pulls.push({ mutations, revision: 1 });
    expect(await owner.owner_pull_and_push()).toBe(true);
    return carried();
  };
  return { run, owner };
}

/**
 * A server that keeps the records of the changes it handed over and of those it was sent, and
 * names what a push names alone that it lacks.
 */
function keeping_server() {
  const held = new Set<string>();
  let revision = 1;
  const answer: Answer = (t) => {
    const manquants: string[] = [];
    for (const h of (JSON.parse(t) as { conflits_membres?: { op_uuid: string; record?: unknown }[] }).conflits_membres ?? []) {
      if (h.record) held.add(h.op_uuid);
      else if (!held.has(h.op_uuid)) manquants.push(h.op_uuid);
    }
    revision += 1;
    return { ok: true, revision, conflits_membres_manquants: manquants };
  };
  const handed = (mutations: unknown[]) => {
    for (const m of mutations) held.add((m as { op_uuid: string }).op_uuid);
  };
  return { answer, handed, restart: () => held.clear() };
}

describe("the owner's snapshot names held versions, and carries only what its server lacks", () => {
  it("names every version the server handed over by its operation alone, however large", async () => {
    const { run } = await owner_holding(keeping_server());
    expect(await run(her_edit('a1', `A1${LARGE}`))).toEqual([{ a1: null }]);
    expect(await run()).toEqual([{ a1: null }]);
    expect(await run(her_edit('a2', `A2${LARGE}`))).toEqual([{ a1: null, a2: null }]);
  });

  it('sends at once, whole, the versions a server started again says it lacks, and names them again afterwards', async () => {
    const server = keeping_server();
    const { run } = await owner_holding(server);
    await run(her_edit('a1', 'Ama (Awa)'));
    server.restart();
    // A new pull changes the text; the server lacks a1: the same run sends it whole.
    expect(await run(her_edit('a2', 'Ama (Awa 2)'))).toEqual([
      { a1: null, a2: null },
      { a1: 'Ama (Awa)', a2: null },
    ]);
    expect(await run()).toEqual([{ a1: null, a2: null }]);
  });

  it('carries every record, from the same run on, to a server that does not name what it lacks', async () => {
    const { run } = await owner_holding({ answer: () => ({ ok: true, revision: 2 }) });
    expect(await run(her_edit('a1', 'Ama (Awa)'))).toEqual([{ a1: null }, { a1: 'Ama (Awa)' }]);
    expect(await run(her_edit('a2', 'Ama (Awa 2)'))).toEqual([{ a1: 'Ama (Awa)', a2: 'Ama (Awa 2)' }]);
  });

  it('pushes once when the push fails, and names the versions again at the next run', async () => {
    let ok = false;
    const server = keeping_server();
    const { run } = await owner_holding({ answer: (t) => (ok ? server.answer(t) : undefined), handed: server.handed });
    expect(await run(her_edit('a1', 'Ama (Awa)'))).toEqual([{ a1: null }]);
    ok = true;
    expect(await run()).toEqual([{ a1: null }]);
  });

  it('carries every record in the snapshot built for a push outside the run', async () => {
    const { run, owner } = await owner_holding(keeping_server());
    expect(await run(her_edit('a1', 'Ama (Awa)'))).toEqual([{ a1: null }]);
    const texte = JSON.parse(await owner.snapshot()) as { conflits_membres: { record?: { nom_enfant: string } }[] };
    expect(texte.conflits_membres.map((h) => h.record?.nom_enfant)).toEqual(['Ama (Awa)']);
  });
});
