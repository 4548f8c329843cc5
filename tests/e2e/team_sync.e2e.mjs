// Team sharing end to end on loopback: the owner's synchronisation driven at API level against the
// real team server, and a collaborator's browser on a LAN name (not a secure context) running the
// real application.
import { chromium } from 'playwright-core';
import { startTesthost, openPage, assert, assertEqual, CHROMIUM_FLAGS, SCREENSHOTS } from './harness.mjs';
import { injectTeam } from './team_bundle.mjs';

const TABLE = 'economat_vivres_dons_nature';

async function withOwner(run) {
  const host = await startTesthost();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_FLAGS, '--host-resolver-rules=MAP owner.test 127.0.0.1'],
  });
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
          await db.meta.put({ cle: 'equipe_reception_en_attente', valeur: { mutations: [{ type: 'upsert', table: 'comptes', op_uuid: 'x', record: { id, role: 'proprietaire' } }] } });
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
];
