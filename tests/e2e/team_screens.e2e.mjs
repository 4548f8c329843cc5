// Team sharing as its users meet it: the owner's page served by the team server under any path,
// the join screen, the team administration screen and the conflict dialog. Everything on loopback.
import { startTesthost, openPage, assert, assertEqual } from './harness.mjs';

const snapshot = {
  app_nom: 'TALVEK Foyora',
  app_version: '2.2.0',
  identifiant_paquet: 'com.talvek.foyora',
  structure: { nomOrganisme: 'Foyer Espoir' },
  comptes: [],
  invitations: [],
  tables: {},
  tombstones: [],
};

async function start_team_server(page) {
  return JSON.parse(
    await page.evaluate((text) => window.__TALVEK_SHELL__.core.invoke('demarrer_serveur_wifi', { port: 0, snapshotJson: text }), JSON.stringify(snapshot)),
  );
}

export const tests = [
  {
    name: 'the page served under a deeper path of the team server loads whole',
    async run(browser) {
      const host = await startTesthost();
      try {
        const owner = await openPage(browser, host.url);
        const status = await start_team_server(owner.page);
        for (const path of ['/rejoindre-equipe/', '/rejoindre-equipe/x', '/rejoindre-equipe/x/y?invite=123456', '/tableau/fiche']) {
          const visitor = await openPage(browser, `http://127.0.0.1:${status.port}${path}`, { invoker: false });
          const failed = [];
          visitor.page.on('requestfailed', (r) => failed.push(r.url()));
          await visitor.page.waitForSelector('.talvek-gate', { timeout: 10000 });
          const scripts = await visitor.page.evaluate(() => [...document.scripts].map((s) => new URL(s.src, document.baseURI).pathname));
          assert(scripts.every((p) => p.startsWith('/assets/')), `${path}: scripts from the root (${scripts})`);
          assertEqual(failed, [], `${path}: no failed request`);
          await visitor.context.close();
        }
        await owner.page.evaluate(() => window.__TALVEK_SHELL__.core.invoke('arreter_serveur_wifi', {}));
        await owner.context.close();
      } finally {
        await host.stop();
      }
    },
  },
];
