// The owner's deletions against a member's changes, with the real team server on loopback and a
// member's phone: a record the member changed while the confirmation was open is not deleted; the
// confirmation says who changed it, shows its new values and asks again; a record gone meanwhile
// is not counted; an untouched record is deleted at once, as always.
import { ECONOMAT_TABLE, readTable } from './app_steps.mjs';
import { assert, assertEqual } from './harness.mjs';
import { phone_economat, phone_edit, served_ids, wait_until } from './team_conflicts.e2e.mjs';
import { dialog_screens } from './team_form_conflicts.e2e.mjs';
import { add_record, create_record, owner_record, save, TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const MEMBER = 'Aline Mabika';
const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const CONFIRM = { name: 'Confirmer la suppression' };

/** The member edits the record on the phone and is told it is saved. */
async function member_edits(p, numero, designation) {
  await phone_edit(p, numero, designation);
  await save(p);
  await p.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
}

/** The member deletes the record from its sheet on the phone and is told it is done. */
async function member_deletes(p, numero) {
  await p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
  await p.locator('.talvek-card .talvek-btn.destructif').click();
  await p.getByRole('dialog', CONFIRM).getByRole('button', CONFIRM).click();
  await p.getByText('1 élément(s) supprimé(s) définitivement.').waitFor({ timeout: 30_000 });
}

/** The owner's runs have applied the member's changes: `check` holds on the owner's records. */
const applied = (o, check) => wait_until("the member's changes applied on the owner", async () => check(await readTable(o, ECONOMAT_TABLE)), 30_000);
const designation_of = (rows, numero) => rows.find((r) => r.num_bon_economat === numero)?.designation_denree;

/** The owner's grouped deletions in its journal, oldest first: who, and how many. */
const owner_deletions = async (o) =>
  (await readTable(o, 'journal'))
    .filter((e) => e.action === 'SUPPRESSION_GROUPEE')
    .sort((a, b) => a.horodatage.localeCompare(b.horodatage))
    .map((e) => [e.utilisateur, e.details]);

/**
 * The confirmation, asked again: the warning names the record, its new version and its member,
 * and compares the value shown at the request with the value now. Returns the warning.
 */
async function asked_again(dialog, numero, avant, apres) {
  const avis = dialog.getByTestId('suppression-modifiee');
  await avis.waitFor({ timeout: 30_000 });
  const texte = await avis.textContent();
  assert(texte.includes(`${LABEL(numero)} — Version 2 enregistrée par ${MEMBER}.`), `the record, its version and its member named: ${texte}`);
  const ligne = avis.locator('tbody tr').filter({ hasText: apres });
  assertEqual(await ligne.locator('td').allTextContents(), [avant, apres], 'the value at the request against the value now');
  assertEqual(await avis.evaluate((e) => e === document.activeElement), true, 'the warning holds the focus, so a second press deletes nothing');
  return avis;
}

export const tests = [
  {
    name: "an untouched record is deleted from its sheet at once; \"Supprimer\" on a record's sheet while a member's edit is applied asks again, naming the member and showing the new values, and deletes the version then shown",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const [numero, intact] = ['ECO-DEL-1', 'ECO-DEL-2'];
        await create_record(o, numero, 'Riz');
        await add_record(o, intact, 'Huile');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });

        // Nobody touched it: one confirmation deletes it, as always.
        await o.locator('tbody tr').filter({ hasText: intact }).getByRole('button', { name: 'Ouvrir', exact: true }).click();
        await o.getByRole('button', { name: 'Supprimer', exact: true }).click();
        await o.getByRole('dialog', CONFIRM).getByRole('button', CONFIRM).click();
        await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        await o.getByRole('dialog', CONFIRM).waitFor({ state: 'detached' });
        assertEqual(await owner_record(o, intact), undefined, 'the untouched record deleted');

        // The owner asks for the deletion from the sheet; the member's edit lands while it is open.
        await o.locator('tbody tr').filter({ hasText: numero }).getByRole('button', { name: 'Ouvrir', exact: true }).click();
        await o.getByRole('button', { name: 'Supprimer', exact: true }).click();
        const dialog = o.getByRole('dialog', CONFIRM);
        await dialog.waitFor();
        await member_edits(p, numero, 'Riz de la cuisine');
        await applied(o, (rows) => designation_of(rows, numero) === 'Riz de la cuisine');
        await o.getByText('Version 2', { exact: true }).waitFor({ timeout: 30_000 });

        // Confirming deletes nothing and asks again over the member's version.
        await dialog.getByRole('button', CONFIRM).click();
        await asked_again(dialog, numero, 'Riz', 'Riz de la cuisine');
        assertEqual((await owner_record(o, numero))?.version_enregistrement, 2, "the member's version is still there");
        assertEqual(await o.getByText(/supprimé\(s\) définitivement/).count(), 0, 'no deletion reported');
        assertEqual(await owner_deletions(o), [['Directrice', 'nb=1']], "no deletion journalled but the untouched record's");
        await dialog_screens(o, 'suppression-fiche-modifiee');

        // Confirmed again over the version now shown: deleted, for the owner and the member.
        await dialog.getByRole('button', CONFIRM).click();
        await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        assertEqual(await owner_record(o, numero), undefined, 'deleted on the owner');
        await wait_until('gone from what the member is served', async () => !(await served_ids(p)).includes(numero), 30_000);
        assertEqual(await owner_deletions(o), [
          ['Directrice', 'nb=1'],
          ['Directrice', 'nb=1'],
        ], 'one journal entry for each deletion made');
      });
    },
  },
  {
    name: 'a grouped deletion of three ticked rows, one edited and one deleted by a member while it is open, asks again and then counts only the two it deleted',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const [g1, g2, g3] = ['ECO-GRP-1', 'ECO-GRP-2', 'ECO-GRP-3'];
        await create_record(o, g1, 'Sucre');
        await add_record(o, g2, 'Sel');
        await add_record(o, g3, 'Savon');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: g3 }).waitFor({ timeout: 30_000 });

        for (const n of [g1, g2, g3]) await o.getByRole('checkbox', { name: `Sélectionner ${n}` }).check();
        await o.getByRole('button', { name: 'Supprimer (3)' }).click();
        const dialog = o.getByRole('dialog', CONFIRM);
        await dialog.waitFor();
        await member_edits(p, g2, 'Sel iodé');
        await member_deletes(p, g3);
        await applied(o, (rows) => designation_of(rows, g2) === 'Sel iodé' && !rows.some((r) => r.num_bon_economat === g3));

        await dialog.getByRole('button', CONFIRM).click();
        const avis = await asked_again(dialog, g2, 'Sel', 'Sel iodé');
        assert((await avis.textContent()).startsWith('Cette fiche a été modifiée depuis votre demande.'), 'one record changed');
        assertEqual([Boolean(await owner_record(o, g1)), Boolean(await owner_record(o, g2))], [true, true], 'nothing deleted');

        await dialog.getByRole('button', CONFIRM).click();
        await o.getByText('2 élément(s) supprimé(s) définitivement. 1 élément(s) déjà supprimé(s) entre-temps.').waitFor();
        assertEqual([await owner_record(o, g1), await owner_record(o, g2)], [undefined, undefined], 'both deleted');
        assertEqual(await o.getByRole('button', { name: /^Supprimer \(/ }).count(), 0, 'the selection is empty');
        assertEqual((await owner_deletions(o)).at(-1), ['Directrice', 'nb=2'], 'the journal counts the two deleted');
        const marqueurs = (await readTable(o, 'meta')).find((m) => m.cle === 'tombstones_sync').valeur;
        assertEqual(
          marqueurs.filter((m) => m.deleted_by !== 'Directrice').length,
          1,
          "the member's marker of the record it deleted stays its own",
        );
      });
    },
  },
];
