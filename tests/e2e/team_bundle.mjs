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

/**
 * The phone page's exchanges that carry its session, from now on, each with its answer's status
 * once it came: what the phone asked after an event, told without timing it.
 * @param {import('playwright-core').Page} page
 */
export function watchSessionExchanges(page) {
  const seen = [];
  // One count for sendings and answers, so that a request is known to leave before or after an
  // answer came.
  let events = 0;
  const sent = (request) => {
    if (request.headers().authorization) seen.push({ path: new URL(request.url()).pathname, request, status: null, sentAt: ++events, answeredAt: null });
  };
  const answered = (response) => {
    const e = seen.find((x) => x.request === response.request());
    if (e) Object.assign(e, { status: response.status(), answeredAt: ++events });
  };
  page.on('request', sent);
  page.on('response', answered);
  return {
    seen,
    stop() {
      page.off('request', sent);
      page.off('response', answered);
    },
  };
}

/**
 * A member is being withdrawn while `exchanges` watch its phone: the page returns to `joinScreen`,
 * and the first refusal the owner's answers brought ended its session (no snapshot read sent once
 * it came). Reads already on their way then, as a slow machine's overlapping ticks may leave, are
 * no fault of the phone.
 */
export async function endedAtFirstRefusal(exchanges, joinScreen, what) {
  await joinScreen.waitFor({ timeout: 30_000 });
  exchanges.stop();
  const told = (e) => `${e.path} ${e.status} (sent ${e.sentAt}, answered ${e.answeredAt})`;
  const refusals = exchanges.seen.filter((e) => e.status !== null && e.status >= 400);
  if (refusals.length === 0) throw new Error(`${what}: back on the join screen without a refusal from the owner (${exchanges.seen.map(told).join(', ')})`);
  const first = Math.min(...refusals.map((e) => e.answeredAt));
  const after = exchanges.seen.filter((e) => e.path === '/api/wifi/snapshot' && e.sentAt > first);
  if (after.length > 0) {
    throw new Error(`${what}: ${after.length} snapshot reads after the first refusal, which ends the session (${exchanges.seen.map(told).join(', ')})`);
  }
}

/**
 * Resolves once the phone has read the owner's data afresh (a snapshot read sent from now on and
 * answered) and drawn what it read: "the phone's next tick" seen rather than waited for.
 */
export async function afterNextRead(page) {
  const exchanges = watchSessionExchanges(page);
  const read = () => exchanges.seen.some((e) => e.path === '/api/wifi/snapshot' && e.status !== null);
  try {
    for (let i = 0; i < 600 && !read(); i += 1) await page.waitForTimeout(50);
  } finally {
    exchanges.stop();
  }
  if (!read()) throw new Error('the phone did not read the owner\'s data within 30 s');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}
