// Where the keyboard's focus goes, driven from the keyboard as its users do: a new screen or
// sub-view takes it on its heading (the list on its message after a save), a closed viewer or
// dialog gives it back to the control that opened it, scrolling areas take it and scroll with the
// arrows, and on a touch screen no move lands in a field (that would raise the on-screen keyboard).
import { PHONE_CONTEXT, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { ECONOMAT, PIN, createOwner, fillStoreEntry, openEconomat } from './app_steps.mjs';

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
];
