// The owner's choices against what arrives from two members' phones, with the real team server on
// loopback: a record the owner brings back goes on above the version it was deleted at, so a
// phone's stale offline edit meets the conflict; a choice made on a dialog whose versions changed
// while it was open keeps exactly the version chosen, or asks again and says what came.
import { assert, assertEqual } from './harness.mjs';
import { OWNER_DECIDES, phone_economat, phone_edit, phone_sheet_shows, served_ids, wait_until, with_owner_and_two_phones } from './team_conflicts.e2e.mjs';
import { dialog_screens } from './team_form_conflicts.e2e.mjs';
import { create_record, edit_designation, owner_record, save, TEAM_STORY_LIMIT_MS } from './team_screens.e2e.mjs';

const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const OFFLINE = 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.';
const CONFIRM = { name: 'Confirmer la suppression' };
const notice = (quoi) => `Arrivé pendant que cette fenêtre était ouverte : ${quoi}. Rien n'a été enregistré : comparez de nouveau et choisissez.`;

/** Both phones list the record. */
async function both_list(a, b, numero) {
  for (const p of [a.page, b.page]) {
    await phone_economat(p);
    await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
  }
}

/** The served copy's version of the record, as a phone reads it now. */
const served_version = (p, numero) =>
  p.evaluate(async (n) => {
    const token = sessionStorage.getItem('talvek-wifi-secondary-token');
    const r = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
    return (r.tables?.economat_vivres_dons_nature ?? []).find((l) => l.num_bon_economat === n)?.version_enregistrement;
  }, numero);

export const tests = [
  {
    name: "\"Restaurer avec ma saisie\" brings the record back above the version it was deleted at: a phone's offline edit made from the old version meets the conflict and the owner's input stays",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-REST-1';
        await create_record(o, numero, 'Farine');
        await both_list(a, b, numero);

        // B edits its copy (version 1) while cut off; the owner's form is open; A deletes the record.
        await b.context.route('**/api/wifi/**', (route) => route.abort());
        await phone_edit(b.page, numero, 'Farine de B, hors ligne');
        await save(b.page);
        await b.page.getByText(OFFLINE).waitFor();
        await edit_designation(o, numero, 'Farine du poste');
        await a.page.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
        await a.page.locator('.talvek-card .talvek-btn.destructif').click();
        await a.page.getByRole('dialog', CONFIRM).getByRole('button', CONFIRM).click();
        await a.page.getByText('1 élément(s) supprimé(s) définitivement.').waitFor({ timeout: 30_000 });
        await wait_until("A's deletion applied on the owner", async () => (await owner_record(o, numero)) === undefined, 30_000);

        // The owner's save asks; it brings the record back with its input, above version 1.
        await save(o);
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.getByTestId('conflit-garder-local').filter({ hasText: 'Restaurer avec ma saisie' }).click();
        await o.getByText('Modifications enregistrées.').waitFor();
        assertEqual((await owner_record(o, numero))?.version_enregistrement, 2, 'restored above the version it was deleted at');
        await wait_until('the restored version served', async () => (await served_version(a.page, numero)) === 2, 30_000);

        // B comes back: its edit from version 1 meets the conflict, on the server and on B's phone.
        await b.context.unroute('**/api/wifi/**');
        const conflit = b.page.getByTestId('modal-conflits-sync');
        await conflit.waitFor({ timeout: 30_000 });
        const differe = await conflit.locator('tr[data-differe="1"]').allTextContents();
        assert(differe.some((t) => t.includes('Farine de B, hors ligne') && t.includes('Farine du poste')), `B compares its edit with the owner's input: ${differe}`);
        assertEqual((await owner_record(o, numero))?.designation_denree, 'Farine du poste', "the owner's restored input stays");
        assertEqual(await served_version(a.page, numero), 2, 'nothing written over it on the server');
        assertEqual(await o.getByTestId('modal-conflits-sync').count(), 0, 'nothing for the owner to settle');
      }, 'gestionnaire');
    },
  },
  {
    name: "\"Prendre la version de Aline Mabika\" on the owner's form question, once Bintou's newer version came while it was open, asks again naming Bintou; the choice then keeps Bintou's version, as said",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-CHX-1';
        await create_record(o, numero, 'Sucre');
        await both_list(a, b, numero);

        // The owner's form is open on version 1; Aline's edit is applied; the owner's save asks.
        await edit_designation(o, numero, 'Sucre du poste');
        await phone_edit(a.page, numero, 'Sucre roux (Aline)');
        await save(a.page);
        await a.page.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
        await wait_until("Aline's edit applied", async () => (await owner_record(o, numero))?.designation_denree === 'Sucre roux (Aline)', 30_000);
        await save(o);
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.getByTestId('conflit-prendre-distant').filter({ hasText: 'Prendre la version de Aline Mabika' }).waitFor({ timeout: 30_000 });

        // Bintou's edit of Aline's version lands while the question is open.
        await phone_sheet_shows(b.page, numero, 'Sucre roux (Aline)');
        await phone_edit(b.page, numero, 'Sucre blanc (Bintou)');
        await save(b.page);
        await b.page.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
        await wait_until("Bintou's edit applied", async () => (await owner_record(o, numero))?.designation_denree === 'Sucre blanc (Bintou)', 30_000);

        // The choice the dialog showed is no longer what the record holds: it asks again.
        await dialog.getByTestId('conflit-prendre-distant').click();
        const avis = dialog.getByTestId('conflit-arrivee');
        await avis.waitFor({ timeout: 30_000 });
        assertEqual(await avis.textContent(), notice('la version de Bintou Sarr (v3)'), 'what came, by name and version');
        assertEqual(await dialog.getByTestId('conflit-prendre-distant').textContent(), 'Prendre la version de Bintou Sarr', 'the choice now names Bintou');
        assert((await dialog.getByTestId('conflit-origine-distante').textContent()).startsWith('Appareil de Bintou Sarr · modifiée le '), "Bintou's version shown");
        assertEqual(await o.getByText('Version de Aline Mabika conservée', { exact: false }).count(), 0, "never told Aline's version was kept");
        await dialog_screens(o, 'equipe-conflit-formulaire-redemande');

        await dialog.getByTestId('conflit-prendre-distant').click();
        await o.getByText("Version de Bintou Sarr conservée : votre saisie n'a pas été enregistrée.").waitFor();
        assertEqual((await owner_record(o, numero))?.designation_denree, 'Sucre blanc (Bintou)', 'the record holds the version the message names');
      });
    },
  },
  {
    name: "the owner's dialog over a deleted record says when Bintou's version comes while it shows Aline's; \"Restaurer avec la version de Aline Mabika\" then restores exactly Aline's, above every version",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-CHX-2';
        await create_record(o, numero, 'Farine');
        await both_list(a, b, numero);

        // Aline edits offline, Bintou's form is open; the owner deletes the record.
        await a.context.route('**/api/wifi/**', (route) => route.abort());
        await phone_edit(a.page, numero, 'Farine de manioc (Aline)');
        await save(a.page);
        await a.page.getByText(OFFLINE).waitFor();
        await phone_edit(b.page, numero, 'Farine de maïs (Bintou)');
        await o.getByRole('checkbox', { name: `Sélectionner ${numero}` }).check();
        await o.getByRole('button', { name: 'Supprimer (1)' }).click();
        await o.getByRole('dialog', CONFIRM).getByRole('button', CONFIRM).click();
        await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        await wait_until('the deletion on the server', async () => !(await served_ids(b.page)).includes(numero), 30_000);

        // Aline's version comes first: the dialog offers it alone.
        await a.context.unroute('**/api/wifi/**');
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.getByTestId('conflit-prendre-distant').filter({ hasText: 'Restaurer avec la version de Aline Mabika' }).waitFor({ timeout: 30_000 });
        assertEqual(await dialog.getByTestId('conflit-arrivee').count(), 0, 'nothing came yet');

        // Bintou's comes while it is open: the dialog says so and shows both.
        await save(b.page);
        await b.page.getByText(OWNER_DECIDES).waitFor({ timeout: 30_000 });
        const avis = dialog.getByTestId('conflit-arrivee');
        await avis.waitFor({ timeout: 30_000 });
        assertEqual(await avis.textContent(), notice('la version de Bintou Sarr (v1)'), 'what came, by name and version');
        await dialog_screens(o, 'equipe-conflit-version-arrivee');

        await dialog.getByRole('button', { name: 'Restaurer avec la version de Aline Mabika' }).click();
        await dialog.waitFor({ state: 'detached' });
        await o.getByText(`Conflit résolu sur « ${LABEL(numero)} » (fiche restaurée avec la version de Aline Mabika).`).waitFor();
        const r = await owner_record(o, numero);
        assertEqual([r?.designation_denree, r?.version_enregistrement], ['Farine de manioc (Aline)', 2], "exactly Aline's version, above every version in play");
        await wait_until('served to the phones', async () => (await served_version(b.page, numero)) === 2, 30_000);
      });
    },
  },
];
