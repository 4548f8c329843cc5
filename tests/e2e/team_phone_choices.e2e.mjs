// A phone's choice in its conflict dialog does what the dialog shows, against the real team server:
// the latest local change of the record (a save or a deletion) is what is shown and sent, over the
// version shown; two phones' "keep mine" one after the other do not pass over each other; every
// version is named by its author's device, with the number the owner gives it, and each column is
// headed by its author and the version it was made from; after "Reporter" the message leads back
// to the choice.
import { assert, assertEqual } from './harness.mjs';
import { dialog_shots, phone_economat, phone_edit, wait_until, with_owner_and_two_phones } from './team_conflicts.e2e.mjs';
import { create_record, each_size_and_theme, edit_designation, owner_record, owner_saves_and_pushes, owner_then_phone_save, save, shot, TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const SAVED = 'Modifications enregistrées.';
const WAITS_FOR_CHOICE = 'Opération mise en attente : elle partira une fois le conflit de cette fiche résolu.';
const NEWER = 'Une version plus récente de cette fiche est arrivée sur le poste patron : comparez-la à la vôtre avant de choisir.';
const HEADING = /^Version distante (du poste patron|de .+?|\/ Maître) \(v(\d+)\)$/;

/** The comparison's cell of the designation in a column (1: this device's, 2: the other side's). */
const designation_cell = (dialog, column) => dialog.locator('tbody tr').filter({ hasText: 'Denrées, linge ou médicaments' }).locator('td').nth(column);

/** The headings of the comparison's columns, without the origin line under each. */
const column_headings = (dialog) => dialog.locator('thead tr').first().locator('th').evaluateAll((ths) => ths.map((th) => th.firstChild?.textContent ?? ''));

/** The heading, its author and version number, and the origin line of the dialog's other column. */
async function other_side(dialog) {
  const entete = (await column_headings(dialog))[2] ?? '';
  const numero = entete.match(HEADING);
  assert(numero !== null, `numbered heading: ${entete}`);
  return { entete, qui: numero[1], version: Number(numero[2]), origine: (await dialog.getByTestId('conflit-origine-distante').textContent()) ?? '' };
}

/** The heading of the phone's own column. */
const own_heading = async (dialog) => (await column_headings(dialog))[1];

/** The owner saves a new designation of the record from its list, and its server holds it. */
async function owner_saves(o, numero, designation) {
  await edit_designation(o, numero, designation);
  await owner_saves_and_pushes(o);
}

/** The phone reads the owner's server now, as its banner's "Synchroniser" does. */
async function phone_reads(p) {
  await p.getByTestId('btn-sync-wifi-maintenant').click();
  await p.getByTestId('statut-wifi-secondaire').filter({ hasText: /^Connecté/ }).waitFor({ timeout: 30_000 });
}

const focused_testid = (p) => p.evaluate(() => (document.activeElement === document.body ? 'body' : (document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName)));

/** The owner and an accepted manager's phone whose save met the owner's newer version: the phone's dialog is open. */
async function phone_meets_owner_version(o, p, numero, mine, owners) {
  await create_record(o, numero, 'Riz');
  await phone_economat(p);
  await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
  await phone_edit(p, numero, mine);
  await edit_designation(o, numero, owners);
  return owner_then_phone_save(o, p);
}

export const tests = [
  {
    name: 'a deletion made after "Reporter" is said to wait and is shown in the dialog; kept over a version that moved on since, it meets that version, and nothing is lost',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const numero = 'ECO-SUPPR-ATTENTE';
        const dialog = await phone_meets_owner_version(o, p, numero, 'Riz (Aline)', 'Riz (patron v2)');
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await dialog.waitFor({ state: 'detached' });

        // Deleted from her list while the choice waits: the deletion waits too, and she is told so.
        await p.getByRole('button', { name: `Actions pour ${LABEL(numero)}` }).click();
        await p.getByRole('dialog', { name: `Actions — ${LABEL(numero)}` }).getByRole('button', { name: 'Supprimer' }).click();
        await p.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
        await p.getByText(WAITS_FOR_CHOICE).waitFor();
        assertEqual(await p.getByText('supprimé(s) définitivement', { exact: false }).count(), 0, 'not told it is deleted');
        await p.getByTestId('compteur-brouillons-wifi').filter({ hasText: '1 opération(s) en attente' }).waitFor();
        await each_size_and_theme(p, [[390, 844], [1280, 800]], (tag) => shot(p, `equipe-telephone-suppression-en-attente-${tag}`));
        await p.setViewportSize({ width: 360, height: 740 });

        // The owner saves again; her dialog, shown again, holds her deletion against that version.
        await owner_saves(o, numero, 'Riz (patron v3)');
        await phone_reads(p);
        await p.getByTestId('btn-revoir-conflit').click();
        await designation_cell(dialog, 2).filter({ hasText: 'Riz (patron v3)' }).waitFor({ timeout: 30_000 });
        // Her deletion follows her edit made from version 1, which met the owner's.
        await dialog.getByText('Ma suppression (depuis v1)').waitFor();
        assertEqual(await dialog.getByTestId('conflit-garder-local').textContent(), 'Garder la suppression', 'her side is the deletion');
        assertEqual(await designation_cell(dialog, 1).textContent(), '—', 'her deleted side holds no value');
        assert((await other_side(dialog)).origine.startsWith('Poste patron · modifiée le '), "the owner's version, named");
        await dialog_shots(p, 'equipe-conflit-telephone-suppression-locale');

        // The owner saves once more while her dialog still shows version 3: keeping the deletion meets it.
        await phone.context.route('**/api/wifi/snapshot', (route) => route.abort());
        await owner_saves(o, numero, 'Riz (patron v4)');
        await dialog.getByTestId('conflit-garder-local').click();
        await p.getByText(NEWER).waitFor({ timeout: 30_000 });
        await designation_cell(dialog, 2).filter({ hasText: 'Riz (patron v4)' }).waitFor();
        assertEqual(await dialog.getByTestId('conflit-garder-local').textContent(), 'Garder la suppression', 'still her deletion');
        assertEqual((await owner_record(o, numero))?.designation_denree, 'Riz (patron v4)', "the owner's last save is still there");

        // She takes the owner's version: the record stays, on the owner and on her phone.
        await phone.context.unroute('**/api/wifi/snapshot');
        await dialog.getByTestId('conflit-prendre-distant').click();
        await dialog.waitFor({ state: 'detached' });
        await p.getByText(`Conflit résolu sur « ${LABEL(numero)} » : la version du poste patron est conservée, votre suppression est abandonnée.`).waitFor();
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        await p.getByTestId('compteur-brouillons-wifi').waitFor({ state: 'detached' });
        const garde = await owner_record(o, numero);
        assertEqual([garde?.designation_denree, garde?.version_enregistrement], ['Riz (patron v4)', 4], "the owner's version 4, kept");
      });
    },
  },
  {
    name: 'two edits saved offline: the dialog shows the last one, headed by the version it was made from, and "keep mine" sends that one',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const numero = 'ECO-DEUX-SAISIES';
        await create_record(o, numero, 'Mil');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        await phone.context.setOffline(true);
        for (const designation of ['Mil (Aline 1)', 'Mil (Aline 2)']) {
          await phone_edit(p, numero, designation);
          await save(p);
          await p.getByText('Hors ligne', { exact: false }).first().waitFor();
        }
        await p.getByTestId('compteur-brouillons-wifi').filter({ hasText: '2 opération(s) en attente' }).waitFor();
        await owner_saves(o, numero, 'Mil (patron)');
        // Back on the network: the phone's next tick sends the first edit, which meets the owner's.
        await phone.context.setOffline(false);
        const dialog = p.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 30_000 });
        await designation_cell(dialog, 1).filter({ hasText: 'Mil (Aline 2)' }).waitFor();
        const { entete } = await other_side(dialog);
        assertEqual(entete, 'Version distante du poste patron (v2)', "the owner's version, by its author");
        assertEqual(await own_heading(dialog), 'Ma version locale (depuis v1)', 'hers, made from version 1');
        // Each button names the column it takes, by the same words.
        for (const nom of ['Prendre la version distante du poste patron (v2)', 'Garder ma version locale — Ma version locale (depuis v1)']) {
          assertEqual(await dialog.getByRole('button', { name: nom, exact: true }).count(), 1, `the button « ${nom} »`);
        }

        await dialog.getByTestId('conflit-garder-local').click();
        await dialog.waitFor({ state: 'detached' });
        await wait_until('her last edit on the owner', async () => (await owner_record(o, numero))?.designation_denree === 'Mil (Aline 2)', 30_000);
        assertEqual((await owner_record(o, numero))?.version_enregistrement, 3, "kept over the owner's version 2");
      });
    },
  },
  {
    name: 'two phones keep their own one after the other over the same version: the second meets the first, named by its member',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-DEUX-GARDES';
        await create_record(o, numero, 'Sel');
        for (const [m, designation] of [
          [a, 'Sel (Aline)'],
          [b, 'Sel (Bintou)'],
        ]) {
          await phone_economat(m.page);
          await phone_edit(m.page, numero, designation);
        }
        await owner_saves(o, numero, 'Sel (patron)');
        const dialogs = [];
        for (const m of [a, b]) {
          await save(m.page);
          const dialog = m.page.getByTestId('modal-conflits-sync');
          await designation_cell(dialog, 2).filter({ hasText: 'Sel (patron)' }).waitFor({ timeout: 30_000 });
          dialogs.push(dialog);
        }
        // B's dialog reads nothing more: it still shows the owner's version when B chooses.
        await b.context.route('**/api/wifi/snapshot', (route) => route.abort());
        await dialogs[0].getByTestId('conflit-garder-local').click();
        await a.page.getByText(`Conflit résolu sur « ${LABEL(numero)} » : votre dernière version a été envoyée au poste patron.`).waitFor();
        await dialogs[1].getByTestId('conflit-garder-local').click();
        await b.page.getByText(NEWER).waitFor({ timeout: 30_000 });
        await designation_cell(dialogs[1], 2).filter({ hasText: 'Sel (Aline)' }).waitFor();
        const vue = await other_side(dialogs[1]);
        assertEqual(vue.version, 3, "Aline's version, numbered");
        assert(vue.origine.startsWith('Appareil de Aline Mabika · '), `named by its member: ${vue.origine}`);
        await wait_until("Aline's version on the owner", async () => (await owner_record(o, numero))?.designation_denree === 'Sel (Aline)', 30_000);
        assertEqual((await owner_record(o, numero))?.version_enregistrement, 3, 'the same number on the owner');

        // Kept again over the version B now sees: it goes.
        await b.context.unroute('**/api/wifi/snapshot');
        await dialogs[1].getByTestId('conflit-garder-local').click();
        await dialogs[1].waitFor({ state: 'detached' });
        await wait_until("Bintou's version on the owner", async () => (await owner_record(o, numero))?.designation_denree === 'Sel (Bintou)', 30_000);
      });
    },
  },
  {
    name: "a phone heads its own column by the version it was made from and names another member's version by that member and the owner's by \"Poste patron\", with the owner's version numbers",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async ({ o, a, b }) => {
        const numero = 'ECO-AUTEURS';
        await create_record(o, numero, 'Riz');
        for (const m of [a, b]) {
          await phone_economat(m.page);
          await m.page.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        }
        await edit_designation(o, numero, 'Riz (patron)');
        await phone_edit(b.page, numero, 'Riz (Bintou)');
        await phone_edit(a.page, numero, 'Riz (Aline)');
        await save(a.page);
        await a.page.getByText(SAVED).waitFor({ timeout: 30_000 });
        await wait_until("Aline's version on the owner", async () => (await owner_record(o, numero))?.designation_denree === 'Riz (Aline)', 30_000);

        // Bintou's save meets Aline's version: named by Aline, never by the owner's PC.
        await save(b.page);
        const telephone = b.page.getByTestId('modal-conflits-sync');
        await designation_cell(telephone, 2).filter({ hasText: 'Riz (Aline)' }).waitFor({ timeout: 30_000 });
        const vue = await other_side(telephone);
        const base = (await owner_record(o, numero)).version_enregistrement - 1;
        assertEqual(vue.entete, `Version distante de Aline Mabika (v${base + 1})`, "Aline's version, by her name");
        assertEqual(await own_heading(telephone), `Ma version locale (depuis v${base})`, "Bintou's, from the version Aline's replaced");
        assert(vue.origine.startsWith('Appareil de Aline Mabika · modifiée le '), `Aline's, by her device: ${vue.origine}`);
        assertEqual(await telephone.getByText('Poste patron', { exact: false }).count(), 0, "not the owner's PC");
        await dialog_shots(b.page, 'equipe-conflit-telephone-version-membre');

        // The owner's open form meets the same version: the same number, the same author.
        await save(o);
        const poste = o.getByTestId('modal-conflits-sync');
        await poste.waitFor({ timeout: 30_000 });
        const entete = await poste.locator('thead th').nth(2).textContent();
        assert(entete?.startsWith(`Version enregistrée (v${vue.version})`), `the owner numbers it v${vue.version} too: ${entete}`);
        assert((await poste.getByTestId('conflit-origine-distante').textContent())?.startsWith('Appareil de Aline Mabika · '), 'named by Aline there too');

        // The owner keeps its input: Bintou's dialog follows with the owner's version, named so.
        await poste.getByTestId('conflit-garder-local').click();
        await poste.waitFor({ state: 'detached' });
        const proprietaire = await owner_record(o, numero);
        assertEqual(proprietaire?.designation_denree, 'Riz (patron)', "the owner's input stored");
        await designation_cell(telephone, 2).filter({ hasText: 'Riz (patron)' }).waitFor({ timeout: 30_000 });
        const suivante = await other_side(telephone);
        assertEqual(suivante.version, proprietaire.version_enregistrement, 'the number the owner gave it');
        assertEqual(suivante.entete, `Version distante du poste patron (v${proprietaire.version_enregistrement})`, "the owner's, by its author");
        assertEqual(await own_heading(telephone), `Ma version locale (depuis v${base})`, 'still hers from the same version');
        await dialog_shots(b.page, 'equipe-conflit-telephone-version-patron');
        assert(suivante.origine.startsWith('Poste patron · modifiée le '), `the owner's, by its PC: ${suivante.origine}`);
      });
    },
  },
  {
    name: 'after "Reporter" the message leads back to the choice, and the focus never falls to the page',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, null, async ({ o, p }) => {
        const numero = 'ECO-RETOUR-CHOIX';
        const dialog = await phone_meets_owner_version(o, p, numero, 'Sucre (Aline)', 'Sucre (patron)');
        await p.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        const retour = p.getByTestId('btn-revoir-conflit');
        await retour.waitFor();
        await wait_until('the focus on the way back', async () => (await focused_testid(p)) === 'btn-revoir-conflit', 15_000);
        await p.getByText('Conflit de version détecté (HTTP 409) : choisissez la version à conserver.').waitFor();
        await each_size_and_theme(p, [[390, 844], [1280, 800]], (tag) => shot(p, `equipe-telephone-retour-au-choix-${tag}`));
        await p.setViewportSize({ width: 360, height: 740 });

        await p.keyboard.press('Enter');
        await designation_cell(dialog, 1).filter({ hasText: 'Sucre (Aline)' }).waitFor();
        await dialog.getByTestId('conflit-prendre-distant').click();
        await dialog.waitFor({ state: 'detached' });
        await p.getByText(`Conflit résolu sur « ${LABEL(numero)} » : la version du poste patron est conservée, la vôtre est abandonnée.`).waitFor();
        await wait_until('the focus in the page', async () => (await focused_testid(p)) !== 'body', 15_000);
        assertEqual(await retour.count(), 0, 'no way back once chosen');
      });
    },
  },
  {
    name: '"Reporter" pressed before the save has told how it ended: the focus waits in the page, then goes to the message\'s way back once drawn',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, null, async ({ o, p }) => {
        const numero = 'ECO-RETOUR-TARDIF';
        await create_record(o, numero, 'Riz');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        await phone_edit(p, numero, 'Sel (Aline)');
        await edit_designation(o, numero, 'Sel (patron)');

        // The save tells how it ended after the read that follows its refused change: that read is
        // held, so the dialog opens and closes before the message is drawn, as on a busy phone.
        let envoye = false;
        let tenues = 0;
        let lacher = () => undefined;
        const lache = new Promise((r) => (lacher = r));
        await p.route('**/api/wifi/mutate', (route) => {
          envoye = true;
          return route.continue();
        });
        await p.route('**/api/wifi/snapshot**', async (route) => {
          if (envoye) {
            tenues += 1;
            await lache;
          }
          await route.continue().catch(() => undefined);
        });
        const dialog = await owner_then_phone_save(o, p);
        await wait_until("the read after the refusal held", async () => tenues > 0, 30_000);
        await p.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        const retour = p.getByTestId('btn-revoir-conflit');
        assertEqual(await retour.count(), 0, 'the message is not drawn yet');
        await wait_until('the focus in the page meanwhile', async () => (await focused_testid(p)) !== 'body', 15_000);

        lacher();
        await p.getByText('Conflit de version détecté (HTTP 409) : choisissez la version à conserver.').waitFor({ timeout: 30_000 });
        await wait_until("the focus on the message's way back", async () => (await focused_testid(p)) === 'btn-revoir-conflit', 15_000);
      });
    },
  },
];
