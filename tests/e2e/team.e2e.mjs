// The team server started through the desktop invoker, reached by a collaborator's page on another
// origin, and found again by discovery; everything on loopback.
import { INVOKER_INIT_SCRIPT, startTesthost, openPage, assert, assertEqual } from './harness.mjs';

const HEX_A = 'a'.repeat(64);

const snapshot = {
  app_nom: 'TALVEK Foyora',
  app_version: '2.2.0',
  identifiant_paquet: 'com.talvek.foyora',
  structure: { nomOrganisme: 'Foyer Espoir' },
  comptes: [
    { id: 'c-owner', identifiant: 'patron', role: 'proprietaire', actif: true, sel_hex: '1'.repeat(32), pin_hash_hex: HEX_A },
    { id: 'c-op', identifiant: 'moussa', nom_complet: 'Moussa', role: 'operateur', actif: true, sel_hex: '1'.repeat(32), pin_hash_hex: HEX_A },
  ],
  invitations: [{ code: '123456', statut: 'active', collaborateur_id: 'c-op', identifiant: 'moussa' }],
  tables: { enfants_pensionnaires_orphelinat: [] },
  tombstones: [],
};

export const tests = [
  {
    name: 'a collaborator page joins, logs in and sends a change the owner pulls',
    async run(browser) {
      const host = await startTesthost();
      try {
        // The page reads the server's state once at start-up and would take a running server as its
        // own (pushing its own snapshot over this one): the server starts once that read is answered.
        const context = await browser.newContext();
        await context.addInitScript(INVOKER_INIT_SCRIPT);
        const owner = { context, page: await context.newPage() };
        const read = owner.page.waitForResponse((r) => r.url().endsWith('/__test/invoke') && (r.request().postData() ?? '').includes('"etat_serveur_wifi"'), { timeout: 60_000 });
        await owner.page.goto(host.url);
        await owner.page.getByText("Initialisation de l'appareil maître").waitFor();
        await read;
        const status = JSON.parse(
          await owner.page.evaluate(
            (text) => window.__TALVEK_SHELL__.core.invoke('demarrer_serveur_wifi', { port: 0, snapshotJson: text }),
            JSON.stringify(snapshot),
          ),
        );
        assertEqual(status.actif, true, 'server running');
        const base = `http://localhost:${status.port}`;

        const collaborator = await openPage(browser, `${base}/rejoindre-equipe?invite=123456`, { invoker: false });
        const seen = await collaborator.page.evaluate(async (pin) => {
          const post = (path, body, token) =>
            fetch(path, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
              body: JSON.stringify(body),
            }).then(async (response) => ({ status: response.status, body: await response.json() }));
          const tag = document.querySelector('meta[name="talvek-wifi-host"]')?.getAttribute('content');
          const join = await post('/api/wifi/rejoindre', { code: ' 123456 ', device_label: 'Téléphone' });
          const login = await post('/api/wifi/login', { identifiant: 'Moussa', pin_hash_hex: pin, code_invite: '123456' });
          const change = await post(
            '/api/wifi/mutate',
            { op_uuid: 'op-1', type: 'upsert', table: 'enfants_pensionnaires_orphelinat', record: { id: 'e1', nom_enfant: 'Ama' } },
            login.body.token,
          );
          return { tag, join, login, change };
        }, HEX_A);
        assertEqual(seen.tag, '1', 'host tag in the served page');
        assertEqual(seen.join.body.identifiant, 'moussa', 'direct join answer');
        assertEqual(seen.login.status, 200, 'login');
        assertEqual(seen.login.body.compte.pin_hash_hex, '', 'no secret reaches the collaborator');
        assertEqual(seen.change.body.record.version_enregistrement, 1, 'stored version');

        // A page of another origin with a bearer token goes through the CORS preflight.
        const snapshotSeen = await owner.page.evaluate(
          ([url, token]) =>
            fetch(`${url}/api/wifi/snapshot`, { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.json()),
          [`http://127.0.0.1:${status.port}`, seen.login.body.token],
        );
        assertEqual(snapshotSeen.tables.enfants_pensionnaires_orphelinat[0].id, 'e1', 'snapshot across origins');

        const pulled = JSON.parse(await owner.page.evaluate(() => window.__TALVEK_SHELL__.core.invoke('tirer_mutations_wifi', {})));
        assertEqual(pulled.mutations.map((m) => [m.op_uuid, m.utilisateur]), [['op-1', 'moussa']], 'pulled change');
        assertEqual(pulled.invitations_maj[0].statut, 'consommee', 'invitation handed back');

        const found = JSON.parse(
          await owner.page.evaluate(() =>
            window.__TALVEK_SHELL__.core.invoke('decouvrir_maitre_wifi', { pkg: 'com.talvek.foyora', code: '123456' }),
          ),
        );
        assertEqual(found.url_base, `http://127.0.0.1:${status.port}`, 'discovery over loopback');

        await owner.page.evaluate(() => window.__TALVEK_SHELL__.core.invoke('arreter_serveur_wifi', {}));
        const after = JSON.parse(await owner.page.evaluate(() => window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {})));
        assertEqual(after.actif, false, 'stopped');
        assert(after.revision > status.revision, 'revision moved on');
        await collaborator.context.close();
        await owner.context.close();
      } finally {
        await host.stop();
      }
    },
  },
];
