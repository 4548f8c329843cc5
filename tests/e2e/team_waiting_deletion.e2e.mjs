// A member's deletion that waits on the owner's device through a stop of the whole device (the
// test host and the browser killed with kill -9, then started again on the same folders) meets
// the edit the owner made before turning sharing back on: the owner keeps its version or chooses,
// by the member's name; the record is never gone with no word. Deletions that an earlier version of
// the owner's page stored without the version each removed take the one the server remembers.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { ECONOMAT_TABLE, createOwner, putRows, readTable } from './app_steps.mjs';
import { CHROMIUM_FLAGS, INVOKER_INIT_SCRIPT, QUICK_PERIODS, assert, assertEqual, givePeriods, startTesthost } from './harness.mjs';
import { wait_until } from './team_conflicts.e2e.mjs';
import { SaveLedger } from './team_ledger.mjs';
import { dialog_screens } from './team_form_conflicts.e2e.mjs';
import { DESKTOP, OWNER_PIN, TEAM_STORY_LIMIT_MS, create_record, edit_designation, invite, owner_record, save } from './team_screens.e2e.mjs';

const NUMERO = 'ECO-COUPURE-1';
const MEMBER = 'Awa Diallo';

/** The owner's browser on a profile folder of its own, kept across a kill, with the desktop invoker and quick synchronisation periods. */
export async function owner_browser(profile, url) {
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS, ...DESKTOP });
  await context.addInitScript(INVOKER_INIT_SCRIPT);
  await givePeriods(context, QUICK_PERIODS);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  return { context, page };
}

/** kill -9 of every process of the browser that runs on `profile`, as a power cut would end them. */
export function kill_browser(profile) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(profile)) pids.push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  assert(pids.length > 0, 'the browser runs on its profile');
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Gone with its parent.
    }
  }
}

export const team_screen = async (o) => {
  await o.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
  await o.getByTestId('ecran-equipe').waitFor();
};

export const sharing_badge = (o, text) => o.getByTestId('badge-serveur-wifi').filter({ hasText: text }).waitFor({ timeout: 30_000 });

export const team_port = (o) => o.evaluate(async () => JSON.parse(await window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {})).port);

/** The member's HTTP calls to the owner's team server, as its phone makes them. */
export function member_of(port) {
  const base = `http://127.0.0.1:${port}`;
  return {
    post: (path, body, token) =>
      fetch(`${base}${path}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body: JSON.stringify(body),
      }).then(async (r) => ({ status: r.status, body: await r.json() })),
    get: (path, token) => fetch(`${base}${path}`, { headers: token ? { Authorization: `Bearer ${token}` } : {} }).then((r) => r.json()),
  };
}

/** The first screen after a start: the lock asks for the owner's PIN. */
export async function unlock(o) {
  const compte = o.getByLabel('Compte *');
  const tableau = o.getByRole('heading', { name: /^Tableau de bord/ });
  await compte.or(tableau).first().waitFor({ timeout: 30_000 });
  if (await tableau.count()) return;
  if ((await compte.evaluate((e) => e.tagName)) === 'SELECT') await compte.selectOption('Directrice');
  else await compte.fill('Directrice');
  await o.getByLabel('Code PIN (6 chiffres) *').fill(OWNER_PIN);
  await o.getByRole('button', { name: "Déverrouiller l'application" }).click();
  await o.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
}

/** A new owner shares its team and accepts Awa's phone: her client of the team server and her session. */
async function owner_sharing_with_member(o) {
  await createOwner(o);
  await team_screen(o);
  await o.getByTestId('btn-toggle-wifi').click();
  await sharing_badge(o, "Partage d'équipe actif");
  await o.getByTestId('collab-role').selectOption('gestionnaire');
  const code = await invite(o, MEMBER);
  const member = member_of(await team_port(o));
  const demande = await member.post('/api/wifi/rejoindre', { code, device_label: 'Téléphone de Awa' });
  assertEqual(demande.status, 200, `join request ${JSON.stringify(demande.body)}`);
  await o.getByTestId('btn-accepter-demande-wifi').click();
  let token = '';
  await wait_until('the member accepted', async () => {
    token = (await member.get(`/api/wifi/statut-demande?demande_id=${demande.body.demande_id}`)).token ?? '';
    return token !== '';
  }, 30_000);
  return { member, token };
}

export const tests = [
  {
    name: "a member's deletion kept waiting through a kill -9 of the owner's whole device meets the owner's edit made with sharing off: a conflict by the member's name, never the record gone",
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-coupure-'));
      const profile = mkdtempSync(join(tmpdir(), 'talvek-e2e-profil-'));
      let host = await startTesthost({ home });
      const port = Number(new URL(host.url).port);
      let owner = null;
      try {
        owner = await owner_browser(profile, host.url);
        let o = owner.page;
        let { member, token } = await owner_sharing_with_member(o);

        await create_record(o, NUMERO, 'Riz');
        const id = (await owner_record(o, NUMERO)).id;
        const served = async () => ((await member.get('/api/wifi/snapshot', token)).tables?.[ECONOMAT_TABLE] ?? []).find((r) => r.id === id);
        await wait_until('the record served to the member', async () => (await served()) !== undefined, 30_000);

        // The owner's run keeps the deletion with its data, then the device goes down before it
        // tells the server so, and before it applies it: its confirmation is held until the kill.
        let confirming = null;
        const held = new Promise((resolve) => (confirming = resolve));
        await owner.context.route('**/__test/invoke', (route) => {
          if ((route.request().postData() ?? '').includes('"confirmer_mutations_wifi"')) confirming();
          else void route.continue().catch(() => undefined);
        });
        const deleted = await member.post('/api/wifi/mutate', { op_uuid: 'op-suppr-awa', type: 'delete', table: ECONOMAT_TABLE, id, base_version: 1 }, token);
        assertEqual([deleted.status, deleted.body.ok], [200, true], 'the member is told the record is deleted');
        const ledger = new SaveLedger();
        const awa = (await readTable(o, 'comptes')).find((c) => c.nom_complet === MEMBER).identifiant;
        ledger.told({ auteur: awa, table: ECONOMAT_TABLE, id, type: 'delete', quoi: "Awa's deletion" });
        await held;
        assertEqual((await readTable(o, 'reception_equipe')).map((r) => r.op_uuid), ['op-suppr-awa'], 'kept waiting on the owner');
        assert((await owner_record(o, NUMERO)) !== undefined, 'not applied yet');
        owner.context.on('close', () => undefined);
        kill_browser(profile);
        await host.stop();

        // The device starts again on the same folders: sharing is off, the record still listed.
        host = await startTesthost({ home, port });
        await owner.context.close().catch(() => undefined);
        owner = await owner_browser(profile, host.url);
        o = owner.page;
        await unlock(o);
        await team_screen(o);
        await sharing_badge(o, 'Partage arrêté');
        assertEqual((await readTable(o, 'reception_equipe')).map((r) => r.op_uuid), ['op-suppr-awa'], 'still waiting after the restart');
        await o.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Économat, Réfectoire & Dons en Nature' }).click();
        await edit_designation(o, NUMERO, 'Riz parfumé du poste');
        await save(o);
        await o.getByText('Modifications enregistrées.').first().waitFor();
        assertEqual((await owner_record(o, NUMERO)).version_enregistrement, 2, "the owner's edit");

        await team_screen(o);
        await o.getByTestId('btn-toggle-wifi').click();
        await sharing_badge(o, "Partage d'équipe actif");
        await wait_until('the waiting deletion taken up', async () => (await readTable(o, 'reception_equipe')).length === 0, 30_000);
        const stocke = await owner_record(o, NUMERO);
        const conflits = await readTable(o, 'conflits_proprietaire');
        assert(stocke !== undefined || conflits.length > 0, "the owner's edit gone with no conflict");
        assertEqual([stocke?.designation_denree, stocke?.version_enregistrement], ['Riz parfumé du poste', 2], "the owner's edit stays");
        assertEqual(conflits.map((c) => [c.id, c.conflit.versions.map((v) => [v.nom, v.suppression])]), [[id, [[MEMBER, true]]]], "the member's deletion waits for the owner's choice");

        // The dialog names the member and the version the deletion was made from.
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 30_000 });
        assertEqual((await dialog.getByTestId('conflit-origine-distante').textContent()).split(' · ')[0], `Appareil de ${MEMBER}`, 'named by the member');
        await dialog.getByRole('columnheader', { name: new RegExp(`^Suppression de ${MEMBER} \\(depuis v1\\)`) }).waitFor();
        await dialog.getByRole('button', { name: `Accepter la suppression de ${MEMBER}` }).waitFor();
        await dialog_screens(o, 'conflit-suppression-membre');
        await ledger.check(o);

        // The owner keeps its version: members are served it again, above the version the deletion removed.
        member = member_of(await team_port(o));
        await dialog.getByRole('button', { name: 'Garder ma version locale' }).click();
        await dialog.waitFor({ state: 'detached' });
        // Served again already while the choice was open (the owner's data held it above the version
        // deleted): the kept record comes above every version in play.
        await wait_until("the owner's kept version served", async () => ((await served())?.version_enregistrement ?? 0) >= 3, 30_000);
        const garde = await served();
        assertEqual([garde.designation_denree, garde.version_enregistrement], ['Riz parfumé du poste', 3], "the owner's version, above every version in play");
        assertEqual((await member.get('/api/wifi/snapshot', token)).tombstones.filter((m) => m.id === id), [], 'no marker left');
      } finally {
        await owner?.context.close().catch(() => undefined);
        await host.stop();
        rmSync(home, { recursive: true, force: true });
        rmSync(profile, { recursive: true, force: true });
      }
    },
  },
  {
    name: "members' deletions an earlier version of the owner's page stored without their version, before a kill -9: applied once over the unchanged record, a conflict « (depuis v1) » over the one the owner edited since",
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-ancienne-'));
      const profile = mkdtempSync(join(tmpdir(), 'talvek-e2e-profil-'));
      let host = await startTesthost({ home });
      const port = Number(new URL(host.url).port);
      let owner = null;
      try {
        owner = await owner_browser(profile, host.url);
        let o = owner.page;
        const { member, token } = await owner_sharing_with_member(o);
        const [INTACTE, RETOUCHEE] = ['ECO-ANCIENNE-1', 'ECO-ANCIENNE-2'];
        await create_record(o, INTACTE, 'Riz');
        await create_record(o, RETOUCHEE, 'Sucre');
        const ids = [(await owner_record(o, INTACTE)).id, (await owner_record(o, RETOUCHEE)).id];
        const served = async () => ((await member.get('/api/wifi/snapshot', token)).tables?.[ECONOMAT_TABLE] ?? []).map((r) => r.id);
        await wait_until('both records served to the member', async () => {
          const servis = await served();
          return ids.every((id) => servis.includes(id));
        }, 30_000);

        // The owner's next run pulls both deletions at once and stores them; the server hears they
        // are stored, and the device goes down before it applies them.
        let lacher = null;
        const lache = new Promise((resolve) => (lacher = resolve));
        let confirmee = null;
        const confirmation = new Promise((resolve) => (confirmee = resolve));
        await owner.context.route('**/__test/invoke', async (route) => {
          const corps = route.request().postData() ?? '';
          if (corps.includes('"tirer_mutations_wifi"')) await lache;
          if (!corps.includes('"confirmer_mutations_wifi"')) return void route.continue().catch(() => undefined);
          await route.fetch().catch(() => undefined);
          confirmee();
        });
        for (const [i, id] of ids.entries()) {
          const r = await member.post('/api/wifi/mutate', { op_uuid: `op-ancienne-${i}`, type: 'delete', table: ECONOMAT_TABLE, id, base_version: 1 }, token);
          assertEqual([r.status, r.body.ok], [200, true], 'the member is told the record is deleted');
        }
        lacher();
        await confirmation;
        assertEqual((await readTable(o, 'reception_equipe')).map((r) => r.op_uuid).sort(), ['op-ancienne-0', 'op-ancienne-1'], 'kept waiting on the owner');
        owner.context.on('close', () => undefined);
        kill_browser(profile);
        await host.stop();

        host = await startTesthost({ home, port });
        await owner.context.close().catch(() => undefined);
        owner = await owner_browser(profile, host.url);
        o = owner.page;
        await unlock(o);
        await team_screen(o);
        await sharing_badge(o, 'Partage arrêté');
        // As the earlier version left them: the deletions stored without the version each removed.
        const lignes = await readTable(o, 'reception_equipe');
        await putRows(
          o,
          'reception_equipe',
          lignes.map(({ mutation: { base_version: _sans, ...mutation }, ...ligne }) => ({ ...ligne, mutation })),
        );
        assertEqual((await readTable(o, 'reception_equipe')).map((r) => 'base_version' in r.mutation), [false, false], 'no version stored');
        await o.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Économat, Réfectoire & Dons en Nature' }).click();
        await edit_designation(o, RETOUCHEE, 'Sucre du poste');
        await save(o);
        await o.getByText('Modifications enregistrées.').first().waitFor();

        await team_screen(o);
        await o.getByTestId('btn-toggle-wifi').click();
        await sharing_badge(o, "Partage d'équipe actif");
        await wait_until('the waiting deletions taken up', async () => (await readTable(o, 'reception_equipe')).length === 0, 30_000);
        // The unchanged record: deleted once, under the member, with no question.
        assertEqual(await owner_record(o, INTACTE), undefined, 'the unchanged record deleted');
        const journal = await readTable(o, 'journal');
        assertEqual(journal.filter((e) => e.action === 'SUPPRESSION_GROUPEE').map((e) => e.details), ['nb=1'], 'one deletion applied, once');
        // The record the owner edited since: kept, and the member's deletion offered by the version it was made from.
        assertEqual([(await owner_record(o, RETOUCHEE))?.designation_denree, (await owner_record(o, RETOUCHEE))?.version_enregistrement], ['Sucre du poste', 2], "the owner's edit stays");
        const conflits = await readTable(o, 'conflits_proprietaire');
        assertEqual(conflits.map((c) => [c.id, c.conflit.versions.map((v) => [v.nom, v.suppression, v.record.version_enregistrement])]), [[ids[1], [[MEMBER, true, 1]]]], 'one conflict, over the edited record');
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 30_000 });
        await dialog.getByRole('columnheader', { name: new RegExp(`^Suppression de ${MEMBER} \\(depuis v1\\)`) }).waitFor();
        await wait_until('the unchanged record served to nobody, the kept one served while the owner decides', async () => JSON.stringify(await served()) === JSON.stringify([ids[1]]), 30_000);
      } finally {
        await owner?.context.close().catch(() => undefined);
        await host.stop();
        rmSync(home, { recursive: true, force: true });
        rmSync(profile, { recursive: true, force: true });
      }
    },
  },
];
