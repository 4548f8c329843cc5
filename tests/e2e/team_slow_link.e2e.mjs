// Slow links between a phone and the owner's server. Large changes sent by the phone's client over
// an upload throttled in chromium reach the owner. A change the server cut while it was still
// arriving, too slowly for its size: the phone says so once, by the record's name, keeps it aside
// through a reload and never sends it again by itself; « Renvoyer » sends it over a better link,
// « Abandonner » drops it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { QUICK_PERIODS, ROOT, assertEqual } from './harness.mjs';
import { injectTeam } from './team_bundle.mjs';
import { phone_economat, phone_edit, wait_until } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, owner_record, save, shot, with_owner_and_phone } from './team_screens.e2e.mjs';

const KEPT = (numero) =>
  `« Fiche Entrée ou sortie d'économat — ${numero} » : modification trop volumineuse pour cette connexion, mise de côté sur cet appareil. Renvoyez-la depuis une connexion plus rapide, ou abandonnez-la.`;
// The test host's team server takes 3 s in all for a request, with 0.5 s of grace; nothing short
// of a minute without a byte counts as a stop, so the bursts of chromium's throttled upload never do.
const SHORT_BOUNDS = { env: { TALVEK_TESTHOST_TEAM_BOUNDS: '3000,500,60000' }, periods: QUICK_PERIODS };
// Far more than such a link brings in within 3 s.
const LONG_TEXT = (start) => `${start} ${'r'.repeat(150_000)}`;

/** The phone's uploads at `rate` bytes a second (-1: unthrottled). */
const upload_at = (cdp, rate) => cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: rate });

/** The designations of the changes the phone sends from now on. */
function changes_sent(p) {
  const sent = [];
  p.on('request', (r) => {
    if (r.url().endsWith('/api/wifi/mutate')) sent.push(JSON.parse(r.postData() ?? '{}').record?.designation_denree);
  });
  return sent;
}

/** The member leaves the form whose input is kept aside. */
async function leave_form(p) {
  const form = p.locator('form');
  const guard = p.getByRole('dialog', { name: 'Modifications non enregistrées' });
  await form.getByRole('button', { name: 'Annuler' }).click();
  // The form asks first when its input differs from what it was opened with.
  await Promise.race([guard.waitFor(), form.waitFor({ state: 'detached' })]);
  if (await guard.isVisible()) await guard.getByRole('button', { name: 'Abandonner' }).click();
  await form.waitFor({ state: 'detached' });
}

/** Two snapshot reads of the phone's own ticks. */
export async function two_ticks(p) {
  for (let i = 0; i < 2; i++) await p.waitForResponse((r) => r.url().endsWith('/api/wifi/snapshot'), { timeout: 15_000 });
}

export const tests = [
  {
    name: "a phone's changes of 700 KB at 40 KB/s and 300 KB at 20 KB/s (chromium's upload throttled) reach the owner",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        await injectTeam(p);
        const cdp = await phone.context.newCDPSession(p);
        await cdp.send('Network.enable');
        for (const [numero, bytes, rate] of [
          ['ECO-LENT-700', 700_000, 40_000],
          ['ECO-LENT-300', 300_000, 20_000],
        ]) {
          await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: rate });
          const r = await p.evaluate(
            ([n, size]) => {
              const change = {
                op_uuid: `lent-${n}`,
                type: 'upsert',
                table: 'economat_vivres_dons_nature',
                record: { id: `lent-${n}`, num_bon_economat: n, designation_denree: 'r'.repeat(size) },
                cree_le: new Date().toISOString(),
              };
              return window.__FOYORA_TEAM__.client.send_team_mutation(sessionStorage.getItem('talvek-wifi-secondary-token'), change);
            },
            [numero, bytes],
          );
          assertEqual([r.ok, r.horsLigne, r.lienTropLent], [true, undefined, undefined], `${numero}: taken`);
          await wait_until(`${numero}: the owner stores it`, async () => (await owner_record(o, numero))?.designation_denree?.length === bytes, 30_000);
        }
      }, { periods: QUICK_PERIODS });
    },
  },
  {
    name: 'a change too large for the link is told once by name, kept aside through a reload, never sent again by itself; Renvoyer and Abandonner',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(
        browser,
        'gestionnaire',
        async ({ o, p, phone }) => {
          const numero = 'ECO-LENT-1';
          await create_record(o, numero, 'Riz');
          await phone_economat(p);
          await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 10_000 });

          const cdp = await phone.context.newCDPSession(p);
          await cdp.send('Network.enable');
          await upload_at(cdp, 20_000);
          const sent = changes_sent(p);
          const premier = LONG_TEXT('Riz (inventaire complet)');
          await phone_edit(p, numero, premier);
          await save(p);
          const ligne = p.getByTestId('message-mise-de-cote');
          await ligne.filter({ hasText: KEPT(numero) }).waitFor({ timeout: 30_000 });
          // The form keeps its input and says what became of the change, once its save has heard the
          // answer (a tick's send may have told the banner first).
          await p.getByText(KEPT(numero)).nth(1).waitFor({ timeout: 15_000 });
          assertEqual(
            await p.getByText(KEPT(numero)).evaluateAll((els) => els.map((e) => e.closest('[data-testid="banniere-wifi-secondaire"]') !== null)),
            [true, false],
            "told on the banner, and on the form's message line",
          );
          // The form keeps its input whole, edited part by part: it counts every character, and its
          // first and last parts are those she typed.
          const boite = p.locator('#f-designation_denree');
          const compte = await boite.locator('xpath=..').locator('.talvek-texte-long-note').textContent();
          assertEqual(Number(/([\d\s\u202F\u00A0]+) caractères/u.exec(compte)?.[1].replace(/\D/gu, '')), premier.length, 'the characters the form keeps');
          const parties = boite.locator('xpath=..').getByRole('combobox', { name: 'Partie affichée' });
          const debut = await parties.locator('option').first().getAttribute('value');
          const derniere = await parties.locator('option').last().getAttribute('value');
          for (const [partie, garde, quoi] of [
            [debut, (v) => premier.startsWith(v), 'its first characters'],
            [derniere, (v) => premier.endsWith(v), 'its last characters'],
          ]) {
            await parties.selectOption(partie);
            const v = await boite.inputValue();
            assertEqual(v.length > 0 && garde(v), true, `the form keeps its input: ${quoi}`);
          }
          await leave_form(p);
          await two_ticks(p);
          assertEqual(sent, [premier], 'sent once, never again by itself');
          assertEqual(await p.getByTestId('compteur-brouillons-wifi').count(), 0, 'nothing waits in the queue');
          await ligne.scrollIntoViewIfNeeded();
          await p.evaluate(readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
          for (const theme of ['clair', 'sombre']) {
            await p.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            await shot(p, `equipe-telephone-lien-trop-lent-${theme}`);
            const graves = await p.evaluate(async () => {
              const r = await window.axe.run('[data-testid="banniere-wifi-secondaire"]', { resultTypes: ['violations'] });
              return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
            });
            assertEqual(graves.join(', '), '', `no serious accessibility fault in the banner, ${theme}`);
          }
          await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));

          await p.reload();
          await ligne.filter({ hasText: KEPT(numero) }).waitFor({ timeout: 10_000 });
          await two_ticks(p);
          assertEqual(sent.length, 1, 'still not sent again after the reload');

          // Over a better link.
          await upload_at(cdp, -1);
          await ligne.getByRole('button', { name: 'Renvoyer' }).click();
          await wait_until('the owner stores the change sent again', async () => (await owner_record(o, numero))?.designation_denree === premier, 30_000);
          assertEqual(await ligne.count(), 0, 'no longer kept aside');

          await upload_at(cdp, 20_000);
          const second = LONG_TEXT('Riz (bis)');
          // The long value is edited part by part: what she types takes the place of the part shown,
          // so the change sent is told by its beginning.
          const avant = sent.length;
          await phone_economat(p);
          await phone_edit(p, numero, second);
          await save(p);
          await ligne.filter({ hasText: KEPT(numero) }).waitFor({ timeout: 30_000 });
          await leave_form(p);
          await ligne.getByRole('button', { name: 'Abandonner' }).click();
          await p.getByTestId('question-abandon-mise-de-cote').getByRole('button', { name: 'Abandonner' }).click();
          await ligne.waitFor({ state: 'detached' });
          assertEqual(await p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-mises-de-cote') ?? '[]')), [], 'dropped from the device');
          await two_ticks(p);
          const depuis = sent.slice(avant);
          assertEqual(depuis.length, 1, 'the dropped change is never sent again');
          assertEqual(depuis[0].startsWith(second), true, 'the change sent holds what she typed');
          assertEqual((await owner_record(o, numero)).designation_denree, premier, 'the owner keeps the version it stored');
        },
        SHORT_BOUNDS,
      );
    },
  },
];
