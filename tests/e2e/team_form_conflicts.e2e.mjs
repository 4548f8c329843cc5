// The owner's own form against the team's changes, with the real team server on loopback and a
// member's phone: a save over a record a member changed or deleted since the form opened asks the
// owner, by the member's name; conflicts that arrive after "Reporter" wait in the banner; and the
// dialog keeps every version readable whatever their number and the screen.
import { createOwner, putRows, readTable } from './app_steps.mjs';
import { assert, assertEqual, openPage, withHost } from './harness.mjs';
import { OWNER_DECIDES, lock_and_unlock, phone_economat, phone_edit, phone_sheet_shows, served_ids, wait_until } from './team_conflicts.e2e.mjs';
import { DESKTOP, TEAM_STORY_LIMIT_MS, add_record, create_record, each_size_and_theme, edit_designation, owner_record, save, shot, with_owner_and_phone } from './team_screens.e2e.mjs';
import { afterNextRead } from './team_bundle.mjs';
import { ownerRun } from './sync_runs.mjs';

const TABLE = 'economat_vivres_dons_nature';
const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const MEMBER = 'Aline Mabika';

/** The member edits the record on the phone and is told it is saved; the owner's next run applies it. */
async function member_edits(o, p, numero, designation) {
  await phone_edit(p, numero, designation);
  await save(p);
  await p.getByText('Modifications enregistrées.').waitFor({ timeout: 10_000 });
  await wait_until("the member's edit applied on the owner", async () => (await owner_record(o, numero))?.designation_denree === designation, 15_000);
}

/** The member deletes the record from its sheet on the phone; the owner's next run applies it. */
async function member_deletes(o, p, numero) {
  await p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1).click();
  await p.locator('.talvek-card .talvek-btn.destructif').click();
  await p.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await p.getByText('1 élément(s) supprimé(s) définitivement.').waitFor({ timeout: 10_000 });
  await wait_until("the member's deletion applied on the owner", async () => (await owner_record(o, numero)) === undefined, 15_000);
}

/** The owner's journal entries of one record. */
async function entries_of(o, id) {
  const entrees = (await readTable(o, 'journal')).filter((e) => e.cible === `${TABLE}:${id}`);
  return entrees.sort((a, b) => a.horodatage.localeCompare(b.horodatage)).map((e) => e.action);
}

const designation_field = (o) => o.locator('#f-designation_denree');

/** The owner saves its open form over a record changed or deleted since: the dialog asks, naming the member. */
async function owner_save_asks(o, numero) {
  await save(o);
  const dialog = o.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 10_000 });
  assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL(numero), 'the record named by its label');
  assertEqual(await dialog.getByTestId('conflit-origine-locale').textContent(), 'Ce poste patron · saisie non enregistrée', "the form's values, this PC's side");
  return dialog;
}

/** The page's state at 1280x800 and 390x844, light and dark, then light at the desktop size again. */
export async function dialog_screens(o, name) {
  await each_size_and_theme(
    o,
    [
      [1280, 800],
      [390, 844],
    ],
    (tag) => shot(o, `${name}-${tag}`),
  );
  await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
  await o.setViewportSize(DESKTOP.viewport);
}

/** A stored conflict on a record deleted by `deleted_by` (this PC's owner by default), with `n` members' versions. */
export function many_versions_conflict(n, deleted_by = 'Directrice') {
  const id = `e2e-versions-${n}`;
  const versions = Array.from({ length: n }, (_, i) => {
    const quand = new Date(Date.UTC(2026, 11, 14, 10, i)).toISOString();
    return {
      auteur: `Membre ${String(i + 1).padStart(2, '0')}`,
      recu_le: quand,
      record: {
        id,
        num_bon_economat: 'ECO-VERSIONS-1',
        designation_denree: `Riz parfumé, version du membre ${i + 1}`,
        provenance_don_achat: `Paroisse n° ${i + 1}`,
        quantite_unites: i + 2,
        valeur_estimee: 20000 + i * 500,
        version_enregistrement: 2,
        modifie_le: quand,
      },
    };
  });
  return {
    id,
    table: TABLE,
    source: 'wifi',
    local: { id },
    distant: versions.at(-1).record,
    auteur: versions.at(-1).auteur,
    versions,
    suppression_locale: { table: TABLE, id, deleted_at: '2026-12-14T09:00:00.000Z', deleted_by },
  };
}

/** Shows the stored conflict on the owner's page: kept in its database, offered at the unlock. */
export async function show_stored_conflict(o, conflit) {
  const dialog = o.getByTestId('modal-conflits-sync');
  if (await dialog.count()) await dialog.getByRole('button', { name: 'Reporter' }).click();
  // The only open conflict, as the test's earlier ones are set aside.
  await putRows(o, 'conflits_proprietaire', [{ table: conflit.table, id: conflit.id, rang: 0, local_op: '', conflit }], { replace: true });
  await lock_and_unlock(o);
  await dialog.waitFor({ timeout: 15_000 });
  return dialog;
}

/**
 * The elements of `locator` that, brought into view at the top and at the foot of what scrolls
 * them, cannot be read there: the element found at their centre is neither them nor inside them
 * (a button or a bar lies over them), or their centre lies outside the window.
 */
export const covered = (locator) =>
  locator.evaluateAll((els) => {
    const faux = [];
    els.forEach((el, i) => {
      for (const block of ['start', 'end']) {
        el.scrollIntoView({ block, inline: 'end' });
        const r = el.getBoundingClientRect();
        const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
        const vu = document.elementFromPoint(x, y);
        const dans = x >= 0 && y >= 0 && x <= innerWidth && y <= innerHeight;
        if (!dans || vu === null || !(vu === el || el.contains(vu))) faux.push(`#${i + 1} (${block}): ${vu ? `${vu.tagName} ${vu.textContent.slice(0, 40)}` : 'rien'}`);
      }
    });
    return faux;
  });

/**
 * Offline, the phone edits `x1` and opens its form on `x2` (as "Sucre roux" and "Sel iodé"); the
 * owner deletes both. The phone stays offline until the test lets its exchanges through again.
 */
async function phone_edits_offline_while_owner_deletes({ o, p, phone }, x1, x2) {
  await phone.context.route('**/api/wifi/**', (route) => route.abort());
  await phone_edit(p, x1, 'Sucre roux');
  await save(p);
  await p.getByText('Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.').waitFor();
  await phone_edit(p, x2, 'Sel iodé');
  for (const n of [x1, x2]) await o.getByRole('checkbox', { name: `Sélectionner ${n}` }).check();
  await o.getByRole('button', { name: 'Supprimer (2)' }).click();
  await o.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await o.getByText('2 élément(s) supprimé(s) définitivement.').waitFor();
}

/**
 * Notes, the moment the conflict dialog appears on the owner's page, which other dialogs are open
 * and whether the form is still drawn: it must open over neither.
 */
const watch_conflict_opening = (o) =>
  o.evaluate(() => {
    window.__ouvertureConflit = null;
    const veille = new MutationObserver(() => {
      const d = document.querySelector('[data-testid="modal-conflits-sync"]');
      if (!d) return;
      window.__ouvertureConflit = {
        autres: [...document.querySelectorAll('dialog[open]')].filter((x) => x !== d).map((x) => x.getAttribute('aria-label')),
        formulaire: document.querySelector('#f-designation_denree') !== null,
      };
      veille.disconnect();
    });
    veille.observe(document.body, { childList: true, subtree: true });
  });

const conflict_opening = (o) => o.evaluate(() => window.__ouvertureConflit);

/** What holds the focus: its test id, else its text, else its tag; "body" when nothing does. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    return el.getAttribute('data-testid') || el.textContent?.trim() || el.tagName;
  });

export const tests = [
  {
    name: "the owner's open form meets a member's applied edit, then its deletion: each save asks by the member's name, \"Reporter\" keeps the input, the owner's values win on both sides; an untouched record saves with no dialog",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-FORM-1';
        await create_record(o, numero, 'Riz');
        const id = (await owner_record(o, numero)).id;
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 10_000 });

        // Nobody else touched it: saved at once, one journal entry, no dialog.
        await edit_designation(o, numero, 'Riz long');
        await save(o);
        await o.getByText('Modifications enregistrées.').waitFor();
        assertEqual(await o.getByTestId('modal-conflits-sync').count(), 0, 'no dialog over an unchanged record');
        assertEqual(await entries_of(o, id), ['CREATION', 'MODIFICATION'], 'one journal entry for the save');
        await phone_sheet_shows(p, numero, 'Riz long');

        // The member's edit is applied while the owner's form is open on the older version.
        await edit_designation(o, numero, 'Riz du poste');
        await member_edits(o, p, numero, 'Riz de la cuisine');
        assertEqual(await designation_field(o).inputValue(), 'Riz du poste', "the owner's input stays as typed");
        const dialog = await owner_save_asks(o, numero);
        assert((await dialog.getByTestId('conflit-origine-distante').textContent()).startsWith(`Appareil de ${MEMBER} · modifiée le `), "the stored version by its member's name and time");
        const differe = await dialog.locator('tr[data-differe="1"]').allTextContents();
        assert(differe.some((t) => t.includes('Riz du poste') && t.includes('Riz de la cuisine')), 'both designations compared');
        assertEqual(await dialog.getByTestId('conflit-prendre-distant').textContent(), `Prendre la version de ${MEMBER}`, "the member's choice by name");
        await dialog_screens(o, 'equipe-conflit-formulaire-modifiee');

        // "Reporter": the form stays open with its input, nothing is written, nothing is kept in the banner.
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await dialog.waitFor({ state: 'detached' });
        assertEqual(await designation_field(o).inputValue(), 'Riz du poste', 'the form keeps its input');
        assertEqual((await owner_record(o, numero)).designation_denree, 'Riz de la cuisine', "the member's version stays meanwhile");
        assertEqual(await o.getByTestId('banniere-conflits').count(), 0, 'no stored conflict');

        // Asked again at the next save; the owner keeps its values, on both sides.
        await owner_save_asks(o, numero);
        await o.getByTestId('conflit-garder-local').click();
        await o.getByText('Modifications enregistrées.').waitFor();
        assertEqual((await owner_record(o, numero)).designation_denree, 'Riz du poste', "the owner's values stored");
        await phone_sheet_shows(p, numero, 'Riz du poste');

        // The member deletes it while the owner's form is open: the save offers to bring it back.
        await edit_designation(o, numero, 'Riz du poste, 2 sacs');
        await member_deletes(o, p, numero);
        const suppression = await owner_save_asks(o, numero);
        assert((await suppression.getByTestId('conflit-origine-distante').textContent()).startsWith(`Appareil de ${MEMBER} · supprimée le `), 'who deleted it and where');
        assertEqual(await suppression.getByTestId('conflit-prendre-distant').textContent(), 'Garder la suppression', 'keep the deletion');
        assertEqual(await suppression.getByTestId('conflit-garder-local').textContent(), 'Restaurer avec ma saisie', 'or bring it back');
        await dialog_screens(o, 'equipe-conflit-formulaire-supprimee');
        await suppression.getByRole('button', { name: 'Reporter' }).click();
        assertEqual(await designation_field(o).inputValue(), 'Riz du poste, 2 sacs', 'the form keeps its input');
        assertEqual(await owner_record(o, numero), undefined, 'still deleted meanwhile');
        await owner_save_asks(o, numero);
        await o.getByTestId('conflit-garder-local').click();
        await o.getByText('Modifications enregistrées.').waitFor();
        assertEqual((await owner_record(o, numero))?.designation_denree, 'Riz du poste, 2 sacs', 'brought back with the form values');
        await wait_until('served again', async () => (await served_ids(p)).includes(numero), 10_000);
        await phone_sheet_shows(p, numero, 'Riz du poste, 2 sacs');
      });
    },
  },
  {
    name: "the owner keeps the member's version, then the member's deletion, over its open form; the sheet of a record a member deleted gives way to the list, which says so",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const [numero, autre] = ['ECO-FORM-2', 'ECO-FORM-3'];
        await create_record(o, numero, 'Farine');
        await add_record(o, autre, 'Huile');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: autre }).waitFor({ timeout: 10_000 });

        // The sheet open on the owner while the member deletes its record.
        await o.locator('tbody tr').filter({ hasText: autre }).getByRole('button', { name: 'Ouvrir', exact: true }).click();
        await o.locator('.talvek-fiche-grid').waitFor();
        await member_deletes(o, p, autre);
        await o.getByText(`« ${LABEL(autre)} » a été supprimée par ${MEMBER} : cette fiche n'est plus enregistrée.`).waitFor({ timeout: 10_000 });
        assertEqual(await o.locator('.talvek-fiche-grid').count(), 0, 'the sheet of a deleted record gives way to the list');

        // The member's version is kept over the owner's form.
        await edit_designation(o, numero, 'Farine du poste');
        await member_edits(o, p, numero, 'Farine de manioc');
        await owner_save_asks(o, numero);
        await o.getByTestId('conflit-prendre-distant').click();
        await o.getByText(`Version de ${MEMBER} conservée : votre saisie n'a pas été enregistrée.`).waitFor();
        await o.getByRole('searchbox', { name: /^Rechercher dans / }).waitFor();
        assertEqual((await owner_record(o, numero)).designation_denree, 'Farine de manioc', "the member's version stays");
        await afterNextRead(p);
        await phone_sheet_shows(p, numero, 'Farine de manioc');

        // The member's deletion is kept over the owner's form.
        await edit_designation(o, numero, 'Farine du poste, encore');
        await member_deletes(o, p, numero);
        await owner_save_asks(o, numero);
        await o.getByTestId('conflit-prendre-distant').click();
        await o.getByText("Suppression conservée : votre saisie n'a pas été enregistrée.").waitFor();
        assertEqual(await owner_record(o, numero), undefined, 'still deleted on the owner');
        assertEqual(await o.locator('tbody tr').filter({ hasText: numero }).count(), 0, 'not listed on the owner');
        await afterNextRead(p);
        assert(!(await served_ids(p)).includes(numero), 'not served to the phone');
        assertEqual(await p.locator('tbody tr').filter({ hasText: numero }).count(), 0, 'not listed on the phone');
      });
    },
  },
  {
    name: 'after "Reporter", a newly arrived version adds to the banner\'s count and opens nothing over a form with unsaved input; the banner opens the dialog again',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const [x1, x2, y] = ['ECO-ATT-1', 'ECO-ATT-2', 'ECO-ATT-3'];
        await create_record(o, x1, 'Sucre');
        await add_record(o, x2, 'Sel');
        await add_record(o, y, 'Savon');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: x2 }).waitFor({ timeout: 10_000 });

        await phone_edits_offline_while_owner_deletes({ o, p, phone }, x1, x2);

        // Back on the network, the first version arrives and opens the dialog; the owner puts it off.
        await phone.context.unroute('**/api/wifi/**');
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 20_000 });
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        const compte = o.getByTestId('banniere-conflits').locator('span');
        assertEqual(await compte.textContent(), '1 conflit(s) à résoudre', 'the banner keeps it');

        // The owner types in a form; the second version arrives meanwhile.
        await edit_designation(o, y, 'Savon de Marseille');
        await save(p);
        await p.getByText(OWNER_DECIDES).waitFor({ timeout: 10_000 });
        await compte.filter({ hasText: '2 conflit(s) à résoudre' }).waitFor({ timeout: 15_000 });
        await ownerRun(o);
        assertEqual(await dialog.count(), 0, 'nothing opens over the form');
        assertEqual(await designation_field(o).inputValue(), 'Savon de Marseille', 'the input stays');

        // Asked for from the banner, the dialog shows both; put off again, the form saves as usual.
        await o.getByTestId('btn-conflits-resoudre').click();
        await dialog.getByRole('heading', { name: 'Conflit de synchronisation (2 restants)' }).waitFor();
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        assertEqual(await designation_field(o).inputValue(), 'Savon de Marseille', 'the input stays after the dialog');
        await save(o);
        await o.getByText('Modifications enregistrées.').waitFor();
        assertEqual((await owner_record(o, y)).designation_denree, 'Savon de Marseille', 'saved');
      });
    },
  },
  {
    name: 'a conflict that arrives while the owner confirms the deletion of another record, or types in its form and saves it, opens only once that dialog or that save is over, and the focus goes back where it was',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const [x1, x2, y, z] = ['ECO-TOUR-1', 'ECO-TOUR-2', 'ECO-TOUR-3', 'ECO-TOUR-4'];
        await create_record(o, x1, 'Sucre');
        for (const [n, d] of [[x2, 'Sel'], [y, 'Savon'], [z, 'Huile']]) await add_record(o, n, d);
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: z }).waitFor({ timeout: 10_000 });

        await phone_edits_offline_while_owner_deletes({ o, p, phone }, x1, x2);

        // The owner asks to delete another record; the first version arrives while it confirms.
        await o.getByRole('checkbox', { name: `Sélectionner ${y}` }).check();
        const supprimer = o.getByRole('button', { name: 'Supprimer (1)' });
        await supprimer.click();
        const confirmation = o.getByRole('dialog', { name: 'Confirmer la suppression' });
        await confirmation.waitFor();
        await watch_conflict_opening(o);
        await phone.context.unroute('**/api/wifi/**');
        const compte = o.getByTestId('banniere-conflits').locator('span');
        await compte.filter({ hasText: '1 conflit(s) à résoudre' }).waitFor({ timeout: 20_000 });
        const dialog = o.getByTestId('modal-conflits-sync');
        assertEqual(await dialog.count(), 0, 'no conflict dialog over the confirmation');
        assert(await confirmation.isVisible(), 'the confirmation stays as it was');

        // The owner puts the deletion off: the confirmation closes, the focus goes back to its
        // button, and only then the conflict opens, from there.
        await confirmation.getByRole('button', { name: 'Annuler' }).click();
        await dialog.waitFor({ timeout: 10_000 });
        assertEqual(await conflict_opening(o), { autres: [], formulaire: false }, 'opened over nothing');
        assert(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the conflict dialog holds the focus');
        assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL(x1), 'the record of the version that came');
        await dialog.getByTestId('conflit-garder-local').click();
        await dialog.waitFor({ state: 'detached' });
        await wait_until('the focus back on the button that asked for the deletion', async () => (await focused(o)) === 'Supprimer (1)', 10_000);
        assertEqual(await owner_record(o, y).then((r) => r?.designation_denree), 'Savon', 'nothing deleted');
        await o.getByRole('checkbox', { name: `Sélectionner ${y}` }).uncheck();

        // The owner types in its form; the second version arrives meanwhile and waits in the banner.
        await edit_designation(o, z, 'Huile de palme');
        await watch_conflict_opening(o);
        await save(p);
        await p.getByText(OWNER_DECIDES).waitFor({ timeout: 10_000 });
        await compte.filter({ hasText: '1 conflit(s) à résoudre' }).waitFor({ timeout: 20_000 });
        assertEqual(await dialog.count(), 0, 'nothing over the unsaved input');

        // Its save goes through as usual; the conflict opens once the form has given way to the list.
        await save(o);
        await o.getByText('Modifications enregistrées.').waitFor();
        await dialog.waitFor({ timeout: 10_000 });
        assertEqual(await conflict_opening(o), { autres: [], formulaire: false }, 'opened over neither the form nor a dialog');
        assertEqual((await owner_record(o, z)).designation_denree, 'Huile de palme', 'the form saved');
        assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL(x2), 'the record of the version that came');
        assert(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the conflict dialog holds the focus');
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await dialog.waitFor({ state: 'detached' });
        await wait_until('the focus back on the page, never lost', async () => !['body', 'DIALOG'].includes(await focused(o)), 10_000);
      });
    },
  },
  {
    name: 'with 2, 6 and 12 versions, every value of every version, the title and "Reporter" can be brought into view, covered by nothing, at 1280x800 and 360x740',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page: o } = await openPage(browser, host.url, DESKTOP);
        await createOwner(o);
        for (const n of [2, 6, 12]) {
          const dialog = await show_stored_conflict(o, many_versions_conflict(n));
          for (const [w, h] of [
            [1280, 800],
            [360, 740],
          ]) {
            await o.setViewportSize({ width: w, height: h });
            await dialog.locator('thead th').first().waitFor();
            // At a phone's width one version is compared at a time, each picked from the list.
            const une_a_la_fois = w < 640;
            const liste = dialog.getByTestId('conflit-version-comparee');
            // The dialog follows the width once the page has seen it change.
            await liste.waitFor({ state: une_a_la_fois ? 'visible' : 'detached' });
            if (une_a_la_fois) assertEqual(await liste.locator('option').count(), n, `each of the ${n} versions listed`);
            for (const k of une_a_la_fois ? Array.from({ length: n }, (_, i) => i) : [null]) {
              if (k !== null) await liste.selectOption(String(k));
              const colonnes = await dialog.locator('thead tr').first().locator('th').count();
              assertEqual(colonnes, une_a_la_fois ? 3 : n + 2, une_a_la_fois ? `the field column, this PC's and version ${k + 1}` : `the field column, this PC's and ${n} versions`);
              if (k !== null) await dialog.locator('tbody td').filter({ hasText: `Riz parfumé, version du membre ${k + 1}` }).waitFor();
              const choix = dialog.locator('.talvek-conflict-choices button');
              // Every value of every version, every choice, the title and "Reporter".
              const cases = [
                ['values', dialog.locator('tbody td:not(:first-child)')],
                ['choices', choix],
                ['title and "Reporter"', dialog.getByRole('heading', { name: /^Conflit de synchronisation/ }).or(dialog.getByRole('button', { name: 'Reporter' }))],
              ];
              for (const [quoi, elements] of cases) {
                assert((await elements.count()) > 0, `${quoi} shown`);
                const faux = await covered(elements);
                assertEqual(faux, [], `${n} versions at ${w}x${h}${k === null ? '' : `, version ${k + 1}`}: ${quoi} readable`);
              }
              assertEqual(await choix.count(), une_a_la_fois ? 2 : n + 1, une_a_la_fois ? "this PC's choice and the compared version's" : 'a choice per column');
            }
            if (une_a_la_fois) await liste.selectOption('0');
            assertEqual(await o.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0, `no page scrolling sideways at ${w}`);
            await dialog.locator('.talvek-conflict-sheet').evaluate((e) => e.scrollTo(0, 0));
            await dialog.locator('.talvek-conflict-table').evaluate((e) => e.scrollTo(0, 0));
            for (const theme of ['clair', 'sombre']) {
              await o.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
              await shot(o, `equipe-conflit-${n}-versions-${w}x${h}-${theme}`);
            }
            await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
          }
          await o.setViewportSize(DESKTOP.viewport);
        }
        await context.close();
      });
    },
  },
];
