// The module view in Debian's chromium, on a phone (390×844, touch) and on a desktop (1280×800):
// drafts, amount and date inputs, the calendar, the back chain, grouped deletion, scroll memory.
import { join } from 'node:path';
import { startTesthost, openPage, assert, assertEqual, SCREENSHOTS } from './harness.mjs';
import { mountModuleView } from './module_view_bundle.mjs';
import { holdReads, installProbes, readsHeld, releaseReads } from './page_probes.mjs';

const LAYOUTS = {
  telephone: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
  bureau: { viewport: { width: 1280, height: 800 } },
};
const ECONOMAT = "Entrée ou sortie d'économat";

async function withView(browser, layout, options, body) {
  const host = await startTesthost();
  try {
    const { context, page } = await openPage(browser, host.url, LAYOUTS[layout]);
    const ui = {
      page,
      mobile: layout === 'telephone',
      /** A tap on the phone, a click on the desktop. */
      press: (locator) => (layout === 'telephone' ? locator.tap() : locator.click()),
      button: (name) => page.getByRole('button', { name, exact: true }),
      remount: async () => {
        await page.reload();
        await mountModuleView(page, options);
      },
      backModule: () =>
        page.evaluate(() => {
          const e = new Event('talvek-back-module', { cancelable: true });
          window.dispatchEvent(e);
          return e.defaultPrevented;
        }),
      info: () => page.getByRole('status').first().textContent(),
    };
    await mountModuleView(page, options);
    try {
      await body(ui);
    } catch (error) {
      await page.screenshot({ path: join(SCREENSHOTS, `module-view-${layout}-failure.png`), fullPage: true }).catch(() => {});
      throw error;
    }
    await context.close();
  } finally {
    await host.stop();
  }
}

const value = (page, id) => page.locator(`#${id}`).inputValue();

function both(name, options, body) {
  return Object.keys(LAYOUTS).map((layout) => ({
    name: `${name} (${layout})`,
    run: (browser) => withView(browser, layout, options, body),
  }));
}

export const tests = [
  ...both('a new record keeps its draft until it is saved', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    await page.locator('#f-num_bon_economat').fill('ECO-TEST-1');
    await page.locator('#f-designation_denree').fill('Riz parfumé');
    await ui.press(page.locator('.talvek-form-actions').getByRole('button', { name: 'Annuler' }));
    await page.getByRole('dialog', { name: 'Modifications non enregistrées' }).waitFor();
    await ui.press(ui.button('Abandonner'));
    await page.getByRole('searchbox').waitFor();

    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    assertEqual(await value(page, 'f-num_bon_economat'), 'ECO-TEST-1', 'draft after leaving');
    assertEqual(await value(page, 'f-designation_denree'), 'Riz parfumé', 'draft text');

    await ui.remount();
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    assertEqual(await value(page, 'f-num_bon_economat'), 'ECO-TEST-1', 'draft after a reload');

    await page.locator('#f-provenance_don_achat').fill('Paroisse Saint-Esprit');
    await page.locator('#f-quantite_unites').fill('4');
    await page.locator('#f-valeur_estimee').fill('20000');
    await ui.press(ui.button('Enregistrer'));
    await page.getByText('Enregistrement créé avec succès.').waitFor();
    await page.getByText('ECO-TEST-1').first().waitFor();

    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    assertEqual(await value(page, 'f-num_bon_economat'), '', 'defaults after a save');
    assertEqual(await value(page, 'f-designation_denree'), '', 'defaults after a save');
    assertEqual(
      await value(page, 'f-statut'),
      'En réserve magasin fermé',
      'the first status is the default',
    );
  }),

  ...both('amounts are grouped only once the input is left', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    const montant = page.locator('#f-valeur_estimee');
    await montant.click();
    await montant.pressSequentially('12 500');
    assertEqual(await montant.inputValue(), '12500', 'while focused');
    await page.locator('#f-num_bon_economat').click();
    assertEqual(await montant.inputValue(), '12 500', 'after leaving');
    await montant.click();
    await montant.press('Control+A');
    await montant.press('Backspace');
    await montant.pressSequentially('12,5');
    await page.locator('#f-num_bon_economat').click();
    assertEqual(await montant.inputValue(), '12,5', 'an amount with a decimal part stays as typed');
    await page.locator('.talvek-field', { has: montant }).getByText("Les montants s'écrivent sans centimes.").waitFor();
  }),

  ...both('dates are masked and checked while typed; the calendar opens and closes', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    const date = page.locator('#f-date_mouvement');
    const erreur = page.locator('.talvek-field', { has: date }).locator('.talvek-error');
    await date.click();
    await date.press('Control+A');
    await date.press('Backspace');
    const vus = [];
    for (const chiffre of '201120269') {
      await date.press(chiffre);
      vus.push(await date.inputValue());
    }
    assertEqual(
      vus,
      ['2', '20', '20/1', '20/11', '20/11/2', '20/11/20', '20/11/202', '20/11/2026', '20/11/2026'],
      'typing sequence',
    );

    await date.dblclick({ position: { x: 14, y: 10 } });
    await date.press('1');
    assertEqual(await date.inputValue(), '1/11/2026', 'the selected day is replaced in place');
    await date.press('5');
    assertEqual(await date.inputValue(), '15/11/2026', 'the day completed');

    await date.fill('');
    await date.pressSequentially('32');
    assertEqual(await erreur.textContent(), 'Le jour doit être compris entre 01 et 31.', 'day message');
    await date.fill('');
    await date.pressSequentially('1213');
    assertEqual(await erreur.textContent(), 'Le mois doit être compris entre 01 et 12.', 'month message');
    await date.fill('');
    await date.pressSequentially('31042026');
    assertEqual(await erreur.textContent(), "La date 31/04/2026 n'existe pas dans le calendrier.", 'calendar message');
    await date.fill('');
    await page.locator('#f-num_bon_economat').click();
    assertEqual(await erreur.textContent(), 'La date est obligatoire (format JJ/MM/AAAA).', 'required message');

    const bouton = ui.button('Ouvrir le calendrier pour Date réception / sortie');
    const popover = page.locator('.talvek-cal-popover');
    const ouvrir = async () => {
      await ui.press(bouton);
      await popover.waitFor();
    };
    await ouvrir();
    await popover.getByLabel('Année').selectOption('2026');
    await popover.getByLabel('Mois').selectOption({ label: 'Juin' });
    assertEqual(await popover.locator('.talvek-cal-days > span').count(), 0, 'June 2026 starts on a Monday');
    assertEqual(await popover.locator('.talvek-cal-day').count(), 30, 'days of June');
    await popover.getByLabel('Mois').selectOption({ label: 'Mars' });
    assertEqual(await popover.locator('.talvek-cal-days > span').count(), 6, 'March 2026 starts on a Sunday');
    await page.screenshot({ path: join(SCREENSHOTS, `module-view-calendar-${ui.mobile ? 'telephone' : 'bureau'}.png`) });
    await ui.press(popover.getByRole('button', { name: '15', exact: true }));
    await popover.waitFor({ state: 'detached' });
    assertEqual(await date.inputValue(), '15/03/2026', 'a day chosen');

    await ouvrir();
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });

    await ouvrir();
    // A press outside the field: on the form's title.
    const titre = await page.getByRole('heading', { name: `Enregistrer — ${ECONOMAT}` }).boundingBox();
    await page.mouse.click(titre.x + 10, titre.y + titre.height / 2);
    await popover.waitFor({ state: 'detached' });

    await ouvrir();
    await page.evaluate(() => window.dispatchEvent(new Event('talvek-back-cal', { cancelable: true })));
    await popover.waitFor({ state: 'detached' });
    assertEqual(await date.inputValue(), '15/03/2026', 'closing keeps the value');
  }),

  ...both('a back request on a typed form asks first, then closes only the question', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    assertEqual(await ui.backModule(), false, 'the list leaves back requests to the shell');
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    assertEqual(await ui.backModule(), true, 'a clean form goes back to its list');
    await page.getByRole('searchbox').waitFor();

    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    await page.locator('#f-num_bon_economat').fill('ECO-RETOUR');
    assertEqual(await page.evaluate(() => window.__FOYORA_VIEW__.events.dirty), true, 'the root is told');
    assertEqual(await ui.backModule(), true, 'first back request');
    const garde = page.getByRole('dialog', { name: 'Modifications non enregistrées' });
    await garde.waitFor();
    assertEqual(await ui.backModule(), true, 'second back request');
    await garde.waitFor({ state: 'detached' });
    assertEqual(await value(page, 'f-num_bon_economat'), 'ECO-RETOUR', 'the form and its input stay');
    assertEqual(await page.evaluate(() => window.__FOYORA_VIEW__.events.vue), 'formulaire', 'sub-view');
  }),

  ...both('select all, filter, then delete every ticked row', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    await page.evaluate(async () => {
      const v = window.__FOYORA_VIEW__;
      await v.load_sample_records(v.db(), 'directrice');
    });
    await ui.remount();
    await page.getByText('3 éléments (exemples)').waitFor();
    await page.getByLabel('Tout sélectionner').check();
    await page.getByLabel('Filtrer par statut').selectOption('En réserve magasin fermé');
    await page.getByText('1 élément (exemples)').waitFor();
    assert(await page.getByLabel('Tout sélectionner').isChecked(), 'the one visible row is ticked');
    await ui.press(ui.button('Supprimer (3)'));
    const dialogue = page.getByRole('dialog', { name: 'Confirmer la suppression' });
    await dialogue.getByText('3 élément(s) sélectionné(s)').waitFor();
    await ui.press(dialogue.getByRole('button', { name: 'Confirmer la suppression' }));
    await page.getByText('3 élément(s) supprimé(s) définitivement.').waitFor();
    await page.getByText('Aucun élément enregistré dans Économat, Réfectoire & Dons en Nature.').waitFor();
    const journal = await page.evaluate(async () => {
      const entrees = await window.__FOYORA_VIEW__.db().journal.orderBy('horodatage').toArray();
      return entrees.filter((e) => e.action === 'SUPPRESSION_GROUPEE').map((e) => e.details);
    });
    assertEqual(journal, ['nb=3'], 'one grouped deletion');
  }),

  ...both('a double click stores one record and journals one deletion', { moduleId: 'module3' }, async (ui) => {
    const { page } = ui;
    await ui.press(ui.button(`Ajouter ${ECONOMAT}`));
    await page.locator('#f-num_bon_economat').fill('ECO-DOUBLE');
    await page.locator('#f-designation_denree').fill('Savon');
    await page.locator('#f-provenance_don_achat').fill('Croix-Rouge');
    await page.locator('#f-quantite_unites').fill('2');
    await page.locator('#f-valeur_estimee').fill('3000');
    await ui.button('Enregistrer').dblclick();
    await page.getByText('Enregistrement créé avec succès.').waitFor();
    await page.getByText('1 élément').first().waitFor();
    await page.getByLabel('Sélectionner ECO-DOUBLE').check();
    await ui.press(ui.button('Supprimer (1)'));
    const confirmation = page.getByRole('dialog', { name: 'Confirmer la suppression' });
    const confirmer = confirmation.getByRole('button', { name: 'Confirmer la suppression' });
    const { x, y, width, height } = await confirmer.boundingBox();
    // The double click's second half comes once the deletion is stored, while the list is read
    // again: on a slow device it lands there, where the deleted record's row may still be drawn.
    await installProbes(page);
    await holdReads(page);
    await page.mouse.click(x + width / 2, y + height / 2);
    await readsHeld(page);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await releaseReads(page);
    await page.getByText('1 élément(s) supprimé(s) définitivement.').waitFor();
    await confirmation.waitFor({ state: 'detached' });
    const { actions, vues } = await page.evaluate(async () => {
      const v = window.__FOYORA_VIEW__;
      const journal = await v.db().journal.orderBy('horodatage').toArray();
      return { actions: journal.map((e) => e.action), vues: v.events.vues };
    });
    assertEqual(actions, ['CREATION', 'SUPPRESSION_GROUPEE'], 'journal');
    assert(!vues.includes('fiche'), `no record sheet opened (${vues.join(', ')})`);
    assertEqual(await page.evaluate(() => window.__FOYORA_VIEW__.events.vue), 'liste', 'the list stays');
    await page.getByText('Aucun élément enregistré dans Économat, Réfectoire & Dons en Nature.').waitFor();
  }),

  ...both('the list comes back at its scroll position after a record sheet', { moduleId: 'module1' }, async (ui) => {
    const { page } = ui;
    await page.evaluate(async () => {
      const v = window.__FOYORA_VIEW__;
      const db = v.db();
      for (let i = 0; i < 80; i++) {
        await v.upsert_record(
          db,
          'enfants_pensionnaires_orphelinat',
          { num_dossier: `FYR-${String(i).padStart(3, '0')}`, nom_enfant: `Enfant ${String(i).padStart(3, '0')}`, cout_mensuel_charge: 1000 * i },
          'directrice',
        );
      }
    });
    await ui.remount();
    await page.getByText('80 éléments').waitFor();
    await page.evaluate(() => window.scrollTo(0, 1400));
    // A row already in view, so that pressing it does not scroll the page.
    const cible = await page.evaluate((mobile) => {
      const lignes = [...document.querySelectorAll('tbody tr')];
      const ligne = lignes.find((l) => {
        const r = l.getBoundingClientRect();
        return r.top > 150 && r.bottom < window.innerHeight - 150;
      });
      ligne.setAttribute('data-cible', '1');
      return { y: window.scrollY, mobile };
    }, ui.mobile);
    assert(cible.y > 1000, `the page scrolled (${cible.y})`);
    const ligne = page.locator('tr[data-cible="1"]');
    if (ui.mobile) await ligne.locator('td').nth(1).tap();
    else await ligne.getByRole('button', { name: 'Ouvrir' }).click();
    await page.locator('.talvek-fiche-grid').waitFor();
    assertEqual(await page.evaluate(() => window.__FOYORA_VIEW__.events.vue), 'fiche', 'sheet shown');
    await ui.press(page.locator('.talvek-mod-ctx-bar').getByRole('button', { name: 'Retour' }));
    await page.getByRole('searchbox').waitFor();
    await page.waitForFunction((y) => Math.abs(window.scrollY - y) <= 1, cible.y);
  }),
];
