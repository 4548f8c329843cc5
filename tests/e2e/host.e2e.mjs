// The page served by the test host, and the desktop invoker reaching the real dispatcher.
import { startTesthost, openPage, assert, assertEqual } from './harness.mjs';

export const tests = [
  {
    name: 'the page loads and the invoker reaches the dispatcher',
    async run(browser) {
      const host = await startTesthost();
      try {
        const { context, page } = await openPage(browser, host.url);
        await page.waitForFunction(() => (document.getElementById('root')?.textContent ?? '').length > 0);
        const result = await page.evaluate(async () => {
          const invoke = window.__TALVEK_SHELL__.core.invoke;
          const outcome = {};
          try {
            outcome.unknown = await invoke('x', {});
          } catch (error) {
            outcome.unknown = error;
            outcome.type = typeof error;
          }
          try {
            outcome.bad = await invoke('decider_demande_wifi', { demandeId: 'dem-1', accepter: 'true' });
          } catch (error) {
            outcome.bad = error;
          }
          outcome.stop = await invoke('arreter_serveur_wifi', {});
          outcome.secure = window.isSecureContext;
          return outcome;
        });
        assertEqual(result.unknown, 'Command x not found', 'unknown command');
        assertEqual(result.type, 'string', 'rejection type');
        assertEqual(result.stop, null, 'answer of nothing');
        assert(result.secure, 'the loopback page is a secure context');
        await context.close();
      } finally {
        await host.stop();
      }
    },
  },
  {
    name: 'HTML answers carry the policy; other files keep their types',
    async run() {
      const host = await startTesthost();
      try {
        const page = await fetch(host.url);
        assertEqual(page.headers.get('content-type'), 'text/html', 'page type');
        const policy = page.headers.get('content-security-policy') ?? '';
        assert(policy.startsWith("default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; img-src"), `policy: ${policy}`);
        assert(policy.includes('http://127.0.0.1:* http://localhost:*'), 'loopback allowed');
        const html = await page.text();
        assert(html.includes('<html lang="fr" data-theme="clair">'), 'lang and theme');
        assert(html.includes('<div id="root"><div class="talvek-loading">Chargement de TALVEK Foyora...</div></div>'), 'the root holds the loading line');
        const join = await fetch(new URL('/rejoindre-equipe', host.url));
        assertEqual(await join.text(), html, 'unknown address gives the page');
        const icon = await fetch(new URL('/icones/menu.svg', host.url));
        assertEqual(icon.headers.get('content-type'), 'image/svg+xml', 'icon type');
        assertEqual(icon.headers.get('content-security-policy'), null, 'no policy header on an image');
      } finally {
        await host.stop();
      }
    },
  },
];
