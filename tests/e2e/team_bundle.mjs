// The team-sharing test entry, injected into a page like the storage entry.
import { startTesthost } from './harness.mjs';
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

/** The owner's page with its device (`window.owner`) sharing on: resolves to the server's loopback address. */
export async function ownerSharing(page) {
  await injectTeam(page);
  const statut = await page.evaluate(async () => {
    window.owner = new window.__FOYORA_TEAM__.OwnerDevice();
    return window.owner.start_sharing();
  });
  if (statut.actif !== true) throw new Error(`sharing did not start: ${JSON.stringify(statut)}`);
  return `http://127.0.0.1:${statut.port}`;
}

/**
 * Kills the test host (kill -9: nothing of its own gets to run) and starts it again on the same
 * folder and port; the owner's page is reloaded and shares again. Resolves to the new host and the
 * server's address.
 */
export async function restartOwnerHost(host, home, page) {
  const port = Number(new URL(host.url).port);
  await host.stop();
  const again = await startTesthost({ home, port });
  await page.reload();
  return { host: again, base: await ownerSharing(page) };
}
