// The team-sharing test entry, injected into a page like the storage entry.
import { bundleEntry } from './storage_bundle.mjs';

export async function injectTeam(page) {
  await page.addScriptTag({ content: await bundleEntry('team_entry.ts', 'foyoraTeam') });
  await page.waitForFunction(() => Boolean(window.__FOYORA_TEAM__));
}

/** Posts JSON to the owner's team server at `base` from node, with a member's token when given. */
export const serverPost = (base) => (path, body, token) =>
  fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  }).then((r) => r.json());

/** Members joining with their invitation codes, each accepted on the owner's page: their tokens. */
export async function joinedTokens(owner, base, codes, device_label) {
  const post = serverPost(base);
  const tokens = [];
  for (const code of codes) {
    const join = await post('/api/wifi/rejoindre', { code, device_label });
    await owner.evaluate((id) => window.__FOYORA_TEAM__.decide_join_request(id, true), join.demande_id);
    tokens.push((await fetch(`${base}/api/wifi/statut-demande?demande_id=${join.demande_id}`).then((r) => r.json())).token);
  }
  return tokens;
}
