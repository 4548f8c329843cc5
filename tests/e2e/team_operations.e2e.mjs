// Operation identifiers and members' deletions between the real team server and the owner's real
// synchronisation: members speak HTTP from node, the owner's device runs in a page of the test
// host. After every step, what the owner's database holds is what members are served.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTesthost, openPage, assert, assertEqual } from './harness.mjs';
import { joinedTokens, ownerSharing, restartOwnerHost } from './team_bundle.mjs';
import { SaveLedger } from './team_ledger.mjs';
import { TEAM_STORY_LIMIT_MS } from './team_screens.e2e.mjs';

const TABLE = 'economat_vivres_dons_nature';
const REUSED = "Modification refusée : son identifiant d'opération désigne déjà une autre modification. Enregistrez-la de nouveau.";

/** A member's call to the owner's server: its status and its JSON answer. */
const call = (base) => async (method, path, token, body) => {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  return { status: r.status, body: await r.json() };
};

const edit = (op_uuid, id, designation, base_version) => ({
  op_uuid,
  type: 'upsert',
  table: TABLE,
  record: { id, num_bon_economat: `ECO-${id}`, designation_denree: designation },
  ...(base_version === undefined ? {} : { base_version }),
});

/** Members of the owner's team, joined: their tokens, in the order of `members` ([identifiant, nom, role]). */
async function joinMembers(owner, base, members) {
  const codes = await owner.evaluate(
    async ([base, members]) => {
      const codes = [];
      for (const [identifiant, nom, role] of members) {
        const m = await window.owner.add_member(identifiant, nom, { role });
        codes.push((await window.owner.invite(m, base)).code);
      }
      return codes;
    },
    [base, members],
  );
  return joinedTokens(owner, base, codes, 'Téléphone');
}

/** Records as the owner's database holds them, by id: [designation, version, operation]. */
const ownerRows = (owner, ids) =>
  owner.evaluate(
    async ([table, ids]) => {
      const rows = {};
      for (const id of ids) {
        const r = await window.owner.db.table(table).get(id);
        rows[id] = r ? [r.designation_denree, r.version_enregistrement, r.op_uuid] : null;
      }
      return rows;
    },
    [TABLE, ids],
  );

/** The same records as a member is served them, with the deletion markers' ids. */
async function servedRows(base, token, ids) {
  const { body } = await call(base)('GET', '/api/wifi/snapshot', token);
  const rows = {};
  for (const id of ids) {
    const r = (body.tables?.[TABLE] ?? []).find((x) => x.id === id);
    rows[id] = r ? [r.designation_denree, r.version_enregistrement, r.op_uuid] : null;
  }
  return { rows, marked: (body.tombstones ?? []).filter((t) => t.table === TABLE).map((t) => t.id) };
}

/** Two runs of the owner's synchronisation (take in, then push), then both sides compared. */
async function agree(owner, base, token, ids, what) {
  await owner.evaluate(async () => {
    await window.owner.run();
    await window.owner.run();
  });
  const held = await ownerRows(owner, ids);
  const { rows } = await servedRows(base, token, ids);
  assertEqual(rows, held, `${what}: members are served what the owner holds`);
  return held;
}

/**
 * The owner's page on a test host (on the folder `home` when given), sharing on, with two members
 * joined (Awa, gestionnaire; Moussa, opérateur) and a record of the owner's own, `id`, saved under
 * its own operation. `run` gets the page, the server's address, the two tokens and `restart`,
 * which kills the host (kill -9) and starts it again on the same folder and port.
 */
async function withTeam(browser, { home, id }, run) {
  let host = await startTesthost(home ? { home } : {});
  let context;
  try {
    const opened = await openPage(browser, host.url);
    context = opened.context;
    const owner = opened.page;
    const base = await ownerSharing(owner);
    const [awa, moussa] = await joinMembers(owner, base, [
      ['awa', 'Awa Diallo', 'gestionnaire'],
      ['moussa', 'Moussa Kaba', 'operateur'],
    ]);
    await owner.evaluate(
      async ([table, id]) => {
        await window.__FOYORA_TEAM__.upsert_record(window.owner.db, table, { id, op_uuid: 'op-patron', num_bon_economat: `ECO-${id}`, designation_denree: 'Riz' }, 'patron');
      },
      [TABLE, id],
    );
    const restart = async () => {
      const again = await restartOwnerHost(host, home, owner);
      host = again.host;
      return again.base;
    };
    await run({ owner, base, awa, moussa, restart });
  } finally {
    await context?.close();
    await host.stop();
  }
}

export const tests = [
  {
    name: 'an operation identifier already known names one change: the owner and the members end with the same records',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await withTeam(browser, { id: 'p1' }, async ({ owner, base, awa, moussa }) => {
        const mutate = (token, body) => call(base)('POST', '/api/wifi/mutate', token, body);
        const awaFirst = edit('op-awa', 'a1', 'Mil');
        assertEqual((await mutate(awa, awaFirst)).status, 200, "Awa's record accepted");
        const ids = ['p1', 'a1'];
        const start = await agree(owner, base, moussa, ids, 'at the start');
        assertEqual(start, { p1: ['Riz', 1, 'op-patron'], a1: ['Mil', 1, 'op-awa'] }, 'both records on the owner');

        const cases = [
          ["the stored record's own identifier, other content", moussa, edit('op-patron', 'p1', 'Riz de Moussa', 1), 400],
          ["another member's identifier", moussa, edit('op-awa', 'p1', 'Riz de Moussa', 1), 400],
          ['an earlier identifier of the same member', awa, edit('op-awa', 'a1', 'Mil de Awa', 1), 400],
          ["the stored record's own identifier, nothing new", moussa, edit('op-patron', 'p1', 'Riz', 1), 200],
          ['the same change sent again', awa, awaFirst, 200],
        ];
        for (const [what, token, body, status] of cases) {
          const answer = await mutate(token, body);
          assertEqual(answer.status, status, `${what}: status`);
          if (status === 400) assertEqual(answer.body.erreur, REUSED, `${what}: message`);
          else assert(answer.body.ok === true && answer.body.idempotent === true, `${what}: done already ${JSON.stringify(answer.body)}`);
          assertEqual(await agree(owner, base, moussa, ids, what), start, `${what}: nothing changed on either side`);
        }
        const journal = await owner.evaluate(
          async (table) => (await window.owner.db.journal.toArray()).filter((e) => e.cible === `${table}:a1`).map((e) => [e.utilisateur, e.action]),
          TABLE,
        );
        assertEqual(journal, [['awa', 'CREATION']], "Awa's change taken in once");

        // A new change under a new identifier still goes through, on both sides.
        assertEqual((await mutate(moussa, edit('op-moussa', 'p1', 'Riz de Moussa', 1))).status, 200, 'a new change');
        assertEqual((await agree(owner, base, moussa, ids, 'a new change')).p1.slice(0, 2), ['Riz de Moussa', 2], 'taken in by the owner');
      });
    },
  },
  {
    name: "a member's deletion the owner stored, its host killed before applying it: after the restart a stale edit is no plain success and nobody is served the record",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-suppression-'));
      try {
        await withTeam(browser, { home, id: 'r1' }, async ({ owner, base: first, awa, moussa, restart }) => {
          let base = first;
          const ledger = new SaveLedger();
          await agree(owner, base, moussa, ['r1'], 'the record shared');

          // Awa deletes it; the owner's run takes the deletion in and says so, then its host dies
          // before the page applies it.
          const deleted = await call(base)('POST', '/api/wifi/mutate', awa, { op_uuid: 'op-suppr', type: 'delete', table: TABLE, id: 'r1' });
          assertEqual(deleted.status, 200, 'deletion accepted');
          ledger.told({ auteur: 'awa', table: TABLE, id: 'r1', type: 'delete', quoi: "Awa's deletion" });
          const taken = await owner.evaluate(async (table) => {
            window.owner.failNextPull = true;
            await window.owner.run();
            return {
              waiting: await window.owner.db.reception_equipe.count(),
              still: Boolean(await window.owner.db.table(table).get('r1')),
              server: (await window.__FOYORA_TEAM__.pull_team_mutations()).mutations.length,
            };
          }, TABLE);
          assertEqual(taken, { waiting: 1, still: true, server: 0 }, 'stored and confirmed, not applied');
          base = await restart();

          // The owner's snapshot at the start still holds the record. Moussa's stale edit:
          const stale = await call(base)('POST', '/api/wifi/mutate', moussa, edit('op-moussa', 'r1', 'Riz de Moussa', 1));
          assertEqual(stale.status, 200, 'answered');
          assertEqual([stale.body.decision_proprietaire, 'record' in stale.body], [true, false], 'left to the owner, not a plain success');
          ledger.told({ auteur: 'moussa', table: TABLE, id: 'r1', valeurs: { designation_denree: 'Riz de Moussa' }, quoi: "Moussa's edit handed to the owner" });
          let served = await servedRows(base, moussa, ['r1']);
          assertEqual(served, { rows: { r1: null }, marked: ['r1'] }, 'nobody is served the record, the marker stays');

          // The owner's page applies the deletion and meets the edit as its decision to make.
          const held = await agree(owner, base, moussa, ['r1'], 'after the owner applied it');
          assertEqual(held, { r1: null }, 'deleted on the owner');
          const conflict = await owner.evaluate(async (table) => Boolean(await window.owner.db.conflits_proprietaire.get([table, 'r1'])), TABLE);
          assert(conflict, "Moussa's edit waits for the owner's decision");
          served = await servedRows(base, moussa, ['r1']);
          assertEqual(served.marked, ['r1'], "the owner's marker");
          // Every change told done across the kill is on the owner or offered by its member's name.
          await ledger.check(owner);
        });
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  },
];
