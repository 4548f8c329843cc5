// Team sharing end to end on loopback: the owner's synchronisation driven at API level against the
// real team server, and a collaborator's browser on a LAN name (not a secure context) running the
// real application.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTesthost, openPage, assert, assertEqual, launchLanBrowser, SCREENSHOTS } from './harness.mjs';
import { TEAM_STORY_LIMIT_MS } from './team_screens.e2e.mjs';
import { endedAtFirstRefusal, injectTeam, joinedTokens, ownerSharing, restartOwnerHost, serverPost, watchSessionExchanges } from './team_bundle.mjs';

const TABLE = 'economat_vivres_dons_nature';

async function withOwner(run) {
  const host = await startTesthost();
  const browser = await launchLanBrowser();
  try {
    const owner = await openPage(browser, host.url);
    await injectTeam(owner.page);
    const status = await owner.page.evaluate(async () => {
      window.owner = new window.__FOYORA_TEAM__.OwnerDevice();
      return window.owner.start_sharing();
    });
    assertEqual(status.actif, true, 'sharing started');
    await run({ browser, owner: owner.page, base: `http://owner.test:${status.port}` });
  } finally {
    await browser.close();
    await host.stop();
  }
}

/** A page of the owner's origin without the application on it, for API-level calls. */
async function apiPage(browser, base) {
  const { context, page } = await openPage(browser, `${base}/api/wifi/info`, { invoker: false });
  await injectTeam(page);
  await page.evaluate((b) => window.__FOYORA_TEAM__.client.set_master_base_url(b), base);
  return { context, page };
}

const ownerRecord = (owner, id) =>
  owner.evaluate(
    async ([table, id]) => {
      const db = window.owner.db;
      const record = await db.table(table).get(id);
      const journal = (await db.journal.orderBy('horodatage').toArray()).filter((e) => e.cible === `${table}:${id}`);
      return { record, journal: journal.map((e) => [e.utilisateur, e.action, e.details]) };
    },
    [TABLE, id],
  );

/** New records sent by a member straight to the owner's server, one change each, all accepted. */
async function sendRecords(base, token, numeros) {
  const post = serverPost(base);
  for (const n of numeros) {
    const r = await post('/api/wifi/mutate', { op_uuid: `op-${n}`, type: 'upsert', table: TABLE, record: { id: `id-${n}`, num_bon_economat: n }, cree_le: '' }, token);
    assert(r.ok === true, `the member's change ${n} accepted: ${JSON.stringify(r)}`);
  }
}

/** The owner's records and their journal entries, by bon number. */
const ownerHolds = (owner) =>
  owner.evaluate(async (table) => {
    const db = window.owner.db;
    const rows = await db.table(table).toArray();
    const num = new Map(rows.map((r) => [`${table}:${r.id}`, r.num_bon_economat]));
    const journal = (await db.journal.toArray()).filter((e) => num.has(e.cible)).map((e) => `${e.action} ${num.get(e.cible)}`);
    return { numeros: rows.map((r) => r.num_bon_economat).sort(), journal: journal.sort(), rows };
  }, TABLE);

async function waitFor(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export const tests = [
  {
    name: 'the owner applies a pulled batch once after a failed run, refuses account changes and keeps a withdrawal',
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      await withOwner(async ({ browser, owner, base }) => {
        const comptes = await owner.evaluate(async (base) => {
          const awa = await window.owner.add_member('awa', 'Awa Diallo', { mot_de_passe: 'motdepasse', pin: '123456' });
          // Awa has already been in; Ali comes for the first time below.
          await window.owner.db.comptes.put({ ...awa, premier_acces: false });
          const ali = await window.owner.add_member('ali', 'Ali Bongo', { mot_de_passe: 'motdepasse', pin: '111111', role: 'operateur' });
          const inv = await window.owner.invite(awa, base);
          return { awa, ali, code: inv.code };
        }, base);

        const collab = await apiPage(browser, base);
        const login = (identifiant, pin, code, premier) =>
          collab.page.evaluate(
            async ([identifiant, pin, code, premier]) => {
              const c = window.__FOYORA_TEAM__.client;
              const salt = await c.fetch_salt(identifiant);
              const r = await c.collaborator_login({
                identifiant,
                sel_hex: salt.sel_hex,
                pin,
                mot_de_passe: 'motdepasse',
                code_invite: code,
                nouveau_pin: premier ? '654321' : '',
                nouveau_mot_de_passe: premier ? 'nouveau-mdp' : '',
                device_label: c.device_label_from_agent(),
              });
              return { secure: window.isSecureContext, premier: salt.premier_acces, ok: r.ok, token: r.token };
            },
            [identifiant, pin, code, premier],
          );
        const awa = await login('awa', '123456', comptes.code, false);
        assertEqual([awa.secure, awa.ok], [false, true], 'login on a page that is not a secure context');

        const sent = await collab.page.evaluate(
          async ([token, table]) => {
            const c = window.__FOYORA_TEAM__.client;
            const comptes = await c.send_team_mutation(token, { op_uuid: 'op-c', type: 'upsert', table: 'comptes', record: { id: 'x', role: 'proprietaire' }, cree_le: '' });
            const fiche = await c.send_team_mutation(token, { op_uuid: 'op-1', type: 'upsert', table, record: { id: 'r1', num_bon_economat: 'ECO-1' }, cree_le: '' });
            return { comptes, fiche: fiche.ok };
          },
          [awa.token, TABLE],
        );
        assertEqual(sent.comptes.ok, false, 'the server refuses a change of the accounts table');
        assert(sent.fiche, 'module change accepted');

        // The run that pulled the change fails before applying it; the next one applies it once.
        const runs = await owner.evaluate(async () => {
          window.owner.failNextPull = true;
          const first = await window.owner.run();
          const empty = await window.owner.db.table('economat_vivres_dons_nature').count();
          const second = await window.owner.run();
          const third = await window.owner.run();
          return [first, empty, second, third];
        });
        assertEqual(runs, [false, 0, true, true], 'failed run, then applied');
        const seen = await ownerRecord(owner, 'r1');
        assertEqual(seen.record.num_bon_economat, 'ECO-1', 'record on the owner device');
        assertEqual(seen.journal, [['awa', 'CREATION', 'version=1']], 'journalled once under the member');

        // The owner's own apply step skips a change of the accounts table too.
        const role = await owner.evaluate(async (id) => {
          const db = window.owner.db;
          await db.reception_equipe.add({ op_uuid: 'x', mutation: { type: 'upsert', table: 'comptes', op_uuid: 'x', record: { id, role: 'proprietaire' } } });
          await window.owner.run();
          return (await db.comptes.get(id)).role;
        }, comptes.awa.id);
        assertEqual(role, 'gestionnaire', 'accounts untouched by the apply step');

        // A first access logged in, then a withdrawal on the owner's device before the pull.
        const ali = await login('ali', '111111', '', true);
        assertEqual([ali.premier, ali.ok], [true, true], 'first-access login');
        const after = await owner.evaluate(async (id) => {
          const db = window.owner.db;
          const c = await db.comptes.get(id);
          await db.comptes.put({ ...c, actif: false, reconnect_secret: '' });
          await window.owner.run();
          const stored = await db.comptes.get(id);
          return { actif: stored.actif, premier: stored.premier_acces, salt_changed: stored.sel_hex !== c.sel_hex };
        }, comptes.ali.id);
        assertEqual(after, { actif: false, premier: false, salt_changed: true }, 'withdrawn member keeps the new credentials and stays out');
        const refused = await collab.page.evaluate((t) => window.__FOYORA_TEAM__.client.fetch_team_snapshot(t), ali.token);
        assertEqual(refused.revoque, true, 'the withdrawn member is refused by the server');
        await collab.context.close();
      });
    },
  },
  {
    name: 'a collaborator joins from a LAN page, its saves reach the owner, offline saves arrive in order, a withdrawal ends its session',
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      await withOwner(async ({ browser, owner, base }) => {
        const { member, code } = await owner.evaluate(async (base) => {
          const member = await window.owner.add_member('moussa', 'Moussa Kaba');
          const inv = await window.owner.invite(member, base);
          window.owner.loop(2000);
          return { member, code: inv.code };
        }, base);

        const { context, page } = await openPage(browser, `${base}/rejoindre-equipe?invite=${code}`, { invoker: false, viewport: { width: 1280, height: 800 } });
        await page.getByRole('heading', { name: 'Rejoindre mon équipe' }).waitFor();
        assertEqual(await page.evaluate(() => window.isSecureContext), false, 'the LAN page is not a secure context');
        await injectTeam(page);
        const join = await page.evaluate((code) => window.__FOYORA_TEAM__.client.join_with_code(code, 'Téléphone Android'), code);
        assertEqual(join.attente_approbation, true, 'quick-mode join waits for the owner');
        await owner.evaluate((id) => window.__FOYORA_TEAM__.decide_join_request(id, true), join.demande_id);
        const accepted = await page.evaluate((id) => window.__FOYORA_TEAM__.client.poll_join_request(id), join.demande_id);
        assertEqual(accepted.statut, 'acceptee', 'accepted by the owner');

        // The application finds the session again and shows the shell with the status banner.
        await page.reload();
        const banniere = page.getByTestId('statut-wifi-secondaire');
        await banniere.waitFor();
        assertEqual(await banniere.textContent(), 'Connecté · Moussa Kaba (Gestionnaire)', 'banner');

        const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';
        await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
        const saisir = async (numero) => {
          await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
          await page.locator('#f-num_bon_economat').fill(numero);
          await page.locator('#f-designation_denree').fill('Riz');
          await page.locator('#f-provenance_don_achat').fill('Paroisse');
          await page.locator('#f-quantite_unites').fill('2');
          await page.locator('#f-valeur_estimee').fill('3000');
          await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
        };
        // The owner's loop waits, so that the first run after the save is seen to bring it.
        await owner.evaluate(async () => {
          window.owner.stop();
          while (window.owner.sync.enCours) await new Promise((r) => setTimeout(r, 50));
        });
        await saisir('ECO-C1');
        await page.getByText('Enregistrement créé avec succès.').waitFor();
        const idOf = (numero) =>
          owner.evaluate(async ([table, numero]) => (await window.owner.db.table(table).toArray()).find((r) => r.num_bon_economat === numero)?.id, [TABLE, numero]);
        assertEqual(await idOf('ECO-C1'), undefined, 'not on the owner device before its run');
        assertEqual(await owner.evaluate(() => window.owner.run()), true, 'the owner run');
        const id = await idOf('ECO-C1');
        assert(id, 'the record on the owner device after its first run since the save');
        await owner.evaluate(() => window.owner.loop(2000));
        assertEqual((await ownerRecord(owner, id)).journal, [['moussa', 'CREATION', 'version=1']], 'journalled under the member');

        // The collaborator opens the record, the owner edits it meanwhile: the stale save meets a 409.
        await page.getByText('ECO-C1').first().click();
        await page.getByRole('button', { name: 'Modifier', exact: true }).first().click();
        await owner.evaluate(
          async ([table, id]) => {
            const r = await window.owner.db.table(table).get(id);
            await window.__FOYORA_TEAM__.upsert_record(window.owner.db, table, { ...r, op_uuid: crypto.randomUUID(), designation_denree: 'Riz du patron' }, 'patron');
            await window.owner.run();
          },
          [TABLE, id],
        );
        await page.locator('#f-designation_denree').fill('Riz du collaborateur');
        await page.getByRole('button', { name: 'Mettre à jour', exact: true }).click();
        await page.getByText('Conflit de version détecté (HTTP 409) : choisissez la version à conserver.').waitFor();
        // The page's own dialog is put aside (the conflict stays stored): the choice is made below
        // through the client, on another tab of the same device.
        await page.getByTestId('modal-conflits-sync').getByRole('button', { name: 'Reporter' }).click();

        // A second stale save of that record waits behind the open conflict; "keep mine" then sends
        // it, the latest local version, at API level on another tab.
        const api = await context.newPage();
        await api.goto(`${base}/api/wifi/info`);
        await injectTeam(api);
        const resolved = await api.evaluate(
          async ([base, table, id]) => {
            const t = window.__FOYORA_TEAM__;
            t.client.set_master_base_url(base);
            const r = await t.client.reconnect_session();
            const conflits = new t.ConflictList();
            const sync = new t.CollaboratorSync(conflits);
            sync.open_session(await t.client.fetch_team_snapshot(r.token), r.token);
            const row = sync.state.tables[table].find((x) => x.id === id);
            const stale = await sync.push_collaborator_mutation({
              type: 'upsert',
              table,
              record: { ...row, designation_denree: 'Riz du collaborateur', op_uuid: `op-stale-${Date.now()}`, version_enregistrement: 1 },
              base_version: 1,
            });
            const held = t.read_offline_queue().length;
            await sync.resolve_wifi_conflict(conflits.items[0], 'local');
            return { stale, held, left: conflits.items.length, queue: t.read_offline_queue().length };
          },
          [base, TABLE, id],
        );
        assertEqual(
          [resolved.stale.message, resolved.held, resolved.left, resolved.queue],
          ['Opération mise en attente : elle partira une fois le conflit de cette fiche résolu.', 1, 0, 0],
          'stale save held by the open conflict, then sent by "keep mine"',
        );
        await waitFor('"keep mine" on the owner device', async () => (await ownerRecord(owner, id)).record.designation_denree === 'Riz du collaborateur', 5000);
        await api.close();
        await page.getByText('Riz du collaborateur').waitFor({ timeout: 8000 });

        // Three saves while the network is cut all arrive once, in order, when it is back.
        await context.route('**/api/wifi/**', (route) => route.abort());
        for (const n of ['ECO-H1', 'ECO-H2', 'ECO-H3']) {
          await saisir(n);
          await page.getByText('Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.').first().waitFor();
        }
        await page.getByTestId('compteur-brouillons-wifi').waitFor();
        assertEqual(await page.getByTestId('compteur-brouillons-wifi').textContent(), '· 3 opération(s) en attente', 'three waiting');
        await page.getByText('Hors du réseau ·').waitFor();
        await page.getByText('ECO-H3').first().waitFor();
        // The page says what waits here, and that this page (its address) is where it leaves from.
        const injoignable = page.getByTestId('message-poste-injoignable');
        assertEqual(
          await injoignable.textContent(),
          'Poste patron injoignable à cette adresse : 3 modifications attendent sur cet appareil. Gardez cette page (ou son adresse) : elles partiront dès que le poste patron sera de retour.',
          'the banner says what waits on this page',
        );
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: `${SCREENSHOTS}/team-banner-offline-1280-clair.png` });
        for (const [width, height] of [
          [1280, 800],
          [390, 844],
        ]) {
          await page.setViewportSize({ width, height });
          for (const theme of ['clair', 'sombre']) {
            await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            await page.screenshot({ path: `${SCREENSHOTS}/team-banner-injoignable-${width}x${height}-${theme}.png` });
          }
        }
        await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await page.setViewportSize({ width: 1280, height: 800 });
        await context.unroute('**/api/wifi/**');
        // Gone once the owner answers again, by the next tick.
        await injoignable.waitFor({ state: 'detached', timeout: 8000 });
        await waitFor('the three saves on the owner device', async () => Boolean(await idOf('ECO-H3')), 12000);
        const order = await owner.evaluate(async (table) => {
          const rows = await window.owner.db.table(table).toArray();
          const num = new Map(rows.map((r) => [`${table}:${r.id}`, r.num_bon_economat]));
          return (await window.owner.db.journal.orderBy('horodatage').toArray())
            .filter((e) => e.action === 'CREATION' && String(num.get(e.cible) ?? '').startsWith('ECO-H'))
            .map((e) => num.get(e.cible));
        }, TABLE);
        assertEqual(order, ['ECO-H1', 'ECO-H2', 'ECO-H3'], 'each once, in order');
        await page.getByText('Connecté ·').waitFor({ timeout: 8000 });

        // Screenshots of the banner: desktop and phone, light and dark.
        const top = () => page.evaluate(() => window.scrollTo(0, 0));
        await top();
        await page.screenshot({ path: `${SCREENSHOTS}/team-banner-1280-clair.png` });
        await page.setViewportSize({ width: 390, height: 844 });
        await top();
        await page.screenshot({ path: `${SCREENSHOTS}/team-banner-390-clair.png` });
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.getByRole('button', { name: 'Changer de thème' }).click();
        await top();
        await page.screenshot({ path: `${SCREENSHOTS}/team-banner-1280-sombre.png` });
        await page.setViewportSize({ width: 390, height: 844 });
        await top();
        await page.screenshot({ path: `${SCREENSHOTS}/team-banner-390-sombre.png` });

        // The owner withdraws the member: the collaborator's next exchange sends it back to the join screen.
        const exchanges = watchSessionExchanges(page);
        await owner.evaluate(async (id) => {
          const status = JSON.parse(await window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {}));
          await window.owner.withdraw(id, status.sessions.filter((s) => s.compte_id === id).map((s) => s.token));
        }, member.id);
        await endedAtFirstRefusal(exchanges, page.getByRole('heading', { name: 'Rejoindre mon équipe' }), 'the withdrawn collaborator');
        await owner.evaluate(() => window.owner.stop());
        await context.close();
      });
    },
  },
  {
    name: "the owner's host killed between its pull and its write, then restarted on the same folders: each change is held once",
    async run(browser) {
      const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-kill-'));
      let host = await startTesthost({ home });
      let context;
      try {
        const opened = await openPage(browser, host.url);
        context = opened.context;
        const owner = opened.page;
        /** The owner's page on a (re)started host: its device, sharing on; resolves to the server's address. */
        const ownerUp = () => ownerSharing(owner);
        const restart = async () => {
          const again = await restartOwnerHost(host, home, owner);
          host = again.host;
          return again.base;
        };
        let base = await ownerUp();
        const code = await owner.evaluate(async (base) => {
          const m = await window.owner.add_member('awa', 'Awa Diallo');
          return (await window.owner.invite(m, base)).code;
        }, base);
        const [token] = await joinedTokens(owner, base, [code], 'Téléphone de Awa');

        // The owner's host pulls five changes and dies before its page has written anything.
        const premiers = ['ECO-A1', 'ECO-A2', 'ECO-A3', 'ECO-A4', 'ECO-A5'];
        await sendRecords(base, token, premiers);
        const tires = await owner.evaluate(async () => (await window.__FOYORA_TEAM__.pull_team_mutations()).mutations.map((m) => m.op_uuid));
        assertEqual(tires, premiers.map((n) => `op-${n}`), 'the five changes handed over');
        base = await restart();
        await owner.evaluate(async () => {
          await window.owner.run();
          await window.owner.run();
        });
        let tient = await ownerHolds(owner);
        assertEqual(tient.numeros, premiers, 'the changes handed over before the kill reach the owner after the restart');
        assertEqual(tient.journal, premiers.map((n) => `CREATION ${n}`), 'each taken in once');

        // Five more: the owner stores and applies them, its host dies before the server hears it.
        // Meanwhile the owner edits one of them.
        const seconds = ['ECO-B1', 'ECO-B2', 'ECO-B3', 'ECO-B4', 'ECO-B5'];
        await sendRecords(base, token, seconds);
        await owner.evaluate(async (table) => {
          window.owner.loseConfirmations = true;
          await window.owner.run();
          const r = await window.owner.db.table(table).get('id-ECO-B1');
          await window.__FOYORA_TEAM__.upsert_record(window.owner.db, table, { ...r, op_uuid: crypto.randomUUID(), designation_denree: 'Riz du patron' }, 'patron');
        }, TABLE);
        base = await restart();
        const encore = await owner.evaluate(async () => {
          await window.owner.run();
          await window.owner.run();
          // Everything is confirmed: the server has nothing left to hand over.
          return (await window.__FOYORA_TEAM__.pull_team_mutations()).mutations.length;
        });
        tient = await ownerHolds(owner);
        assertEqual(tient.numeros, [...premiers, ...seconds], 'every change once on the owner');
        assertEqual(tient.journal, [...premiers.map((n) => `CREATION ${n}`), ...seconds.map((n) => `CREATION ${n}`), 'MODIFICATION ECO-B1'].sort(), 'each taken in once, the owner\'s edit kept');
        assertEqual(tient.rows.find((r) => r.id === 'id-ECO-B1').designation_denree, 'Riz du patron', 'a change handed over again does not undo a newer one');
        assertEqual(encore, 0, 'nothing left on the server once the owner confirmed');
      } finally {
        await context?.close();
        await host.stop();
        rmSync(home, { recursive: true, force: true });
      }
    },
  },
];
