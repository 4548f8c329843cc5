// The style sheet's tokens and breakpoints as the browser computes them.
import { assertEqual, openPage, startTesthost } from './harness.mjs';

const TOKENS = ['--talvek-page', '--talvek-surface', '--talvek-text', '--talvek-accent', '--talvek-gold', '--talvek-status-green', '--talvek-field-height'];

export const tests = [
  {
    name: 'the dark theme changes the surfaces and keeps accent, status colours and sizes',
    async run(browser) {
      const host = await startTesthost();
      try {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
        await page.getByText("Initialisation de l'appareil maître").waitFor();
        const tokens = (theme) =>
          page.evaluate(
            ([t, names]) => {
              document.documentElement.setAttribute('data-theme', t);
              const s = getComputedStyle(document.documentElement);
              return names.map((n) => s.getPropertyValue(n).trim().toLowerCase());
            },
            [theme, TOKENS],
          );
        assertEqual(await tokens('clair'), ['#f6f7f9', '#fff', '#111318', '#1d3f91', '#e8a808', '#15803d', '44px'], 'light tokens');
        assertEqual(await tokens('sombre'), ['#141417', '#1e1e22', '#f2f3f5', '#1d3f91', '#e8a808', '#15803d', '44px'], 'dark tokens');
        // The base font list as written, not spelled out into other platforms' families.
        assertEqual(
          await page.evaluate(() => getComputedStyle(document.body).fontFamily),
          'Inter, system-ui, -apple-system, "Segoe UI", sans-serif',
          'base font list',
        );
        await page.emulateMedia({ media: 'print' });
        assertEqual(await page.locator('.talvek-header').evaluate((e) => getComputedStyle(e).display), 'none', 'header not printed');
        await context.close();
      } finally {
        await host.stop();
      }
    },
  },
  {
    name: 'the bottom bar below 640 px, the sidebar from 640 px',
    async run(browser) {
      const host = await startTesthost();
      try {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 639, height: 800 } });
        await page.getByLabel('Code PIN personnel (6 chiffres) *').fill('135790');
        await page.getByLabel('Confirmez le code PIN *').fill('135790');
        await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
        await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
        const shown = () =>
          page.evaluate(() =>
            ['.talvek-bottom-nav', '.talvek-sidebar'].map((s) => getComputedStyle(document.querySelector(s)).display !== 'none'),
          );
        const fieldHeight = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--talvek-field-height').trim());
        assertEqual(await shown(), [true, false], 'at 639 px');
        assertEqual(await fieldHeight(), '40px', 'phone field height');
        await page.setViewportSize({ width: 640, height: 800 });
        await page.waitForFunction(() => !document.documentElement.classList.contains('talvek-apk-phone'));
        assertEqual(await shown(), [false, true], 'at 640 px');
        assertEqual(await fieldHeight(), '44px', 'desktop field height');
        await context.close();
      } finally {
        await host.stop();
      }
    },
  },
];
