// Where the keyboard's focus goes, driven from the keyboard as its users do: a new screen or
// sub-view takes it on its heading (the list on its message after a save), a closed viewer or
// dialog gives it back to the control that opened it, scrolling areas take it and scroll with the
// arrows, and on a touch screen no move lands in a field (that would raise the on-screen keyboard).
// A modal dialog keeps Tab and Shift+Tab inside it, Escape closes it where that loses nothing, a
// screen chosen from the sidebar, the bottom bar or the header takes the focus on its heading, and
// a tab list moves with the arrows, Home and End.
import { PHONE_CONTEXT, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { ECONOMAT, ECONOMAT_TABLE, PIN, createOwner, fillStoreEntry, offerConflictOfSeveralVersions, openEconomat, putRows } from './app_steps.mjs';
import { lock_and_unlock, phone_economat, phone_edit } from './team_conflicts.e2e.mjs';
import { many_versions_conflict, show_stored_conflict } from './team_form_conflicts.e2e.mjs';
import { add_record, create_record, edit_designation, owner_record, owner_saves_and_pushes, save, TEAM_STORY_LIMIT_MS, with_owner_and_phone } from './team_screens.e2e.mjs';

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const ADD = "Ajouter Entrée ou sortie d'économat";

/** What holds the focus: its tag, role, accessible text and whether it is a field. */
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return {
      tag: e.tagName.toLowerCase(),
      role: e.getAttribute('role'),
      text: (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/gu, ' '),
      field: e.matches('input, select, textarea'),
    };
  });
}

/** Presses Enter on a control, as a keyboard user does after tabbing to it. */
async function press(locator) {
  await locator.focus();
  await locator.page().keyboard.press('Enter');
}

/** A fresh owner with the examples, on the dashboard. */
async function withOwner(browser, options, run) {
  await withHost(async (host) => {
    const { context, page } = await openPage(browser, host.url, options);
    await createOwner(page);
    await press(page.getByTestId('btn-charger-exemples'));
    await page.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
    await run(page);
    await context.close();
  });
}

async function newRecord(page) {
  await press(page.getByRole('button', { name: ADD }));
  await fillStoreEntry(page, 'ECO-2026-700');
  await page.locator('#f-valeur_estimee').press('Enter');
}

/**
 * Presses `key` 30 times in the open `dialog`: every stop is inside it, or the page itself at the
 * window's edge between two rounds; at least half are inside (so the dialog is really walked).
 */
async function staysInside(dialog, key) {
  let dedans = 0;
  for (let i = 0; i < 30; i += 1) {
    await dialog.page().keyboard.press(key);
    const ou = await dialog.evaluate((d) => {
      const e = document.activeElement;
      if (e === null || e === document.body || e === document.documentElement) return 'bord';
      return d.contains(e) ? 'dedans' : `${e.tagName} ${(e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 40)}`;
    });
    assert(ou === 'dedans' || ou === 'bord', `${key} n°${i + 1} left the dialog for ${ou}`);
    if (ou === 'dedans') dedans += 1;
  }
  assert(dedans >= 15, `${key}: only ${dedans} of 30 stops inside the dialog`);
}

/** The dialog keeps Tab and Shift+Tab; Escape closes it (or, when `ferme` is false, leaves it open). */
async function keepsKeyboard(dialog, { ferme = true } = {}) {
  await dialog.waitFor();
  assert(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the dialog takes the focus as it opens');
  await staysInside(dialog, 'Tab');
  await staysInside(dialog, 'Shift+Tab');
  await dialog.page().keyboard.press('Escape');
  if (ferme) await dialog.waitFor({ state: 'detached' });
  else {
    await dialog.page().waitForTimeout(200);
    assert(await dialog.isVisible(), 'Escape leaves this dialog open');
  }
}

const holdsFocus = (locator) => locator.evaluate((e) => e === document.activeElement);

/** Waits until the focus is off the page itself, then says where it is. */
async function settled(page) {
  await page.waitForFunction(() => document.activeElement !== null && document.activeElement !== document.body, null, { timeout: 5_000 }).catch(() => undefined);
  return focused(page);
}

/** Waits until `locator` holds the focus; fails naming where the focus is instead. */
async function focusOn(locator, what) {
  const page = locator.page();
  const ok = await page
    .waitForFunction((e) => e === document.activeElement, await locator.elementHandle(), { timeout: 5_000 })
    .then(() => true, () => false);
  assert(ok, `focus on ${what} (it is on ${JSON.stringify(await focused(page))})`);
}

/** Presses the dialog's "Reporter" from the keyboard: Tab until it holds the focus, then Enter. */
async function reporterByKeyboard(dialog) {
  const page = dialog.page();
  const reporter = dialog.getByRole('button', { name: 'Reporter' });
  for (let i = 0; i < 40 && !(await holdsFocus(reporter)); i += 1) await page.keyboard.press('Tab');
  assert(await holdsFocus(reporter), '"Reporter" reached with Tab');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

const conflictHeading = (dialog, restants) => dialog.getByRole('heading', { name: `Conflit de synchronisation (${restants} restant${restants > 1 ? 's' : ''})` });

/** The dialog shows the conflict of `restants` left, and its heading holds the focus with a ring that can be seen. */
async function nextConflictHolds(dialog, restants) {
  const titre = conflictHeading(dialog, restants);
  await titre.waitFor({ timeout: 30_000 });
  await focusOn(titre, `the heading of the conflict of ${restants} left`);
  const anneau = await titre.evaluate((e) => {
    const s = getComputedStyle(e);
    return { visible: e.matches(':focus-visible'), trace: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 };
  });
  assertEqual(anneau, { visible: true, trace: true }, `a focus ring on the heading of the conflict of ${restants} left`);
}

/** A store entry of the owner's, and a member's version of it met after the owner's: "Garder ma version locale" keeps it. */
function against_member(n) {
  const local = {
    id: `e2e-focus-${n}`,
    num_bon_economat: `ECO-FOCUS-${n}`,
    designation_denree: `Riz n° ${n}`,
    provenance_don_achat: 'Paroisse',
    quantite_unites: 4,
    valeur_estimee: 20000,
    version_enregistrement: 2,
    op_uuid: `op-poste-${n}`,
    cree_le: '2026-12-14T09:00:00.000Z',
    modifie_le: '2026-12-14T09:30:00.000Z',
    est_exemple: false,
    est_formation: false,
  };
  const record = { ...local, designation_denree: `Riz n° ${n} (membre)`, op_uuid: `op-membre-${n}`, modifie_le: '2026-12-14T10:00:00.000Z' };
  return { id: local.id, table: ECONOMAT_TABLE, source: 'wifi', local, distant: record, auteur: 'membre_01', versions: [{ auteur: 'membre_01', recu_le: record.modifie_le, record }] };
}

/** The conflicts stored with the owner's records they are about, offered at the unlock in this order. */
async function offerStoredConflicts(page, conflits) {
  await putRows(page, ECONOMAT_TABLE, conflits.filter((c) => !c.suppression_locale).map((c) => c.local));
  const lignes = conflits.map((c, rang) => ({ table: c.table, id: c.id, rang, local_op: c.suppression_locale ? '' : c.local.op_uuid, conflit: c }));
  await putRows(page, 'conflits_proprietaire', lignes, { replace: true });
  await lock_and_unlock(page);
  const dialog = page.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 15_000 });
  return dialog;
}

const ouvrir = (page, numero) => page.locator('tbody tr').filter({ hasText: numero }).getByRole('button', { name: 'Ouvrir', exact: true });

export const tests = [
  ...[
    ['a desktop', DESKTOP],
    ['a touch phone', PHONE_CONTEXT],
  ].map(([device, options]) => ({
    name: `on ${device}, the dashboard's heading takes the focus after the wizard creates the account, and the lock's after the lock button`,
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, options);
        await page.getByLabel('Identifiant du Propriétaire *').fill('Directrice');
        await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
        await page.getByLabel('Confirmez le code PIN *').fill(PIN);
        await press(page.getByRole('button', { name: 'Configurer ma structure' }));
        await page.getByLabel('Nom de votre structure').waitFor();
        const etape2 = await focused(page);
        if (options === PHONE_CONTEXT) assertEqual([etape2.tag, etape2.field], ['h2', false], 'the heading of step 2 on a touch screen, no field');
        else assertEqual(etape2.field, true, 'the first field of step 2 with a mouse');
        await press(page.getByRole('button', { name: 'Créer le compte et démarrer' }));
        await page.getByRole('heading', { name: /^Tableau de bord — / }).waitFor({ timeout: 30_000 });
        assertEqual(await focused(page), { tag: 'h2', role: null, text: 'Tableau de bord — Mon Entreprise', field: false }, 'focus on the dashboard');
        await press(page.getByRole('button', { name: 'Verrouiller la session' }));
        await page.getByLabel('Code PIN (6 chiffres) *').waitFor();
        assertEqual(await focused(page), { tag: 'h2', role: null, text: 'TALVEK Foyora', field: false }, 'focus on the lock screen');
        await context.close();
      });
    },
  })),
  {
    name: 'after Enregistrer the list takes the focus on its message; the next Tab closes the message or goes on to the list',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        await newRecord(page);
        await page.getByText('Enregistrement créé avec succès.').waitFor();
        const apres = await focused(page);
        assertEqual([apres.role, apres.text.startsWith('Enregistrement créé avec succès.')], ['status', true], `focus on the message, read out (${JSON.stringify(apres)})`);
        await page.keyboard.press('Tab');
        assertEqual((await focused(page)).text, 'Fermer le message', 'the next stop');
        // From the message to the new record's row: the list's own controls only, not the header and the sidebar.
        let tabs = 1;
        while ((await focused(page)).text !== 'Ouvrir' && tabs < 30) {
          await page.keyboard.press('Tab');
          tabs += 1;
        }
        assert(tabs <= 8, `"Ouvrir" reached in ${tabs} Tab presses`);
      });
    },
  },
  {
    name: "after Ouvrir the sheet's heading takes the focus, and Retour gives it back to that row's Ouvrir",
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        const numero = (await page.locator('tbody tr').nth(1).locator('td').nth(1).textContent()).replace('EXEMPLE', '').trim();
        await press(ouvrir(page, numero));
        await page.locator('.talvek-fiche-grid').waitFor();
        const fiche = await focused(page);
        assertEqual([fiche.tag, fiche.text], ['h2', `Fiche Entrée ou sortie d'économat — ${numero}`], 'focus on the sheet');
        await press(page.locator('.talvek-mod-ctx-bar').getByRole('button', { name: 'Retour' }));
        await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
        assertEqual(
          await ouvrir(page, numero).evaluate((b) => b === document.activeElement),
          true,
          `focus back on the row's Ouvrir (${JSON.stringify(await focused(page))})`,
        );
      });
    },
  },
  {
    name: 'the A4 viewer takes the focus when it opens; closed by Escape or Fermer it gives it back to "Aperçu & PDF A4"',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        await press(page.getByRole('button', { name: 'Ouvrir', exact: true }).first());
        const apercu = page.getByRole('button', { name: 'Aperçu & PDF A4' });
        const viewer = page.getByRole('dialog', { name: /^Visualiseur PDF A4 : / });
        for (const fermer of [() => page.keyboard.press('Escape'), () => press(viewer.getByRole('button', { name: 'Fermer le visualiseur documentaire' }))]) {
          await press(apercu);
          await viewer.getByTestId('feuille-a4').first().waitFor();
          assertEqual((await focused(page)).role, 'dialog', 'focus in the viewer');
          await fermer();
          await viewer.waitFor({ state: 'detached' });
          assertEqual(await apercu.evaluate((b) => b === document.activeElement), true, `focus back on its opener (${JSON.stringify(await focused(page))})`);
        }
      });
    },
  },
  {
    name: 'dialogs give the focus back: the backup sheet to its button, the deletion question to "Supprimer", and a done deletion to the message',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await press(page.getByRole('button', { name: 'Paramètres', exact: true }));
        const exporter = page.getByTestId('btn-exporter-sauvegarde');
        await press(exporter);
        await page.getByTestId('modal-sauvegarde').waitFor();
        assertEqual((await focused(page)).role, 'dialog', 'focus in the backup sheet');
        await press(page.getByTestId('modal-sauvegarde').getByRole('button', { name: 'Annuler' }));
        assertEqual(await exporter.evaluate((b) => b === document.activeElement), true, 'focus back on the export button');

        await openEconomat(page);
        await page.getByRole('checkbox').nth(1).check();
        const supprimer = page.getByRole('button', { name: 'Supprimer (1)' });
        const question = page.getByRole('dialog', { name: 'Confirmer la suppression' });
        await press(supprimer);
        await press(question.getByRole('button', { name: 'Annuler' }));
        assertEqual(await supprimer.evaluate((b) => b === document.activeElement), true, 'focus back on Supprimer (1)');
        await press(supprimer);
        await press(question.getByRole('button', { name: 'Confirmer la suppression' }));
        await page.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
        const apres = await focused(page);
        assertEqual([apres.role, apres.text.startsWith('1 élément(s) supprimé(s) définitivement.')], ['status', true], 'focus on the message');
      });
    },
  },
  {
    name: "scrolling areas take the focus and scroll with the arrows: the viewer's page, the team table at 360 px, a list wider than its box",
    async run(browser) {
      await withOwner(browser, { viewport: { width: 1024, height: 800 } }, async (page) => {
        // At 1,024 px the donations' table is wider than its box; the store's fits and is no stop.
        const boite = page.locator('.talvek-table-wrap');
        await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Dons Financiers, Parrainages & Caisse Économe' }).click();
        await boite.locator('tbody tr').first().waitFor();
        await page.waitForFunction(() => document.querySelector('.talvek-table-wrap')?.getAttribute('tabindex') === '0');
        await boite.focus();
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => document.querySelector('.talvek-table-wrap').scrollLeft > 0);
        assertEqual(await boite.getAttribute('aria-label'), 'Tableau — Dons Financiers, Parrainages & Caisse Économe', 'the region is named');
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.waitForFunction(() => !document.querySelector('.talvek-table-wrap')?.hasAttribute('tabindex'));

        await press(page.getByRole('button', { name: 'Ouvrir', exact: true }).first());
        await press(page.getByRole('button', { name: 'Aperçu & PDF A4' }));
        const scene = page.getByRole('region', { name: 'Aperçu de la feuille A4' });
        await scene.waitFor();
        // Tab from the dialog reaches the page before the actions under it.
        let tabs = 0;
        while (!(await scene.evaluate((s) => s === document.activeElement)) && tabs < 20) {
          await page.keyboard.press('Tab');
          tabs += 1;
        }
        assert(tabs < 20, 'the page of the viewer takes the focus');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('PageDown');
        await page.waitForFunction(() => document.querySelector('.talvek-doc-v-stage').scrollTop > 0);
        await page.keyboard.press('Escape');

        // The team's members at 360 px, with the owner alone: no button in the table to reach it by.
        await page.setViewportSize({ width: 360, height: 740 });
        await page.getByRole('button', { name: 'Menu principal' }).click();
        await page.getByRole('navigation', { name: 'Menu principal' }).getByRole('button', { name: 'Équipe & Wi-Fi' }).click();
        const membres = page.getByRole('region', { name: "Membres de l'équipe" });
        await membres.waitFor();
        await membres.focus();
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => document.querySelector('.talvek-team-members').parentElement.scrollLeft > 0);
      });
    },
  },
  {
    name: 'on a touch phone no focus move lands in a field: the new record form and the sheet take it on their heading',
    async run(browser) {
      await withOwner(browser, PHONE_CONTEXT, async (page) => {
        await openEconomat(page);
        await page.getByRole('button', { name: ADD }).tap();
        await page.locator('#f-num_bon_economat').waitFor();
        const formulaire = await focused(page);
        assertEqual([formulaire.tag, formulaire.field], ['h2', false], `the form's heading (${JSON.stringify(formulaire)})`);
        await page.locator('.talvek-mod-ctx-bar').getByRole('button', { name: 'Retour' }).tap();
        await page.getByRole('button', { name: /^Actions pour / }).first().tap();
        await page.getByRole('button', { name: 'Ouvrir la fiche détaillée' }).tap();
        await page.locator('.talvek-fiche-grid').waitFor();
        const fiche = await focused(page);
        assertEqual([fiche.tag, fiche.field, fiche.text.startsWith("Fiche Entrée ou sortie d'économat — ")], ['h2', false, true], 'the sheet heading');
      });
    },
  },
  {
    name: 'the A4 viewer and the deletion question keep Tab and Shift+Tab; Escape closes each and gives the focus back to its opener',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        await press(page.getByRole('button', { name: 'Ouvrir', exact: true }).first());
        const apercu = page.getByRole('button', { name: 'Aperçu & PDF A4' });
        await press(apercu);
        const viewer = page.getByRole('dialog', { name: /^Visualiseur PDF A4 : / });
        await viewer.getByTestId('feuille-a4').first().waitFor();
        await keepsKeyboard(viewer);
        assert(await holdsFocus(apercu), `focus back on "Aperçu & PDF A4" (${JSON.stringify(await focused(page))})`);

        await press(page.locator('.talvek-mod-ctx-bar').getByRole('button', { name: 'Retour' }));
        await page.getByRole('checkbox').nth(1).check();
        const supprimer = page.getByRole('button', { name: 'Supprimer (1)' });
        await press(supprimer);
        await keepsKeyboard(page.getByRole('dialog', { name: 'Confirmer la suppression' }));
        assert(await holdsFocus(supprimer), 'focus back on "Supprimer (1)"');
        assertEqual(await page.locator('tbody tr').count(), 3, 'Escape deleted nothing');
      });
    },
  },
  {
    name: 'both unsaved-changes questions keep Tab and Shift+Tab; Escape closes each, keeps the form and gives the focus back to its opener',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        // The module's own question, from its back button: Escape goes on with the form.
        await press(page.getByRole('button', { name: ADD }));
        await page.locator('#f-num_bon_economat').fill('ECO-2026-701');
        const retour = page.locator('.talvek-mod-ctx-bar').getByRole('button', { name: 'Retour' });
        await press(retour);
        await keepsKeyboard(page.getByRole('dialog', { name: 'Modifications non enregistrées' }));
        assertEqual(await page.locator('#f-num_bon_economat').inputValue(), 'ECO-2026-701', 'the form and its input are kept');
        assert(await holdsFocus(retour), 'focus back on Retour');

        // The shell's question, from the sidebar: Escape stays on the form.
        const accueil = page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Accueil', exact: true });
        await press(accueil);
        await keepsKeyboard(page.getByRole('dialog', { name: 'Quitter le formulaire en cours' }));
        assertEqual(await page.locator('#f-num_bon_economat').inputValue(), 'ECO-2026-701', 'still on the form');
        assert(await holdsFocus(accueil), `focus back on the sidebar's "Accueil" (${JSON.stringify(await focused(page))})`);
      });
    },
  },
  {
    name: 'the settings tabs move with the arrows, Home and End, "Tout afficher" stands outside them, and the backup sheet keeps the keyboard (Escape closes it only while it is empty)',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await press(page.getByRole('button', { name: 'Paramètres', exact: true }));
        await page.getByTestId('ecran-parametres').waitFor();
        assertEqual(await focused(page), { tag: 'h2', role: null, text: 'Paramètres', field: false }, 'focus on the screen heading');
        await page.keyboard.press('Tab');
        const onglet = async () => (await focused(page)).text;
        assertEqual([(await focused(page)).role, await onglet()], ['tab', 'Identité'], 'the next Tab reaches the first tab');
        const chemin = [];
        for (const touche of ['ArrowRight', 'ArrowRight', 'End', 'ArrowRight', 'ArrowLeft', 'Home', 'ArrowLeft']) {
          await page.keyboard.press(touche);
          chemin.push(await onglet());
        }
        assertEqual(chemin, ['Visuels A4', 'Orientation', 'Affichage', 'Identité', 'Affichage', 'Identité', 'Affichage'], 'arrows, Home and End');
        await page.keyboard.press('Enter');
        const liste = page.getByRole('tablist', { name: 'Rubriques des paramètres' });
        await page.getByTestId('param-tab-tous').waitFor();
        assertEqual(await liste.evaluate((l) => [...l.children].map((c) => c.getAttribute('role'))), ['tab', 'tab', 'tab', 'tab'], 'only tabs in the list');
        const choisi = page.getByRole('tab', { name: 'Affichage', selected: true });
        const panneau = page.getByRole('tabpanel', { name: 'Affichage' });
        assertEqual(await choisi.getAttribute('aria-controls'), await panneau.getAttribute('id'), 'the chosen tab controls its panel');
        assertEqual(await page.getByRole('tabpanel').count(), 1, 'one panel shown');
        assertEqual(await liste.locator('[tabindex="0"]').allTextContents(), ['Affichage'], 'one Tab stop in the list, the chosen tab');
        await page.keyboard.press('Tab');
        assertEqual(await onglet(), 'Tout afficher', 'Tab leaves the list for "Tout afficher"');
        await page.keyboard.press('Enter');
        await page.getByTestId('param-tab-tous').waitFor({ state: 'detached' });
        assertEqual(await page.getByRole('tabpanel').count(), 4, 'every section again');

        const exporter = page.getByTestId('btn-exporter-sauvegarde');
        const feuille = page.getByRole('dialog', { name: 'Sauvegarde chiffrée AES-256-GCM' });
        await press(exporter);
        await keepsKeyboard(feuille);
        assert(await holdsFocus(exporter), `focus back on the export button after Escape (${JSON.stringify(await focused(page))})`);
        await press(exporter);
        await page.getByTestId('input-phrase-sauvegarde').fill('phrase en cours');
        await keepsKeyboard(feuille, { ferme: false });
        assertEqual(await page.getByTestId('input-phrase-sauvegarde').inputValue(), 'phrase en cours', 'the passphrase is kept');
        await press(feuille.getByRole('button', { name: 'Annuler' }));
        assert(await holdsFocus(exporter), 'focus back on the export button after Annuler');
      });
    },
  },
  {
    name: 'the conflict dialog of several versions keeps the keyboard; Escape postpones the conflict and gives the focus back to "Résoudre"',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        const dialogue = await offerConflictOfSeveralVersions(page, press);
        await page.keyboard.press('Escape');
        await dialogue.waitFor({ state: 'detached' });
        const resoudre = page.getByTestId('btn-conflits-resoudre');
        await press(resoudre);
        await dialogue.waitFor();
        await keepsKeyboard(dialogue);
        assert(await holdsFocus(resoudre), `focus back on "Résoudre" (${JSON.stringify(await focused(page))})`);
        await page.getByTestId('banniere-conflits').getByText('1 conflit(s) à résoudre').waitFor();
      });
    },
  },
  {
    name: 'a screen chosen from the sidebar, the header or the bottom bar takes the focus on its heading, and one Tab reaches its content; the help tabs move with the arrows',
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        const barre = page.getByRole('navigation', { name: 'Navigation principale' });
        for (const [entree, titre] of [
          [ECONOMAT, ECONOMAT],
          ['Aide', "Aide interactive hors ligne — TALVEK Foyora"],
          ['Formation', 'Formation officielle — TALVEK Foyora'],
          ['Accueil', 'Tableau de bord — Mon Entreprise'],
        ]) {
          await press(barre.getByRole('button', { name: entree, exact: true }));
          await page.getByRole('heading', { name: titre }).waitFor();
          assertEqual(await focused(page), { tag: 'h2', role: null, text: titre, field: false }, `focus on the heading after "${entree}"`);
          await page.keyboard.press('Tab');
          assert(await page.evaluate(() => document.activeElement.closest('main') !== null), `one Tab after "${entree}" reaches the screen (${JSON.stringify(await focused(page))})`);
        }
        await press(barre.getByRole('button', { name: 'Aide', exact: true }));
        const prise = page.getByRole('tab', { name: 'Prise en main' });
        await prise.focus();
        await page.keyboard.press('ArrowRight');
        const suivant = (await focused(page)).text;
        await page.keyboard.press('Enter');
        assertEqual(await page.getByRole('tab', { selected: true }).textContent().then((t) => t.trim()), suivant, 'Enter chooses the tab reached');
        assertEqual(await page.getByRole('tabpanel').getAttribute('aria-labelledby'), await page.getByRole('tab', { selected: true }).getAttribute('id'), 'its panel');
        await page.keyboard.press('End');
        await page.keyboard.press('Home');
        assertEqual(await holdsFocus(prise), true, 'Home goes back to the first tab');

        await press(barre.getByRole('button', { name: 'Accueil', exact: true }));
        await page.setViewportSize({ width: 360, height: 740 });
        const bas = page.getByRole('navigation', { name: 'Navigation mobile' });
        await press(bas.getByRole('button', { name: 'Économat' }));
        await page.getByRole('heading', { name: ECONOMAT }).waitFor();
        assertEqual((await focused(page)).text, ECONOMAT, 'focus on the heading after the bottom bar');
        await page.keyboard.press('Tab');
        assert(await page.evaluate(() => document.activeElement.closest('main') !== null), 'one Tab reaches the list');
      });
    },
  },
  ...[
    // [drawer, width, the button that opens it, its name]
    ['Plus', 360, 'Plus', 'Menu Plus'],
    ['modules', 360, 'Menu principal', 'Menu principal'],
    ['modules', 800, 'Menu principal', 'Menu principal'],
  ].map(([tiroir, largeur, bouton, nom]) => ({
    name: `at ${largeur} px the ${tiroir} drawer is modal: it takes the focus, keeps Tab inside, Escape gives the focus back to "${bouton}", and an entry chosen by keyboard takes it to its screen's heading`,
    async run(browser) {
      await withOwner(browser, largeur < 640 ? PHONE_CONTEXT : { viewport: { width: largeur, height: 800 } }, async (page) => {
        const ouvreur = page.getByRole('button', { name: bouton, exact: true });
        const tiroirDialog = page.getByRole('dialog', { name: nom });
        await press(ouvreur);
        await keepsKeyboard(tiroirDialog);
        assert(await holdsFocus(ouvreur), `focus back on "${bouton}" (${JSON.stringify(await focused(page))})`);

        // The first Tab from the open drawer is its own first control, not the page behind.
        await press(ouvreur);
        await tiroirDialog.waitFor();
        await page.keyboard.press('Tab');
        assertEqual((await focused(page)).text, 'Retour', "the drawer's first control");
        const aide = tiroirDialog.getByRole('button', { name: tiroir === 'Plus' ? 'Aide' : 'Aide interactive', exact: true });
        await press(aide);
        await tiroirDialog.waitFor({ state: 'detached' });
        await page.getByRole('heading', { name: 'Aide interactive hors ligne — TALVEK Foyora' }).waitFor();
        assertEqual(await settled(page), { tag: 'h2', role: null, text: 'Aide interactive hors ligne — TALVEK Foyora', field: false }, 'the chosen screen takes the focus');
      });
    },
  })),
  {
    name: "the sidebar entry of the module already open brings its list back from its sheet and from its form, the focus on the list's heading",
    async run(browser) {
      await withOwner(browser, DESKTOP, async (page) => {
        await openEconomat(page);
        const entree = page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT, exact: true });
        const liste = page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` });
        const titre = page.getByRole('heading', { name: ECONOMAT, exact: true });
        for (const ouvrirVue of [
          () => press(page.getByRole('button', { name: 'Ouvrir', exact: true }).first()),
          () => press(page.getByRole('button', { name: ADD })),
        ]) {
          await ouvrirVue();
          await liste.waitFor({ state: 'detached' });
          await press(entree);
          await liste.waitFor();
          await focusOn(titre, "the list's heading");
        }
      });
    },
  },
  {
    name: 'the conflict dialog of twelve versions offered at the unlock gives the focus, after Escape or "Reporter" by keyboard, to the heading of what is shown, never to the page',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, DESKTOP);
        await createOwner(page);
        const dialog = await show_stored_conflict(page, many_versions_conflict(12, 'membre_01'));
        await dialog.getByRole('button', { name: 'Restaurer avec la version de Membre 12' }).waitFor();
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        const titre = page.getByRole('heading', { name: /^Tableau de bord — / });
        await focusOn(titre, 'the dashboard heading, the unlock button being gone');
        // Offered again at the next unlock, put off with "Reporter" from the keyboard.
        await lock_and_unlock(page);
        await dialog.waitFor({ timeout: 15_000 });
        await reporterByKeyboard(dialog);
        await focusOn(titre, 'the dashboard heading after "Reporter"');
        await context.close();
      });
    },
  },
  {
    name: "the owner's conflict dialog opened by Enter on \"Mettre à jour\" of a stale form gives the focus back to \"Mettre à jour\" after Escape and after \"Reporter\" by keyboard",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-FOCUS-1';
        await create_record(o, numero, 'Riz');
        await phone_economat(p);
        await p.getByTestId('btn-sync-wifi-maintenant').click();
        await edit_designation(o, numero, 'Riz du poste');
        await phone_edit(p, numero, 'Riz de la cuisine');
        await p.locator('.talvek-form-actions button[type="submit"]').click();
        await p.getByText('Modifications enregistrées.').waitFor({ timeout: 30_000 });
        for (let i = 0; i < 120 && (await owner_record(o, numero))?.designation_denree !== 'Riz de la cuisine'; i += 1) await o.waitForTimeout(250);

        const maj = o.locator('.talvek-form-actions button[type="submit"]');
        assertEqual((await maj.textContent()).trim(), 'Mettre à jour', 'the stale form');
        const dialog = o.getByTestId('modal-conflits-sync');
        for (const fermer of [() => o.keyboard.press('Escape'), () => reporterByKeyboard(dialog)]) {
          await press(maj);
          await dialog.waitFor({ timeout: 30_000 });
          assert(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the dialog takes the focus');
          await fermer();
          await dialog.waitFor({ state: 'detached' });
          await focusOn(maj, '"Mettre à jour"');
        }
        assertEqual(await o.locator('#f-designation_denree').inputValue(), 'Riz du poste', 'the form keeps its input');
      });
    },
  },
  {
    name: "the phone's conflict dialog, opened by its save, gives the focus to the list shown after Escape (its form is gone), and back to the banner's button after \"Reporter\" by keyboard",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-FOCUS-2';
        await create_record(o, numero, 'Farine');
        await phone_economat(p);
        await p.getByTestId('btn-sync-wifi-maintenant').click();
        await phone_edit(p, numero, 'Farine du téléphone');
        await edit_designation(o, numero, 'Farine du poste');
        await owner_saves_and_pushes(o);

        const maj = p.locator('.talvek-form-actions button[type="submit"]');
        const dialog = p.getByTestId('modal-conflits-sync');
        await press(maj);
        await dialog.waitFor({ timeout: 30_000 });
        await p.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        // The phone's form has given way to its list, which says why: the focus goes to what is shown,
        // the list's heading, its message or a way back to the choice (the message's, or the banner's
        // when the list is still being drawn as the dialog goes).
        const apres = await settled(p);
        const surListe =
          (apres.tag === 'h2' && apres.text === ECONOMAT) ||
          (apres.role === 'status' && apres.text.startsWith('Conflit de version détecté')) ||
          (apres.tag === 'button' && (apres.text === 'Choisir la version' || /^\d+ conflit\(s\) à résoudre$/.test(apres.text)));
        assert(surListe, `focus on the list's heading or message, or a way back to the choice (${JSON.stringify(apres)})`);
        assertEqual(await maj.count(), 0, 'the form is gone');

        // Reopened from the banner and put off with "Reporter" from the keyboard: back to the banner's button.
        const rappel = p.getByTestId('btn-conflits-wifi');
        await press(rappel);
        await dialog.waitFor();
        await reporterByKeyboard(dialog);
        await focusOn(rappel, "the banner's conflict button");
      });
    },
  },
  ...[
    // [modal, device, opens the list or screen it starts from, its opener, the dialog]
    ['the row menu', PHONE_CONTEXT, openEconomat, (page) => page.getByRole('button', { name: /^Actions pour / }).first(), (page) => page.getByRole('dialog', { name: /^Actions — / })],
    ["the synthesis report's viewer", DESKTOP, async () => undefined, (page) => page.getByTestId('btn-rapport-synthese'), (page) => page.getByRole('dialog', { name: /^Visualiseur PDF A4 : / })],
  ].map(([modal, options, depart, ouvreur, dialogue]) => ({
    name: `${modal} keeps Tab inside and gives the focus back to its opener after Escape`,
    async run(browser) {
      await withOwner(browser, options, async (page) => {
        await depart(page);
        await press(ouvreur(page));
        await keepsKeyboard(dialogue(page));
        await focusOn(ouvreur(page), 'its opener');
      });
    },
  })),
  ...[
    ['1280×800', DESKTOP],
    ['360×740', { viewport: { width: 360, height: 740 } }],
  ].map(([taille, options]) => ({
    name: `at ${taille}, a choice in the owner's conflict dialog leaves the focus on the next conflict's heading, with its ring after Enter: "Garder la suppression", "Garder ma version locale", then a click`,
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await openPage(browser, host.url, options);
        await createOwner(page);
        const dialog = await offerStoredConflicts(page, [many_versions_conflict(1, 'membre_01'), ...[2, 3, 4].map(against_member)]);
        await conflictHeading(dialog, 4).waitFor();
        await press(dialog.getByRole('button', { name: 'Garder la suppression' }));
        await nextConflictHolds(dialog, 3);
        await press(dialog.getByRole('button', { name: 'Garder ma version locale' }));
        await nextConflictHolds(dialog, 2);
        await dialog.getByRole('button', { name: 'Garder ma version locale' }).click();
        await focusOn(conflictHeading(dialog, 1), 'the heading of the last conflict after a click');
        await context.close();
      });
    },
  })),
  {
    name: "on the phone, a choice in a conflict dialog of several conflicts leaves the focus on the next conflict's heading, with its ring",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const numeros = ['ECO-FOCUS-A', 'ECO-FOCUS-B', 'ECO-FOCUS-C'];
        await create_record(o, numeros[0], 'Riz');
        for (const numero of numeros.slice(1)) await add_record(o, numero, 'Riz');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numeros[2] }).waitFor({ timeout: 30_000 });
        // Saved while off the network, each then meets the owner's newer version.
        await phone.context.setOffline(true);
        for (const numero of numeros) {
          await phone_economat(p);
          await phone_edit(p, numero, `${numero} du téléphone`);
          await save(p);
          await p.getByText('Hors ligne', { exact: false }).first().waitFor();
        }
        for (const numero of numeros) {
          await edit_designation(o, numero, `${numero} du poste`);
          await owner_saves_and_pushes(o);
        }
        await phone.context.setOffline(false);
        const dialog = p.getByTestId('modal-conflits-sync');
        await conflictHeading(dialog, 3).waitFor({ timeout: 30_000 });
        await press(dialog.getByTestId('conflit-garder-local'));
        await nextConflictHolds(dialog, 2);
        await press(dialog.getByTestId('conflit-prendre-distant'));
        await nextConflictHolds(dialog, 1);
      });
    },
  },
];
