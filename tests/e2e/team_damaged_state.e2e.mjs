// The team's saved state found damaged when the owner's server starts: the team screen says so in
// plain words, names the file kept aside, and warns that members' changes may be missing.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createOwner } from './app_steps.mjs';
import { SCREENSHOTS, assert, openPage, startTesthost } from './harness.mjs';

export const tests = [
  {
    name: 'a state file cut in half before the start: the team screen names the file kept aside and warns of missing changes',
    async run(browser) {
      const home = mkdtempSync(join(tmpdir(), 'talvek-e2e-etat-'));
      const dossier = join(home, 'data', 'TALVEK', 'com.talvek.foyora');
      mkdirSync(dossier, { recursive: true });
      // Cut in the middle of a queued change, as a crash during a copy would leave it.
      writeFileSync(
        join(dossier, 'wifi_state.json'),
        '{"applied_op_uuids":["op-1"],"mutations":[{"op_uuid":"op-1","record":{"id":"r1","num_bon_economat":"ECO-1"},"table":"economat_vivres_dons_nature","type":"ups',
      );
      const host = await startTesthost({ home });
      try {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
        await createOwner(page, 'Directrice', 'Foyer Espérance');
        await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
        await page.getByTestId('ecran-equipe').waitFor();
        await page.getByTestId('btn-toggle-wifi').click();
        await page.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
        const alerte = page.getByTestId('alerte-etat-endommage');
        await alerte.waitFor({ timeout: 10_000 });
        const texte = await alerte.textContent();
        const gardes = readdirSync(dossier).filter((f) => f !== 'wifi_state.json' && f !== 'wifi_state.journal');
        assert(gardes.length === 1, `one file kept aside beside the state (${readdirSync(dossier).join(', ')})`);
        assert(texte.includes(gardes[0]), `the message names the file kept aside: ${texte}`);
        assert(texte.startsWith("L'état enregistré du partage d'équipe était endommagé"), texte);
        assert(texte.includes('peuvent manquer'), texte);
        for (const [width, height] of [
          [1280, 800],
          [390, 844],
        ]) {
          await page.setViewportSize({ width, height });
          await alerte.evaluate((e) => e.scrollIntoView({ block: 'center' }));
          // The name never widens the screen.
          assert(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), `no sideways scroll at ${width}x${height}`);
          for (const theme of ['clair', 'sombre']) {
            await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            await page.screenshot({ path: join(SCREENSHOTS, `equipe-etat-endommage-${width}x${height}-${theme}.png`) });
          }
        }
        await context.close();
      } finally {
        await host.stop();
        rmSync(home, { recursive: true, force: true });
      }
    },
  },
];
