// Team synchronisation at 10,000 records over the five modules: the snapshot's size, the owner's
// run (pull, apply, snapshot, push) with nothing and with 50 changes to apply, and a collaborator's
// snapshot read and its display in the application (medians of 20).
// Run inside a private network namespace, after building (bash scripts/build.sh):
//   unshare --net bash -c 'ip link set lo up; node bench/team_sync.bench.mjs'
import { startTesthost, launchBrowser, openPage } from '../tests/e2e/harness.mjs';
import { injectTeam, joinedTokens, serverPost } from '../tests/e2e/team_bundle.mjs';

const RECORDS = Number(process.argv[2] ?? 10000);
const RUNS = 20;
// A member sends at most 300 changes a minute: the 1,000 changes of the busy runs come from four.
const MEMBERS = 4;
const TABLES = [
  'enfants_pensionnaires_orphelinat',
  'scolarite_apprentissage_orphelinat',
  'economat_vivres_dons_nature',
  'personnel_gardes_benevoles_orphelinat',
  'dons_parrainages_caisse_orphelinat',
];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const { page: owner } = await openPage(browser, host.url);
  await injectTeam(owner);
  const setup = await owner.evaluate(
    async ([count, tables, members]) => {
      window.owner = new window.__FOYORA_TEAM__.OwnerDevice();
      const db = window.owner.db;
      const now = new Date().toISOString();
      const per = Math.ceil(count / tables.length);
      for (const [t, table] of tables.entries()) {
        const rows = [];
        for (let i = 0; i < per; i++) {
          const id = `b-${t}-${i}`;
          rows.push({
            id,
            op_uuid: `op-${id}`,
            version_enregistrement: 1,
            cree_le: now,
            modifie_le: now,
            est_exemple: false,
            est_formation: false,
            libelle: `Fiche de test numéro ${i} du module ${t}`,
            observations: 'Texte libre de quelques mots pour donner une taille réaliste à la fiche.',
            montant: 1000 + i,
            date: '14/12/2026',
          });
        }
        await db.table(table).bulkPut(rows);
      }
      const status = await window.owner.start_sharing();
      const codes = [];
      for (let m = 0; m < members; m++) {
        const member = await window.owner.add_member(`bench${m}`, `Collaborateur Bench ${m}`);
        codes.push((await window.owner.invite(member, status.url_base)).code);
      }
      const snapshot = await window.owner.sync.snapshot();
      return { port: status.port, codes, size: new TextEncoder().encode(snapshot).length };
    },
    [RECORDS, TABLES, MEMBERS],
  );
  const base = `http://127.0.0.1:${setup.port}`;
  const post = serverPost(base);
  const tokens = await joinedTokens(owner, base, setup.codes, 'bench');
  const [token] = tokens;

  const timeRun = () => owner.evaluate(async () => {
    const t = performance.now();
    const ok = await window.owner.run();
    if (!ok) throw new Error('owner run failed');
    return performance.now() - t;
  });
  await timeRun();
  if (process.env.TEAM_BENCH_PROFILE) {
    console.log(await owner.evaluate(async () => {
      const a = performance.now();
      await window.__TALVEK_SHELL__.core.invoke('tirer_mutations_wifi', {});
      const b = performance.now();
      const text = await window.owner.sync.snapshot();
      const c = performance.now();
      await window.__TALVEK_SHELL__.core.invoke('maj_snapshot_wifi', { snapshotJson: text });
      const d = performance.now();
      await window.owner.db.meta.get('equipe_reception_en_attente');
      const e = performance.now();
      return { pull: b - a, snapshot: c - b, push: d - c, meta: e - d };
    }));
  }
  const idle = [];
  for (let i = 0; i < RUNS; i++) idle.push(await timeRun());

  const busy = [];
  for (let i = 0; i < RUNS; i++) {
    for (let k = 0; k < 50; k++) {
      const table = TABLES[k % TABLES.length];
      const n = (i * 50 + k) % 1000;
      const r = await post(
        '/api/wifi/mutate',
        { op_uuid: `bench-${i}-${k}`, type: 'upsert', table, record: { id: `b-${k % TABLES.length}-${n}`, libelle: `Modifiée ${i}-${k}` }, base_version: 1 + i, cree_le: '' },
        tokens[i % MEMBERS],
      );
      if (!r.ok) throw new Error(`mutation refused: ${JSON.stringify(r)}`);
    }
    busy.push(await timeRun());
  }

  // The collaborator's page served by the owner's server, with its session.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((t) => sessionStorage.setItem('talvek-wifi-secondary-token', t), token);
  const collab = await context.newPage();
  await collab.goto(`${base}/`);
  await collab.getByTestId('statut-wifi-secondaire').waitFor({ timeout: 60_000 });
  await injectTeam(collab);
  const reads = await collab.evaluate(async ([t, runs]) => {
    const team = window.__FOYORA_TEAM__;
    const sync = new team.CollaboratorSync(new team.ConflictList());
    sync.open_session({ ok: true, compte: { id: 'x', identifiant: 'bench' } }, t);
    const out = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      await sync.collaborator_pull();
      out.push(performance.now() - start);
    }
    return { out, rows: Object.values(sync.state.tables).reduce((n, r) => n + r.length, 0) };
  }, [token, RUNS]);

  await collab.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Économat, Réfectoire & Dons en Nature' }).click();
  await collab.getByText('Fiche de test numéro 0 du module 2').first().waitFor({ timeout: 60_000 }).catch(() => undefined);
  const display = [];
  for (let i = 0; i < RUNS; i++) {
    display.push(
      await collab.evaluate(async () => {
        const status = document.querySelector('[data-testid="statut-wifi-secondaire"]');
        const start = performance.now();
        document.querySelector('[data-testid="btn-sync-wifi-maintenant"]').click();
        await new Promise((resolve) => {
          const check = () => (status.textContent.startsWith('Connecté') && performance.now() - start > 1 ? resolve() : requestAnimationFrame(check));
          requestAnimationFrame(check);
        });
        await new Promise((r) => requestAnimationFrame(() => r()));
        return performance.now() - start;
      }),
    );
  }

  console.log(`records: ${RECORDS} over ${TABLES.length} modules (collaborator sees ${reads.rows})`);
  console.log(`snapshot size: ${(setup.size / 1024 / 1024).toFixed(2)} MiB (${setup.size} bytes)`);
  console.log(`owner run, nothing to apply: median ${ms(median(idle))} (target < 100 ms)`);
  console.log(`owner run, 50 changes to apply: median ${ms(median(busy))}`);
  console.log(`collaborator snapshot read: median ${ms(median(reads.out))} (target < 300 ms)`);
  console.log(`collaborator read and display (banner "Synchroniser" to the next frame, Économat list open): median ${ms(median(display))}`);
} finally {
  await browser.close();
  await host.stop();
}
