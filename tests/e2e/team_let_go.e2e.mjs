// A member's version the owner keeps in a conflict of its own, once the team server has let go of
// it (the owner's snapshot answered the confirmation): her phone keeps showing her version, saying
// it waits on the owner, her next edit starts from it, and the owner's dialog keeps her first
// values until it answers them; the same with the owner's whole device killed at the confirmation.
// Her deletion met as a conflict reads as her deletion waiting on the owner, and another member's
// edit of that record is told whose deletion waits.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ECONOMAT_TABLE, createOwner, readTable, screenshotsInThemes } from './app_steps.mjs';
import { PHONE_CONTEXT, QUICK_PERIODS, assertEqual, launchLanBrowser, openPage, startTesthost } from './harness.mjs';
import { phone_economat, wait_until } from './team_conflicts.e2e.mjs';
import { SaveLedger } from './team_ledger.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, edit_designation, invite, owner_record, save, shot } from './team_screens.e2e.mjs';
import { kill_browser, owner_browser, sharing_badge, team_port, team_screen, unlock } from './team_waiting_deletion.e2e.mjs';

/** The phone's screen in both sizes and themes, then back to the phone's own size for the story's next steps. */
async function shots_in_themes(page, name) {
  const taille = page.viewportSize();
  await screenshotsInThemes(page, name);
  if (taille) await page.setViewportSize(taille);
}

const SAVED = 'Modifications enregistrées.';
const DELETED = '1 élément(s) supprimé(s) définitivement.';
export const ALINE = 'Aline Mabika';
export const BINTOU = 'Bintou Sarr';

/** The owner's device on a data folder and a browser profile of its own, sharing on, with two gestionnaires' phones joined. */
export async function with_team(run) {
  const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-lache-'));
  const profile = mkdtempSync(join(tmpdir(), 'talvek-e2e-lache-profil-'));
  const hosts = { host: await startTesthost({ home }) };
  const port = Number(new URL(hosts.host.url).port);
  const phones = await launchLanBrowser();
  const device = { owner: null };
  try {
    device.owner = await owner_browser(profile, hosts.host.url);
    const o = device.owner.page;
    await createOwner(o);
    await team_screen(o);
    await o.getByTestId('btn-toggle-wifi').click();
    await sharing_badge(o, "Partage d'équipe actif");
    const base = `http://owner.test:${await team_port(o)}`;
    const membres = [];
    for (const nom of [ALINE, BINTOU]) {
      await o.getByTestId('collab-role').selectOption('gestionnaire');
      const code = await invite(o, nom);
      const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false, periods: QUICK_PERIODS });
      await phone.page.getByTestId('btn-verifier-invitation-wifi').click();
      await o.getByTestId('btn-accepter-demande-wifi').click();
      await phone.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
      membres.push(phone.page);
    }
    const comptes = await readTable(o, 'comptes');
    const identifiant = (nom) => comptes.find((c) => c.nom_complet === nom).identifiant;
    /** kill -9 of the owner's page and its host, then both started again on the same folders; the owner unlocked. */
    const power_cut = async () => {
      kill_browser(profile);
      await hosts.host.stop();
      hosts.host = await startTesthost({ home, port });
      await device.owner.context.close().catch(() => undefined);
      device.owner = await owner_browser(profile, hosts.host.url);
      await unlock(device.owner.page);
      return device.owner.page;
    };
    await run({ o, a: membres[0], b: membres[1], device, power_cut, aline: identifiant(ALINE), bintou: identifiant(BINTOU) });
  } finally {
    await device.owner?.context.close().catch(() => undefined);
    await phones.close();
    await hosts.host.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  }
}

/**
 * Holds the owner's pulls from now on; `release()` lets them go. With `at_confirmation`, the
 * owner's next confirmation reaches the server, and `at_confirmation` runs before its answer
 * reaches the page (which then never hears it).
 */
export async function hold_pulls(context) {
  const held = [];
  let holding = true;
  let confirmed = null;
  const reached = new Promise((resolve) => (confirmed = resolve));
  let cut = false;
  await context.route('**/__test/invoke', async (route) => {
    const body = route.request().postData() ?? '';
    if (holding && body.includes('"tirer_mutations_wifi"')) {
      held.push(route);
      return;
    }
    if (cut && body.includes('"confirmer_mutations_wifi"')) {
      await route.fetch().catch(() => undefined);
      confirmed();
      return;
    }
    await route.continue().catch(() => undefined);
  });
  return {
    release({ cut_at_confirmation = false } = {}) {
      cut = cut_at_confirmation;
      holding = false;
      for (const r of held.splice(0)) void r.continue().catch(() => undefined);
      return reached;
    },
  };
}

/**
 * The owner's record shared with both phones (`autres`: more records), then the owner's pulls held
 * and its edit of the record (its v2), which its server does not hear yet. Resolves to the ids and
 * the held pulls.
 */
export async function owner_edits_while_pulls_wait({ o, a, b, device }, numero, [avant, apres], autres = []) {
  for (const [n, d] of [[numero, avant], ...autres]) await create_record(o, n, d);
  const ids = await Promise.all([numero, ...autres.map(([n]) => n)].map(async (n) => (await owner_record(o, n)).id));
  for (const p of [a, b]) {
    await phone_economat(p);
    for (const [n] of [[numero], ...autres]) await phone_row(p, n).waitFor({ timeout: 15_000 });
  }
  const pulls = await hold_pulls(device.owner.context);
  await edit_designation(o, numero, apres);
  await save(o);
  await o.getByText(SAVED).first().waitFor();
  return { ids, pulls };
}

/** A phone deletes the record from its sheet and is told it is deleted. */
async function phone_deletes(p, numero) {
  await phone_sheet(p, numero);
  await p.getByRole('button', { name: 'Supprimer' }).first().click();
  await p.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await p.getByText(DELETED).waitFor({ timeout: 10_000 });
}

/** The phone's list row of the record, and the record's sheet opened from it. */
export const phone_row = (p, numero) => p.locator('tbody tr').filter({ hasText: numero });
export async function phone_list(p) {
  // A sheet or a form hides the bottom navigation: its way back leads to the list.
  const retour = p.locator('.talvek-ctx-back');
  if (await retour.count()) await retour.first().click();
  await phone_economat(p);
}
export async function phone_sheet(p, numero) {
  await phone_list(p);
  await phone_row(p, numero).locator('td').nth(1).click();
  await p.getByRole('button', { name: 'Modifier', exact: true }).first().waitFor();
}
export const sheet_value = (p, libelle) => p.locator('.talvek-fiche-item').filter({ has: p.locator('dt', { hasText: libelle }) }).locator('dd').textContent();

/** What the owner's server serves this phone now: the record, and what of hers waits on the owner. */
export const served_to = (p, numero) =>
  p.evaluate(
    async ([table, n]) => {
      const token = sessionStorage.getItem('talvek-wifi-secondary-token');
      const r = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
      const record = (r.tables?.[table] ?? []).find((l) => l.num_bon_economat === n);
      return { record, attente: (r.attente_patron ?? []).filter((e) => e.id === record?.id || e.record?.num_bon_economat === n) };
    },
    [ECONOMAT_TABLE, numero],
  );

/** The owner's stored conflict of the record, each version as [author, designation, quantity, deletion]. */
export async function owner_conflict(o, id) {
  const c = (await readTable(o, 'conflits_proprietaire')).find((l) => l.id === id)?.conflit;
  return (c?.versions ?? []).map((v) => [v.auteur, v.record.designation_denree ?? null, v.record.quantite_unites ?? null, v.suppression === true]);
}

/** The let-go story, with or without a kill of the owner's whole device at the confirmation. */
async function let_go_story({ kill }) {
  await with_team(async ({ o: first, a, b, device, power_cut, aline, bintou }) => {
    let o = first;
    const ledger = new SaveLedger();
    const numero = kill ? 'ECO-LACHE-K' : 'ECO-LACHE-1';
    const autre = kill ? 'ECO-AUTRE-K' : 'ECO-AUTRE-1';
    // The owner's pulls wait; the owner edits the record (its v2), which its server does not hear yet.
    const {
      ids: [id, id_autre],
      pulls,
    } = await owner_edits_while_pulls_wait({ o, a, b, device }, numero, ['Riz', 'Riz du patron'], [[autre, 'Sel']]);

    // Aline edits the quantity from v1 and is told it is saved; Bintou deletes the other record.
    await phone_sheet(a, numero);
    await a.getByRole('button', { name: 'Modifier', exact: true }).first().click();
    await a.locator('#f-quantite_unites').fill('9');
    await save(a);
    await a.getByText(SAVED).waitFor({ timeout: 10_000 });
    await phone_sheet(a, numero);
    await a.getByText('Version 2', { exact: true }).waitFor();
    assertEqual((await sheet_value(a, /Quantit/)).trim(), '9', 'her sheet shows her quantity');
    ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { quantite_unites: 9 }, quoi: "Aline's quantity 9" });
    await phone_deletes(b, autre);
    ledger.told({ auteur: bintou, table: ECONOMAT_TABLE, id: id_autre, type: 'delete', quoi: "Bintou's deletion" });

    if (kill) {
      // The owner pulls and stores both changes; its confirmation reaches the server, and the
      // whole device goes down before the page hears the answer or applies anything.
      await pulls.release({ cut_at_confirmation: true });
      assertEqual((await readTable(o, 'reception_equipe')).length, 2, 'both changes stored on the owner, not applied');
      o = await power_cut();
      await team_screen(o);
      await sharing_badge(o, 'Partage arrêté');
      await o.getByTestId('btn-toggle-wifi').click();
      await sharing_badge(o, "Partage d'équipe actif");
    } else {
      void pulls.release();
    }

    // The owner keeps a conflict (its v2 against her quantity 9) and puts its dialog off; its next
    // snapshot answers the confirmation, and its server serves the owner's version again.
    await wait_until("Aline's version kept in the owner's conflict", async () => (await owner_conflict(o, id)).some(([auteur, , q]) => auteur === aline && String(q) === '9'), 30_000);
    const dialog = o.getByTestId('modal-conflits-sync');
    await dialog.waitFor({ timeout: 30_000 });
    await dialog.getByRole('button', { name: 'Reporter' }).click();
    await wait_until('the server let go of her version', async () => {
      const s = await served_to(a, numero);
      return s.record?.designation_denree === 'Riz du patron' && s.attente.length === 1;
    }, 30_000);
    const servi = await served_to(a, numero);
    assertEqual([String(servi.record.quantite_unites), servi.attente[0].record?.quantite_unites], ['4', 9], "the owner's record served, hers named as waiting");

    // Her phone still shows her version, saying it waits on the owner, in the list and on the sheet.
    await phone_list(a);
    await phone_row(a, numero).getByTestId('attente-patron').filter({ hasText: 'Votre version attend le patron' }).waitFor({ timeout: 15_000 });
    await phone_sheet(a, numero);
    await a.getByTestId('attente-patron-fiche').filter({ hasText: 'attend la décision du patron' }).waitFor();
    assertEqual((await sheet_value(a, /Quantit/)).trim(), '9', 'her quantity, not the owner\'s');
    await (kill ? shot(a, 'equipe-telephone-version-attend-patron-coupure') : shots_in_themes(a, 'equipe-telephone-version-attend-patron'));

    // She edits the designation from what she is shown (her version) and is told it is saved.
    await a.getByRole('button', { name: 'Modifier', exact: true }).first().click();
    assertEqual(await a.locator('#f-quantite_unites').inputValue(), '9', 'her edit starts from her waiting version');
    await a.locator('#f-designation_denree').fill('Riz (Aline)');
    await save(a);
    await a.getByText(SAVED).waitFor({ timeout: 10_000 });
    ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, valeurs: { designation_denree: 'Riz (Aline)' }, quoi: "Aline's later designation", depuis_sienne: true });

    // Quantity 9 is still in the owner's dialog, by her name, with her later designation.
    await wait_until('her later version joins the conflict', async () => (await owner_conflict(o, id)).some(([auteur, d]) => auteur === aline && d === 'Riz (Aline)'), 30_000);
    assertEqual(await owner_conflict(o, id), [[aline, 'Riz (Aline)', 9, false]], 'her later version, made from her first, carries quantity 9');
    assertEqual((await owner_record(o, numero)).designation_denree, 'Riz du patron', "the owner's record as it kept it");
    await ledger.check(o);
    await o.getByTestId('btn-conflits-resoudre').click();
    await dialog.getByRole('columnheader', { name: new RegExp(`^Version de ${ALINE}`) }).waitFor({ timeout: 10_000 });
    assertEqual(await dialog.locator('tbody tr').filter({ hasText: 'Quantité' }).locator('td').nth(2).textContent(), '9', 'the dialog offers quantity 9');
  });
}

export const tests = [
  {
    name: "a member's version the owner keeps in a conflict stays hers on her phone, with its word, once the server let go of it; her next edit starts from it and the owner's dialog keeps quantity 9",
    timeout: TEAM_STORY_LIMIT_MS,
    run: () => let_go_story({ kill: false }),
  },
  {
    name: "the same with the owner's whole device killed at the confirmation (kill -9 of the host and its page, restart): her version waits on her phone and stays in the owner's dialog",
    timeout: TEAM_STORY_LIMIT_MS,
    run: () => let_go_story({ kill: true }),
  },
  {
    name: "a member's deletion met as a conflict reads as her deletion waiting on the owner; another member's edit of that record is told whose deletion waits",
    timeout: TEAM_STORY_LIMIT_MS,
    async run() {
      await with_team(async ({ o, a, b, device, aline, bintou }) => {
        const ledger = new SaveLedger();
        const numero = 'ECO-LACHE-S';
        const {
          ids: [id],
          pulls,
        } = await owner_edits_while_pulls_wait({ o, a, b, device }, numero, ['Huile', 'Huile du patron']);

        // Bintou opens her form on v1; Aline deletes the record from v1 and is told it is deleted.
        await phone_sheet(b, numero);
        await b.getByRole('button', { name: 'Modifier', exact: true }).first().click();
        await b.locator('#f-designation_denree').fill('Huile (Bintou)');
        await phone_deletes(a, numero);
        ledger.told({ auteur: aline, table: ECONOMAT_TABLE, id, type: 'delete', quoi: "Aline's deletion" });

        // Bintou's save meets Aline's deletion waiting on the owner: she is told whose it is.
        await save(b);
        await b
          .getByText(`Cette fiche a été supprimée par ${ALINE} ; sa suppression attend la décision du patron : votre version lui est transmise et il décidera.`)
          .waitFor({ timeout: 10_000 });
        assertEqual(await b.getByText('supprimée sur le poste patron', { exact: false }).count(), 0, 'not blamed on the owner');
        ledger.told({ auteur: bintou, table: ECONOMAT_TABLE, id, valeurs: { designation_denree: 'Huile (Bintou)' }, quoi: "Bintou's edit handed to the owner" });

        // The owner pulls both: its v2 against Aline's deletion, and Bintou's version, kept for its choice.
        void pulls.release();
        await wait_until('both kept in the owner\'s conflict', async () => (await owner_conflict(o, id)).length === 2, 30_000);
        assertEqual(await owner_conflict(o, id), [[aline, null, null, true], [bintou, 'Huile (Bintou)', 4, false]], 'her deletion and his version, by name');
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 30_000 });
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await ledger.check(o);

        // Aline's phone lists the record again (the owner kept it while it decides) as her deletion waiting.
        await wait_until('her deletion named as waiting', async () => (await served_to(a, numero)).attente.some((e) => e.suppression === true), 30_000);
        await phone_list(a);
        await phone_row(a, numero).getByTestId('attente-patron').filter({ hasText: 'Votre suppression attend le patron' }).waitFor({ timeout: 15_000 });
        await phone_sheet(a, numero);
        await a.getByTestId('attente-patron-fiche').filter({ hasText: 'votre suppression attend la décision du patron' }).waitFor();
        await shots_in_themes(a, 'equipe-telephone-suppression-attend-patron');
        // Bintou's phone tells of his own version handed to the owner, never of Aline's deletion.
        await phone_list(b);
        await phone_row(b, numero).getByTestId('attente-patron').filter({ hasText: 'Votre version attend le patron' }).waitFor({ timeout: 15_000 });
        await phone_sheet(b, numero);
        assertEqual((await sheet_value(b, 'Denrées')).trim(), 'Huile (Bintou)', 'his version on his sheet');

        // The owner answers: Aline's deletion taken. Her phone no longer lists the record.
        await o.getByTestId('btn-conflits-resoudre').click();
        await dialog.getByRole('button', { name: `Accepter la suppression de ${ALINE}` }).click();
        await dialog.waitFor({ state: 'detached' });
        ledger.answered(ECONOMAT_TABLE, id);
        await phone_row(a, numero).waitFor({ state: 'detached', timeout: 15_000 });
        await ledger.check(o);
      });
    },
  },
];
