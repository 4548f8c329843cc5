// A flood of stale edits against the owner's device: an operator sends large edits of records the
// owner deleted (each becomes a conflict for the owner to arbitrate), then an honest member sends
// a new record. Measures how long the owner takes to store the conflicts, how long the honest
// record waits, and how long the owner's page stops answering meanwhile. Shared by the browser
// test and the benchmark.
import { openPage } from './harness.mjs';
import { injectTeam, joinedTokens, serverPost } from './team_bundle.mjs';

const TABLE = 'economat_vivres_dons_nature';

/**
 * @param {import('playwright-core').Browser} browser
 * @param {{ url: string }} host a fresh test host
 * @param {{ stale?: number, size?: number, limitMs?: number }} [options]
 */
export async function conflictFlood(browser, host, { stale = 200, size = 60_000, limitMs = 60_000 } = {}) {
  const { context, page: owner } = await openPage(browser, host.url);
  try {
    await injectTeam(owner);
    const setup = await owner.evaluate(
      async ([table, n]) => {
        const t = window.__FOYORA_TEAM__;
        window.owner = new t.OwnerDevice();
        const db = window.owner.db;
        const now = new Date().toISOString();
        const rows = Array.from({ length: n }, (_, i) => ({
          id: `flot-${i}`,
          op_uuid: `op-flot-${i}`,
          version_enregistrement: 1,
          cree_le: now,
          modifie_le: now,
          est_exemple: false,
          est_formation: false,
          num_bon_economat: `ECO-F${i}`,
          designation_denree: 'Riz',
        }));
        await db.table(table).bulkPut(rows);
        const status = await window.owner.start_sharing();
        const codes = [];
        for (const [identifiant, nom] of [
          ['operateur_flot', 'Opérateur du flot'],
          ['membre_honnete', 'Membre honnête'],
        ]) {
          const m = await window.owner.add_member(identifiant, nom, { role: 'operateur' });
          codes.push((await window.owner.invite(m, status.url_base)).code);
        }
        return { port: status.port, codes };
      },
      [TABLE, stale],
    );
    const base = `http://127.0.0.1:${setup.port}`;
    const post = serverPost(base);
    const tokens = await joinedTokens(owner, base, setup.codes, 'flot');

    // The owner deletes the records the members hold; its loop runs, and a probe notes how late
    // the page answers a 50 ms timer.
    await owner.evaluate(
      async ([table, n]) => {
        const t = window.__FOYORA_TEAM__;
        await t.delete_records(window.owner.db, table, Array.from({ length: n }, (_, i) => `flot-${i}`), 'patron');
        if (!(await window.owner.run())) throw new Error('owner run failed');
        const sync = window.owner.sync;
        const run = sync.owner_pull_and_push.bind(sync);
        // Each run that pulled, numbered by its start, with whether the honest record was there at its end.
        window.flood = { runs: [], lag: 0, begun: 0, active: 0, pulled: [], conflictWrites: 0 };
        sync.owner_pull_and_push = async () => {
          const start = performance.now();
          const numero = ++window.flood.begun;
          window.flood.active += 1;
          try {
            const ran = await run();
            if (ran) window.flood.pulled.push({ numero, honest: (await window.owner.db.table(table).get('honnete-1')) !== undefined });
            return ran;
          } finally {
            window.flood.runs.push(performance.now() - start);
            window.flood.active -= 1;
          }
        };
        // Every write of a conflict row: each conflict is written once, not again for each one found after it.
        for (const method of ['put', 'add']) {
          const write = IDBObjectStore.prototype[method];
          IDBObjectStore.prototype[method] = function (...args) {
            if (this.name === 'conflits_proprietaire') window.flood.conflictWrites += 1;
            return write.apply(this, args);
          };
        }
        let last = performance.now();
        setInterval(() => {
          const now = performance.now();
          window.flood.lag = Math.max(window.flood.lag, now - last - 50);
          last = now;
        }, 50);
        window.owner.loop(2000);
      },
      [TABLE, stale],
    );

    const started = Date.now();
    const texte = 'x'.repeat(size);
    for (let i = 0; i < stale; i++) {
      const r = await post(
        '/api/wifi/mutate',
        { op_uuid: `op-perime-${i}`, type: 'upsert', table: TABLE, record: { id: `flot-${i}`, num_bon_economat: `ECO-F${i}`, designation_denree: 'Riz', observations: texte }, base_version: 1, cree_le: '' },
        tokens[0],
      );
      if (!r.ok) throw new Error(`stale edit refused: ${JSON.stringify(r).slice(0, 300)}`);
    }
    const sent = Date.now();
    const h = await post('/api/wifi/mutate', { op_uuid: 'op-honnete', type: 'upsert', table: TABLE, record: { id: 'honnete-1', num_bon_economat: 'ECO-H1', designation_denree: 'Savon' }, cree_le: '' }, tokens[1]);
    if (!h.ok) throw new Error(`honest record refused: ${JSON.stringify(h)}`);
    const accepted = Date.now();
    const begunBeforeHonest = await owner.evaluate(() => window.flood.begun);

    let honestMs = null;
    let conflictsMs = null;
    while (Date.now() - accepted < limitMs && (honestMs === null || conflictsMs === null)) {
      const seen = await owner.evaluate(async (table) => ({ honest: (await window.owner.db.table(table).get('honnete-1')) !== undefined, conflicts: window.owner.conflits.items.length }), TABLE);
      if (honestMs === null && seen.honest) honestMs = Date.now() - accepted;
      if (conflictsMs === null && seen.conflicts >= stale) conflictsMs = Date.now() - started;
      await new Promise((r) => setTimeout(r, 100));
    }
    const page = await owner.evaluate(async (limit) => {
      window.owner.stop();
      // The run under way ends before its time is counted.
      const end = performance.now() + limit;
      while ((window.owner.sync.enCours || window.flood.active > 0) && performance.now() < end) await new Promise((r) => setTimeout(r, 50));
      const { runs, lag, pulled, conflictWrites } = window.flood;
      return { runs, lag, pulled, conflictWrites, conflicts: window.owner.conflits.items.length };
    }, limitMs);
    // Pulls come in slices: a run begun before the acceptance may already bring the record in a
    // later slice, and then no later run is needed at all.
    const broughtEarlier = page.pulled.some((r) => r.numero <= begunBeforeHonest && r.honest);
    const firstRunAfter = page.pulled.find((r) => r.numero > begunBeforeHonest);
    return {
      /** Sending the stale edits to the server. */
      sendMs: sent - started,
      /** From the first stale edit sent to every conflict in the owner's open list; null past the limit. */
      conflictsMs,
      /** From the honest record's acceptance to its arrival in the owner's database; null past the limit. */
      honestMs,
      /** Time spent in the owner's runs, and the longest one. */
      runsMs: page.runs.reduce((a, b) => a + b, 0),
      longestRunMs: Math.max(0, ...page.runs),
      /** The longest the page stopped answering a 50 ms timer. */
      lagMs: page.lag,
      conflicts: page.conflicts,
      /** Whether the honest record was on the owner at the end of the first run that began after its acceptance (or of one begun before); null without one. */
      honestByFirstRun: broughtEarlier || (firstRunAfter ? firstRunAfter.honest : null),
      /** How many times a conflict row was written. */
      conflictWrites: page.conflictWrites,
    };
  } finally {
    await context.close();
  }
}
