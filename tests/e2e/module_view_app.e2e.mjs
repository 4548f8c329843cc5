// The module view inside the real application: reached through the first-run wizard and the
// navigation, with the browser's back button running the shell's back chain.
import { startTesthost, openPage, assertEqual } from './harness.mjs';
import { createOwner } from './app_steps.mjs';

const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';

const startApplication = (page) => createOwner(page, 'Directrice', 'Foyer Espérance');

const LAYOUTS = {
  telephone: {
    context: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
    openModule: (page) => page.getByRole('navigation', { name: 'Navigation mobile' }).getByRole('button', { name: 'Économat' }).tap(),
  },
  bureau: {
    context: { viewport: { width: 1280, height: 800 } },
    openModule: (page) => page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click(),
  },
};

export const tests = Object.entries(LAYOUTS).map(([layout, { context: options, openModule }]) => ({
  name: `the browser's back button closes the module's layers before leaving it (${layout})`,
  async run(browser) {
    const host = await startTesthost();
    try {
      const { context, page } = await openPage(browser, host.url, options);
      await startApplication(page);
      await openModule(page);
      await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
      await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
      const numero = page.locator('#f-num_bon_economat');
      await numero.fill('ECO-APP-1');

      const garde = page.getByRole('dialog', { name: 'Modifications non enregistrées' });
      await page.goBack();
      await garde.waitFor();
      await page.goBack();
      await garde.waitFor({ state: 'detached' });
      assertEqual(await numero.inputValue(), 'ECO-APP-1', 'the form stays with its input');

      await page.getByRole('button', { name: 'Ouvrir le calendrier pour Date réception / sortie' }).click();
      const calendrier = page.locator('.talvek-cal-popover');
      await calendrier.waitFor();
      await page.goBack();
      await calendrier.waitFor({ state: 'detached' });
      assertEqual(await numero.inputValue(), 'ECO-APP-1', 'only the calendar closed');

      await page.locator('.talvek-form-actions').getByRole('button', { name: 'Annuler' }).click();
      await garde.waitFor();
      await page.getByRole('button', { name: 'Abandonner', exact: true }).click();
      await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
      await page.goBack();
      await page.getByRole('heading', { name: /^Tableau de bord — / }).waitFor();
      await context.close();
    } finally {
      await host.stop();
    }
  },
}));
