// Conflicts that last, with the real team server on loopback: a phone's conflict outlives a reload
// of the phone and a lock of the owner; a stale offline edit of a record the owner deleted opens the
// deletion conflict on the owner. The phone reaches the owner as "owner.test" (not a secure context).
import { readTable } from './app_steps.mjs';
import { PHONE_CONTEXT, assert, assertEqual, openPage } from './harness.mjs';
import { afterNextRead } from './team_bundle.mjs';
import { ownerRun, phoneTick } from './sync_runs.mjs';
import {
  DESKTOP,
  OWNER_PIN,
  TEAM_STORY_LIMIT_MS,
  create_record,
  edit_designation,
  invite,
  open_economat,
  owner_record,
  owner_then_phone_save,
  with_owner_and_phone,
  save,
  shot,
  with_owner,
} from './team_screens.e2e.mjs';

const NUMERO = '#f-num_bon_economat';
const LABEL = (numero) => `Fiche Entrée ou sortie d'économat — ${numero}`;
const SIZES = [
  [360, 740],
  [390, 844],
  [1280, 800],
];

/** The owner with two accepted quick-mode members' phones, Aline Mabika's (A) and Bintou Sarr's (B), with the role given if any. */
export async function with_owner_and_two_phones(browser, run, role) {
  await with_owner(browser, async ({ owner, phones, base }) => {
    const o = owner.page;
    const membres = [];
    for (const nom of ['Aline Mabika', 'Bintou Sarr']) {
      if (role) await o.getByTestId('collab-role').selectOption(role);
      const code = await invite(o, nom);
      const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false });
      await phone.page.getByTestId('btn-verifier-invitation-wifi').click();
      await o.getByTestId('btn-accepter-demande-wifi').click();
      await phone.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
      membres.push(phone);
    }
    const [a, b] = membres;
    await run({ o, a, b });
    for (const m of membres) await m.context.close();
  });
}

/** The ids of the store entries the owner's server serves to this phone now. */
export const served_ids = (p) =>
  p.evaluate(async () => {
    const token = sessionStorage.getItem('talvek-wifi-secondary-token');
    const r = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((x) => x.json());
    return (r.tables?.economat_vivres_dons_nature ?? []).map((l) => l.num_bon_economat);
  });

export async function phone_economat(p) {
  await p.getByRole('navigation', { name: 'Navigation mobile' }).getByRole('button', { name: 'Économat' }).click();
  await p.getByRole('searchbox').waitFor();
}

/** Opens a record's form on the phone: its row, then the sheet's "Modifier". */
export async function phone_edit(p, numero, designation) {
  const cellule = p.locator('tbody tr').filter({ hasText: numero }).locator('td').nth(1);
  // Brought to the middle of the screen first: scrolled only into view, a row low on a phone can
  // stay under the fixed bottom bar while the list is drawn again on a loaded machine.
  await cellule.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  await cellule.click();
  await p.getByRole('button', { name: 'Modifier', exact: true }).first().click();
  await p.locator('#f-designation_denree').fill(designation);
}

export async function wait_until(what, check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** The phone's list shows few columns: the record's sheet shows the designation it holds. */
export async function phone_sheet_shows(p, numero, designation) {
  const ligne = p.locator('tbody tr').filter({ hasText: numero });
  await ligne.waitFor({ timeout: 10_000 });
  await ligne.locator('td').nth(1).click();
  await p.getByText(designation, { exact: true }).first().waitFor({ timeout: 10_000 });
  await p.getByRole('button', { name: 'Retour' }).first().click();
}

/** The owner's lock and unlock: the lock closes every dialog, the unlock offers open conflicts again. */
export async function lock_and_unlock(o) {
  await o.getByRole('button', { name: 'Verrouiller la session' }).first().click();
  const compte = o.getByLabel('Compte *');
  await compte.waitFor({ timeout: 10_000 });
  if ((await compte.evaluate((e) => e.tagName)) === 'SELECT') await compte.selectOption('Directrice');
  else await compte.fill('Directrice');
  await o.getByLabel('Code PIN (6 chiffres) *').fill(OWNER_PIN);
  await o.getByRole('button', { name: "Déverrouiller l'application" }).click();
  await o.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
}

/**
 * Screenshots of the open dialog at each size and theme. Its choices are in view without
 * scrolling; with several members' versions on a phone they follow the comparison, which scrolls
 * sideways and takes the keyboard's focus, and each choice comes into view when the keyboard
 * reaches it.
 */
export async function dialog_shots(page, name) {
  const avant = page.viewportSize();
  const choix = page.locator('.talvek-conflict-actions button');
  const plusieurs = (await choix.count()) > 2;
  const in_view = async (bouton, h) => {
    const box = await bouton.boundingBox();
    return box !== null && box.y >= 0 && box.y + box.height <= h;
  };
  for (const [w, h] of SIZES) {
    await page.setViewportSize({ width: w, height: h });
    await page.locator('.talvek-conflict-sheet').evaluate((e) => e.scrollTo(0, 0));
    for (const theme of ['clair', 'sombre']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await shot(page, `${name}-${w}x${h}-${theme}`);
    }
    const suivent = plusieurs && w < 640;
    if (suivent) assertEqual(await page.locator('.talvek-conflict-table').getAttribute('tabindex'), '0', `the comparison takes the focus at ${w}x${h}`);
    for (let i = 0; i < (await choix.count()); i++) {
      const bouton = choix.nth(i);
      if (suivent) await bouton.focus();
      assert(await in_view(bouton, h), `choice ${i + 1} in view at ${w}x${h}`);
    }
    assertEqual(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0, `no page scrolling sideways at ${w}`);
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
  await page.setViewportSize(avant);
}

const DELETED = 'ECO-SUPPR-2';
const BY_A = 'Farine de manioc (Aline)';
const BY_B = 'Farine de maïs (Bintou)';
export const OWNER_DECIDES = "Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et c'est lui qui décidera de la garder ou non.";

/**
 * The owner deletes a record while phone A edits it offline and phone B has its form open on its
 * old copy; B saves, then A comes back: the owner's dialog holds both versions. Returns the dialog.
 */
async function two_edits_of_a_deleted_record({ o, a, b }) {
  await create_record(o, DELETED, 'Farine');
  for (const p of [a.page, b.page]) {
    await phone_economat(p);
    await p.locator('tbody tr').filter({ hasText: DELETED }).waitFor({ timeout: 10_000 });
  }
  await a.context.route('**/api/wifi/**', (route) => route.abort());
  await phone_edit(a.page, DELETED, BY_A);
  await save(a.page);
  await a.page.getByText('Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.').waitFor();
  await phone_edit(b.page, DELETED, BY_B);

  await o.getByRole('checkbox', { name: `Sélectionner ${DELETED}` }).check();
  await o.getByRole('button', { name: 'Supprimer (1)' }).click();
  await o.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
  await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
  await wait_until('the deletion on the server', async () => !(await served_ids(b.page)).includes(DELETED), 10_000);

  // B's save meets the deletion: the server keeps it for the owner and B is told so.
  await save(b.page);
  await b.page.getByText(OWNER_DECIDES).waitFor({ timeout: 10_000 });
  assertEqual(await b.page.getByText('Modifications enregistrées.').count(), 0, "B's edit is not told it was saved");
  const dialog = o.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 15_000 });
  await a.context.unroute('**/api/wifi/**');
  await dialog.getByRole('button', { name: 'Restaurer avec la version de Aline Mabika' }).waitFor({ timeout: 20_000 });
  return dialog;
}

/** Until the owner chooses, no one is served the record and the dialog names both members. */
async function nothing_revived_meanwhile({ o, a, b }, dialog) {
  assertEqual(await owner_record(o, DELETED), undefined, 'not revived on the owner');
  for (const [nom, p] of [
    ['A', a.page],
    ['B', b.page],
  ]) {
    assert(!(await served_ids(p)).includes(DELETED), `not in ${nom}'s snapshot while the conflict is open`);
    assertEqual(await p.locator('tbody tr').filter({ hasText: DELETED }).count(), 0, `not listed on ${nom}'s phone`);
  }
  assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL(DELETED), 'named by its label');
  const origines = await dialog.locator('.talvek-conflict-origin').allTextContents();
  assert(origines[0].startsWith('Ce poste patron · supprimée le '), 'the deletion, dated');
  assertEqual(
    origines.slice(1).map((t) => t.split(' · ')[0]),
    ['Appareil de Bintou Sarr', 'Appareil de Aline Mabika'],
    "each member's version by name, in the order they came",
  );
  const differe = await dialog.locator('tr[data-differe="1"]').allTextContents();
  assert(differe.some((t) => t.includes(BY_A) && t.includes(BY_B)), "both members' values are compared");
}

export const tests = [
  {
    name: "a phone lists its saved record at once; its conflict outlives a reload and the owner's lock and ends with its latest version on both sides",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, undefined, async ({ o, p }) => {
        // Saved on the phone: the list shows it as soon as the form says so, and keeps it.
        await phone_economat(p);
        await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await p.locator(NUMERO).fill('ECO-TEL-1');
        await p.locator('#f-designation_denree').fill('Riz');
        await p.locator('#f-provenance_don_achat').fill('Paroisse');
        await p.locator('#f-quantite_unites').fill('4');
        await p.locator('#f-valeur_estimee').fill('20000');
        await save(p);
        await p.getByText('Enregistrement créé avec succès.').waitFor();
        const ligne = p.locator('tbody tr').filter({ hasText: 'ECO-TEL-1' });
        assertEqual(await ligne.count(), 1, 'listed when the form says it is saved');
        // Still listed once the phone has read the owner's data again.
        await afterNextRead(p);
        assertEqual(await ligne.count(), 1, 'the saved record stays listed');

        // The owner changes the record while the phone edits its old version: a conflict. Its list
        // is opened once its database holds the phone's record, however busy the machine is.
        for (const debut = Date.now(); !(await owner_record(o, 'ECO-TEL-1')) && Date.now() - debut < 20_000; ) {
          await o.waitForTimeout(250);
        }
        await open_economat(o);
        await phone_edit(p, 'ECO-TEL-1', 'Riz de la cuisine');
        await edit_designation(o, 'ECO-TEL-1', 'Riz du magasin');
        const dialog = await owner_then_phone_save(o, p);
        assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL('ECO-TEL-1'), 'the record named by its label');
        assert((await dialog.getByTestId('conflit-origine-locale').textContent()).startsWith('Cet appareil · modifiée le '), 'the device version');
        assert((await dialog.getByTestId('conflit-origine-distante').textContent()).startsWith('Poste patron · modifiée le '), "the owner's version");
        await dialog_shots(p, 'equipe-conflit-telephone');

        // A reload of the phone: the same conflict is offered again.
        await p.reload();
        await dialog.waitFor({ timeout: 15_000 });
        assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL('ECO-TEL-1'), 'the conflict after the reload');
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        const rappel = p.getByTestId('btn-conflits-wifi');
        assertEqual(await rappel.textContent(), '1 conflit(s) à résoudre', 'the banner keeps the conflict');
        for (const theme of ['clair', 'sombre']) {
          await p.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
          await shot(p, `equipe-banniere-conflit-telephone-360x740-${theme}`);
        }
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        assertEqual(await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0, 'banner fits 360 px');

        // A later edit of that record waits for the choice instead of overwriting the owner's.
        await phone_economat(p);
        await phone_edit(p, 'ECO-TEL-1', 'Riz de la cuisine, 2 sacs');
        await save(p);
        await p.getByText('Opération mise en attente : elle partira une fois le conflit de cette fiche résolu.').waitFor();

        // The owner locks and unlocks meanwhile; nothing of the phone's change has reached it.
        await lock_and_unlock(o);
        // A whole tick of the phone, then a whole run of the owner's: either would have carried it.
        await phoneTick(p);
        await ownerRun(o);
        assertEqual((await owner_record(o, 'ECO-TEL-1')).designation_denree, 'Riz du magasin', 'the held edit never went out');

        // The choice, afterwards: the phone's latest version, on both sides.
        await rappel.click();
        await dialog.waitFor();
        assert((await dialog.locator('tr[data-differe="1"]').first().textContent()).includes('Riz de la cuisine, 2 sacs'), 'the dialog compares the latest local version');
        await p.getByTestId('conflit-garder-local').click();
        await dialog.waitFor({ state: 'detached' });
        await p.getByText(`Conflit résolu sur « ${LABEL('ECO-TEL-1')} » : votre dernière version a été envoyée au poste patron.`).waitFor();
        assertEqual(await p.getByText('Conflit de version détecté').count(), 0, 'the conflict message is gone');
        await wait_until('the latest version on the owner', async () => (await owner_record(o, 'ECO-TEL-1'))?.designation_denree === 'Riz de la cuisine, 2 sacs', 10_000);
        await phone_sheet_shows(p, 'ECO-TEL-1', 'Riz de la cuisine, 2 sacs');
        assertEqual(await rappel.count(), 0, 'no conflict left in the banner');
      });
    },
  },
  {
    name: "an offline edit of a record the owner deleted opens the deletion conflict on the owner; it outlives the owner's lock and restoring brings the phone's version back",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, undefined, async ({ o, p, phone }) => {
        await create_record(o, 'ECO-SUP-1', 'Farine');

        // The phone edits the record while cut off; the owner deletes it meanwhile.
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: 'ECO-SUP-1' }).waitFor({ timeout: 10_000 });
        await phone.context.route('**/api/wifi/**', (route) => route.abort());
        await phone_edit(p, 'ECO-SUP-1', 'Farine de manioc');
        await save(p);
        await p.getByText('Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.').waitFor();
        await o.getByRole('checkbox', { name: 'Sélectionner ECO-SUP-1' }).check();
        await o.getByRole('button', { name: 'Supprimer (1)' }).click();
        await o.getByRole('dialog', { name: 'Confirmer la suppression' }).getByRole('button', { name: 'Confirmer la suppression' }).click();
        await o.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        await ownerRun(o);

        // Back on the network, the stale edit arrives: the owner is asked, the record is not revived.
        await phone.context.unroute('**/api/wifi/**');
        const dialog = o.getByTestId('modal-conflits-sync');
        await dialog.waitFor({ timeout: 15_000 });
        assertEqual(await owner_record(o, 'ECO-SUP-1'), undefined, 'not revived behind the owner');
        assertEqual(await dialog.getByTestId('conflit-fiche').textContent(), LABEL('ECO-SUP-1'), 'named by its label');
        assert((await dialog.getByTestId('conflit-origine-locale').textContent()).startsWith('Ce poste patron · supprimée le '), 'the deletion, dated');
        assert((await dialog.getByTestId('conflit-origine-distante').textContent()).startsWith('Appareil de Aline Mabika · modifiée le '), "the phone's version, by its member's name");
        assertEqual(await o.getByTestId('conflit-garder-local').textContent(), 'Garder la suppression', 'keep the deletion');
        assertEqual(await o.getByTestId('conflit-prendre-distant').textContent(), 'Restaurer avec la version de Aline Mabika', 'restore');
        await dialog_shots(o, 'equipe-conflit-suppression');

        // "Reporter" keeps it in the owner's banner, and the unlock after a lock offers it again.
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        const banniere = o.getByTestId('banniere-conflits');
        assertEqual(await banniere.locator('span').textContent(), '1 conflit(s) à résoudre', "the owner's banner line");
        for (const [w, h] of [
          [1280, 800],
          [390, 844],
        ]) {
          await o.setViewportSize({ width: w, height: h });
          for (const theme of ['clair', 'sombre']) {
            await o.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            await shot(o, `equipe-banniere-conflit-patron-${w}x${h}-${theme}`);
          }
        }
        await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await o.setViewportSize(DESKTOP.viewport);
        await lock_and_unlock(o);
        await dialog.waitFor({ timeout: 10_000 });

        // Chosen over the store's open list, which shows the restored record at once.
        await dialog.getByRole('button', { name: 'Reporter' }).click();
        await open_economat(o);
        await o.getByText("Aucun élément enregistré dans Économat, Réfectoire & Dons en Nature.").waitFor();
        await banniere.getByTestId('btn-conflits-resoudre').click();
        await o.getByTestId('conflit-prendre-distant').click();
        await dialog.waitFor({ state: 'detached' });
        await o.locator('tbody tr').filter({ hasText: 'ECO-SUP-1' }).filter({ hasText: 'Farine de manioc' }).waitFor({ timeout: 5_000 });
        assertEqual((await owner_record(o, 'ECO-SUP-1'))?.designation_denree, 'Farine de manioc', "the phone's version restored on the owner");
        assertEqual(await banniere.count(), 0, 'no conflict left');
        await phone_sheet_shows(p, 'ECO-SUP-1', 'Farine de manioc');
      });
    },
  },
  ...[
    { choix: 'Garder la suppression', designation: undefined, journal: 'suppression conservée', message: 'suppression conservée', captures: true },
    { choix: 'Restaurer avec la version de Aline Mabika', designation: BY_A, journal: 'restaurée avec la version de Aline Mabika', message: 'fiche restaurée avec la version de Aline Mabika' },
    { choix: 'Restaurer avec la version de Bintou Sarr', designation: BY_B, journal: 'restaurée avec la version de Bintou Sarr', message: 'fiche restaurée avec la version de Bintou Sarr' },
  ].map((cas) => ({
    name: `a record deleted on the owner and edited by two phones stays deleted until the owner chooses, then "${cas.choix}" holds on the owner and on both phones`,
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_two_phones(browser, async (equipe) => {
        const { o, a, b } = equipe;
        const dialog = await two_edits_of_a_deleted_record(equipe);
        await nothing_revived_meanwhile(equipe, dialog);
        if (cas.captures) await dialog_shots(o, 'equipe-conflit-plusieurs-versions');

        await dialog.getByRole('button', { name: cas.choix }).click();
        await dialog.waitFor({ state: 'detached' });
        await o.getByText(`Conflit résolu sur « ${LABEL(DELETED)} » (${cas.message}).`).waitFor();
        assertEqual((await owner_record(o, DELETED))?.designation_denree, cas.designation, 'the record on the owner');
        const entree = (await readTable(o, 'journal')).filter((e) => e.action.startsWith('CONFLIT_RESOLU')).at(-1);
        assert(entree.details.includes(`« ${LABEL(DELETED)} »`) && entree.details.includes(cas.journal), `the journal names the record and the choice: ${entree.details}`);

        // Each phone's next read shows the owner's result.
        for (const p of [a.page, b.page]) {
          await wait_until('the result served', async () => (await served_ids(p)).includes(DELETED) === (cas.designation !== undefined), 10_000);
          if (cas.designation) await phone_sheet_shows(p, DELETED, cas.designation);
          else {
            await afterNextRead(p);
            assertEqual(await p.locator('tbody tr').filter({ hasText: DELETED }).count(), 0, 'still gone on the phone');
          }
          assertEqual(await p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-offline-queue') ?? '[]').length), 0, 'nothing left waiting on the phone');
        }
      });
    },
  })),
];
