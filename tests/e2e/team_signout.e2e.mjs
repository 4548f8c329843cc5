// A member signs out while her queue is being sent over a slow Wi-Fi, then comes back in the
// team: every change she was told saved or queued is still queued, in a conflict dialog, or on the
// owner. Her own sign-out is never told as the owner's revocation, and the phone says
// « Wi-Fi synchronisé » only once nothing waits. The phone reaches the owner as "owner.test".
import { fillStoreEntry, readTable } from './app_steps.mjs';
import { assert, assertEqual } from './harness.mjs';
import { phone_economat, phone_edit, wait_until } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, edit_designation, open_economat, owner_saves_and_pushes, create_record, save, with_owner_and_phone } from './team_screens.e2e.mjs';

const OFFLINE = 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.';
/** How long the slow Wi-Fi holds each change and each read before the owner's server gets it. */
const SLOW_MS = 2_500;
/**
 * The phone's tick stays near the slow link's hold, so that her save's send is under way when she
 * signs out, as on a real slow Wi-Fi, rather than waiting behind a read begun a moment before.
 */
const SIGN_OUT_PERIODS = Object.freeze({ ownerTickMs: 1_000, collaboratorTickMs: 2_000, joinPollMs: 600 });

/** Where each of the phone's changes stands: its queue and its stored conflicts, as the phone keeps them. */
const phone_holds = (p) =>
  p.evaluate(() => ({
    file: JSON.parse(localStorage.getItem('talvek-wifi-offline-queue') || '[]'),
    conflits: JSON.parse(localStorage.getItem('talvek-wifi-conflits') || '[]'),
  }));

/**
 * Clicks `target`. Her queued edit may meet the owner's whenever the link is back, before or after
 * this click: when the conflict dialog stands over the page, she puts it off first (it stays
 * offered on the banner), then clicks.
 */
async function click_past_conflict(p, target) {
  const dialog = p.getByTestId('modal-conflits-sync');
  const end = Date.now() + 30_000;
  for (;;) {
    if (await dialog.isVisible()) {
      await dialog.getByRole('button', { name: 'Reporter' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    try {
      // Short tries, so that a dialog opening meanwhile is seen and put off.
      await target.click({ timeout: 2_000 });
      return;
    } catch (error) {
      if (Date.now() > end) throw error;
    }
  }
}

/**
 * Where the phone's saved value of a record stands: "file" (still queued), "dialogue" (a stored
 * conflict offers it), "patron" (the owner holds it), or null: lost.
 */
async function where_is(o, p, numero, designation) {
  const { file, conflits } = await phone_holds(p);
  const places = [];
  if (file.some((m) => m.record?.num_bon_economat === numero && m.record?.designation_denree === designation)) places.push('file');
  if (conflits.some((c) => c.local?.num_bon_economat === numero && c.local?.designation_denree === designation)) places.push('dialogue');
  const stocke = (await readTable(o, 'economat_vivres_dons_nature')).find((r) => r.num_bon_economat === numero);
  if (stocke?.designation_denree === designation) places.push('patron');
  return places;
}

export const tests = [300, 700, 1_100].map((delai) => ({
  name: `a member who signs out ${delai} ms after a save while a slowed queue is sent, then comes back in the team, finds every change queued, in a dialog or on the owner`,
  timeout: TEAM_STORY_LIMIT_MS,
  async run(browser) {
    await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
      const A = `ECO-SORTIE-${delai}`;
      const B = `ECO-NOUVEAU-${delai}`;
      await create_record(o, A, 'Riz');
      await phone_economat(p);
      await p.locator('tbody tr').filter({ hasText: A }).waitFor({ timeout: 15_000 });

      // Offline, she edits the record; the owner edits it too.
      await phone.context.route('**/api/wifi/**', (route) => route.abort());
      await phone_edit(p, A, 'Riz de la cuisine');
      await save(p);
      await p.getByText(OFFLINE).first().waitFor();
      await open_economat(o);
      await edit_designation(o, A, 'Riz du patron');
      await owner_saves_and_pushes(o);

      // She types a new record while still offline; the Wi-Fi comes back slow just as she saves it.
      await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
      await fillStoreEntry(p, B);
      const answered = [];
      let held = 0;
      await phone.context.unroute('**/api/wifi/**');
      await phone.context.route(/\/api\/wifi\/(mutate|snapshot)/, async (route) => {
        held += 1;
        await new Promise((r) => setTimeout(r, SLOW_MS));
        await route.continue().catch(() => undefined);
        await route.request().response().catch(() => null);
        held -= 1;
      });
      p.on('response', (r) => {
        if (r.url().includes('/api/wifi/mutate')) answered.push(r.status());
      });
      await click_past_conflict(p, p.locator('.talvek-form-actions').locator('button[type="submit"]'));
      await p.waitForTimeout(delai);
      await click_past_conflict(p, p.getByRole('button', { name: 'Déconnecter la session Wi-Fi' }));
      const revenir = p.getByTestId('btn-revenir-equipe');
      await revenir.waitFor({ timeout: 15_000 });

      // The change in flight gets its answer after the sign-out: it is never told as a revocation by the owner.
      await wait_until('the send in flight answered', async () => answered.length > 0, 15_000);
      // Every request the slow link still held has been let through, and what it brought is drawn.
      await wait_until('the slow link emptied', async () => held === 0, 15_000);
      await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      assertEqual(await p.getByText(/révoqu/i).count(), 0, 'her own sign-out is not told as a revocation');
      const apres = await phone_holds(p);
      for (const [numero, valeur] of [
        [A, 'Riz de la cuisine'],
        [B, 'Riz parfumé'],
      ]) {
        assert((await where_is(o, p, numero, valeur)).length > 0, `${numero} (${valeur}) is kept after the sign-out: ${JSON.stringify(apres)}`);
      }
      assertEqual(await p.evaluate(() => sessionStorage.getItem('talvek-wifi-secondary-token') ?? ''), '', 'no session opened behind her back');

      // Back in the team, the queue goes out: her offline edit meets the owner's and waits for her choice.
      await revenir.click();
      await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 30_000 });
      // The phone says « Wi-Fi synchronisé » only once nothing of hers waits.
      const dit_synchronise = [];
      await wait_until(
        'the queue answered',
        async () => {
          const vu = await p.evaluate(() => ({
            file: JSON.parse(localStorage.getItem('talvek-wifi-offline-queue') || '[]').length,
            synchronise: document.body.innerText.includes('Wi-Fi synchronisé'),
          }));
          if (vu.file > 0 && vu.synchronise) dit_synchronise.push(vu.file);
          return vu.file === 0;
        },
        45_000,
      );
      assertEqual(dit_synchronise, [], '« Wi-Fi synchronisé » while changes wait');
      // Answered by the server, her new record reaches the owner's device at its next run.
      await wait_until(`${B} on the owner`, async () => (await where_is(o, p, B, 'Riz parfumé')).includes('patron'), 15_000);
      // The owner holds its own edit: hers waits in her dialog.
      assertEqual(await where_is(o, p, A, 'Riz de la cuisine'), ['dialogue'], `${A} offered in her dialog`);
      // Open, or put off before her sign-out and offered again by the banner.
      const dialog = p.getByTestId('modal-conflits-sync');
      await dialog.or(p.getByTestId('btn-conflits-resoudre')).first().waitFor({ timeout: 15_000 });
      if (!(await dialog.isVisible())) await p.getByTestId('btn-conflits-resoudre').click();
      await dialog.waitFor({ timeout: 15_000 });
      assertEqual((await readTable(o, 'economat_vivres_dons_nature')).filter((r) => r.num_bon_economat === B).length, 1, `${B} once on the owner`);
    }, { periods: SIGN_OUT_PERIODS });
  },
}));
