// A phone's conflict dialog against the real team server, with two members' phones: it shows what
// the server holds at each read, a "keep mine" never replaces a version its dialog did not show,
// a record the owner deleted goes to the owner's decision, and the server's own reason for not
// taking a change now is what the phone says.
import { PHONE_CONTEXT, assert, assertEqual, openPage } from './harness.mjs';
import { dialog_shots, phone_economat, phone_edit, phone_sheet_shows, served_ids, wait_until, with_owner_and_two_phones } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, invite, owner_record, save, shot, with_owner } from './team_screens.e2e.mjs';

const TABLE = 'economat_vivres_dons_nature';
const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const SAVED = 'Modifications enregistrées.';
const NEWER = 'Une version plus récente de cette fiche est arrivée sur le poste patron : comparez-la à la vôtre avant de choisir.';
const RATE = 'Trop de modifications envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.';

/** The record as the owner's server serves it to this phone now. */
const served_record = (p, numero) =>
  p.evaluate(
    async ([table, n]) => {
      const token = sessionStorage.getItem('talvek-wifi-secondary-token');
      const r = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
      return (r.tables?.[table] ?? []).find((l) => l.num_bon_economat === n);
    },
    [TABLE, numero],
  );

/** Both phones list the owner's new record. */
async function both_phones_list(a, b, numero) {
  for (const p of [a.page, b.page]) {
    await phone_economat(p);
    await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 10_000 });
  }
}

/** B saves its edit first; A's save on the same old version meets B's in A's dialog. */
async function b_then_a_save(a, b, numero, par_b, par_a) {
  await phone_edit(b.page, numero, par_b);
  await phone_edit(a.page, numero, par_a);
  await save(b.page);
  await b.page.getByText(SAVED).waitFor({ timeout: 10_000 });
  await save(a.page);
  const dialog = a.page.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 10_000 });
  await distant_shows(dialog, par_b);
  return dialog;
}

/** B edits and saves the record again, told it is saved. */
async function b_saves_again(b, numero, designation) {
  await phone_economat(b.page);
  await phone_edit(b.page, numero, designation);
  await save(b.page);
  await b.page.getByText(SAVED).waitFor({ timeout: 10_000 });
}

/** The dialog's other column holds that designation (the comparison's third cell). */
const distant_shows = (dialog, designation, timeout = 10_000) =>
  dialog.locator('tbody tr').filter({ hasText: 'Denrées, linge ou médicaments' }).locator('td').nth(2).filter({ hasText: designation }).waitFor({ timeout });

export const tests = [
  {
    name: "A's \"keep mine\" over a version its dialog never showed meets a fresh refusal and the dialog shows B's newer version; an open dialog follows each read",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-GARDE-1';
        await create_record(o, numero, 'Farine');
        await both_phones_list(a, b, numero);
        const dialog = await b_then_a_save(a, b, numero, 'Farine (Bintou 1)', 'Farine (Aline)');

        // A puts the choice off and reads nothing meanwhile; B saves again.
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await a.context.route('**/api/wifi/snapshot', (route) => route.abort());
        await b_saves_again(b, numero, 'Farine (Bintou 2)');
        const v3 = await served_record(b.page, numero);
        assertEqual(v3.designation_denree, 'Farine (Bintou 2)', "B's second save is served");

        // A's dialog still shows B's first version: keeping its own over it is refused by the server.
        await a.page.getByTestId('btn-conflits-wifi').click();
        await distant_shows(dialog, 'Farine (Bintou 1)');
        await a.page.getByTestId('conflit-garder-local').click();
        await distant_shows(dialog, 'Farine (Bintou 2)');
        assert(
          (await dialog.locator('thead th').nth(2).textContent()).startsWith(`Version distante de Bintou Sarr (v${v3.version_enregistrement})`),
          'the newer version, by its author, numbered',
        );
        await a.page.getByText(NEWER).waitFor({ state: 'attached' });
        assertEqual(await a.page.getByText(/^Conflit résolu/).count(), 0, 'not told it was settled');
        assertEqual((await served_record(b.page, numero)).designation_denree, 'Farine (Bintou 2)', "B's version still served");

        // Reading again, the open dialog follows B's next save by itself.
        await a.context.unroute('**/api/wifi/snapshot');
        await a.page.getByTestId('statut-wifi-secondaire').filter({ hasText: /^Connecté/ }).waitFor({ timeout: 10_000 });
        await dialog_shots(a.page, 'equipe-conflit-telephone-version-recente');
        await b_saves_again(b, numero, 'Farine (Bintou 3)');
        await distant_shows(dialog, 'Farine (Bintou 3)', 15_000);

        // Kept over the version shown: it goes, on the owner and on B's phone.
        await a.page.getByTestId('conflit-garder-local').click();
        await dialog.waitFor({ state: 'detached' });
        await a.page.getByText(`Conflit résolu sur « ${LABEL(numero)} » : votre dernière version a été envoyée au poste patron.`).waitFor();
        await wait_until('A\'s version on the owner', async () => (await owner_record(o, numero))?.designation_denree === 'Farine (Aline)', 10_000);
        await phone_economat(b.page);
        await phone_sheet_shows(b.page, numero, 'Farine (Aline)');
      });
    },
  },
  {
    name: "a record the owner deleted while A's dialog is open is shown deleted there; handing A's version to the owner leads to the owner's decision, never served meanwhile",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-GARDE-2';
        await create_record(o, numero, 'Farine');
        await both_phones_list(a, b, numero);
        const dialog = await b_then_a_save(a, b, numero, 'Farine (Bintou)', 'Farine (Aline)');

        // The owner deletes the version its list shows: B's, once its run has brought it (a deletion
        // over a version that changed meanwhile is asked again, which is not this story).
        await o.locator('tbody tr').filter({ hasText: numero }).filter({ hasText: 'Farine (Bintou)' }).waitFor({ timeout: 30_000 });
        await o.getByRole('checkbox', { name: `Sélectionner ${numero}` }).check();
        await o.getByRole('button', { name: 'Supprimer (1)' }).click();
        await o.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
        await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();

        // A's open dialog follows: deleted on the owner, no version left to take.
        await dialog.getByText('Suppression du poste patron').waitFor({ timeout: 15_000 });
        assert((await dialog.getByTestId('conflit-origine-distante').textContent()).startsWith('Poste patron · supprimée le '), 'the deletion, dated');
        assertEqual(await dialog.getByTestId('conflit-prendre-distant').textContent(), 'Abandonner ma version', 'giving up');
        assertEqual(await dialog.getByTestId('conflit-garder-local').textContent(), 'Transmettre ma version au patron', 'the owner decides');
        assertEqual(await dialog.getByText('Prendre la version distante').count(), 0, 'no other version offered');
        await dialog_shots(a.page, 'equipe-conflit-telephone-supprimee');

        await dialog.getByTestId('conflit-garder-local').click();
        await dialog.waitFor({ state: 'detached' });
        await a.page.getByText(`Conflit résolu sur « ${LABEL(numero)} » : votre version est transmise au poste patron, qui décidera de la garder ou non.`).waitFor();
        const choix = o.getByTestId('modal-conflits-sync');
        await choix.getByRole('button', { name: 'Restaurer avec la version de Aline Mabika' }).waitFor({ timeout: 20_000 });
        assertEqual(await owner_record(o, numero), undefined, 'not revived on the owner');
        for (const p of [a.page, b.page]) assert(!(await served_ids(p)).includes(numero), 'served to no one while the owner decides');

        await choix.getByRole('button', { name: 'Restaurer avec la version de Aline Mabika' }).click();
        await choix.waitFor({ state: 'detached' });
        assertEqual((await owner_record(o, numero))?.designation_denree, 'Farine (Aline)', "A's version restored on the owner");
        await wait_until('the restored record served', async () => (await served_ids(b.page)).includes(numero), 10_000);
        await phone_sheet_shows(b.page, numero, 'Farine (Aline)');
      });
    },
  },
  {
    name: "a member over the change limit is told the server's reason, and the change waits on the phone",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        await o.getByTestId('collab-role').selectOption('gestionnaire');
        const code = await invite(o, 'Aline Mabika');
        const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        const p = phone.page;
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await o.getByTestId('btn-accepter-demande-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
        const numero = 'ECO-LIMITE-1';
        await create_record(o, numero, 'Sucre');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 10_000 });

        // The member's changes of the last minute reach the limit (deletions of records that never
        // existed cost the owner nothing but count all the same).
        const refus = await p.evaluate(async (table) => {
          const token = sessionStorage.getItem('talvek-wifi-secondary-token');
          for (let i = 0; i < 400; i++) {
            const r = await fetch('/api/wifi/mutate', {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
              body: JSON.stringify({ type: 'delete', table, id: `jamais-${i}`, op_uuid: `limite-${i}-${Date.now()}` }),
            });
            if (r.status === 503) return { i, body: await r.json() };
          }
          return null;
        }, TABLE);
        assert(refus !== null && refus.i >= 100, `the limit is reached: ${JSON.stringify(refus)}`);
        assertEqual(refus.body.erreur, RATE, "the server's reason");

        await phone_edit(p, numero, 'Sucre roux');
        await save(p);
        await p.getByText(RATE).waitFor({ timeout: 10_000 });
        assertEqual(await p.getByText('Poste patron momentanément indisponible', { exact: false }).count(), 0, 'not blamed on the owner');
        await p.getByTestId('compteur-brouillons-wifi').filter({ hasText: '1 opération(s) en attente' }).waitFor();
        const file = await p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-offline-queue') ?? '[]'));
        assertEqual(file.map((m) => m.record?.designation_denree), ['Sucre roux'], 'the change waits in the queue');
        assertEqual((await owner_record(o, numero)).designation_denree, 'Sucre', 'nothing reached the owner');
        for (const theme of ['clair', 'sombre']) {
          await p.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
          await shot(p, `equipe-telephone-limite-${theme}`);
        }
        await phone.context.close();
      });
    },
  },
];
