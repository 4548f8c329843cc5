// The team-sharing test entry, injected into a page like the storage entry.
import { bundleEntry } from './storage_bundle.mjs';

export async function injectTeam(page) {
  await page.addScriptTag({ content: await bundleEntry('team_entry.ts', 'foyoraTeam') });
  await page.waitForFunction(() => Boolean(window.__FOYORA_TEAM__));
}
