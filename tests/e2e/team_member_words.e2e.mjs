// What a member's phone tells her in its own words: her own sign-out with changes waiting (told as
// hers, with their count, not as an error), the list's badges whole at 360 and 390 px, and a
// conflict found by a send in the background that waits for the new record she is typing.
import { fillStoreEntry } from './app_steps.mjs';
import { assert, assertEqual } from './harness.mjs';
import { shots_read } from './team_kept_aside.e2e.mjs';
import { phone_economat, phone_edit, wait_until } from './team_conflicts.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, edit_designation, owner_record, owner_saves_and_pushes, save, with_owner_and_phone } from './team_screens.e2e.mjs';

const OFFLINE = 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.';
const SIGNED_OUT_TWO =
  "Vous vous êtes déconnecté de l'équipe. 2 modifications restent sur ce téléphone : elles partiront au poste patron à votre retour dans l'équipe.";

/** Her edit of a new owner's record `numero`, saved while the Wi-Fi is lost: it waits in her queue. */
async function edit_saved_offline(o, p, phone, numero) {
  await create_record(o, numero, 'Riz');
  await phone_economat(p);
  await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 15_000 });
  await phone.context.route('**/api/wifi/mutate', (route) => route.abort());
  await phone_edit(p, numero, 'Riz de la cuisine');
  await save(p);
  await p.getByText(OFFLINE).first().waitFor();
}

/** Each badge that is cut: wider than its cell, clipped, or a word of it broken across lines. */
const cut_badges = (p) =>
  p.getByTestId('attente-patron').evaluateAll((badges) =>
    badges
      .filter((b) => {
        const cell = b.closest('td').getBoundingClientRect();
        const r = b.getBoundingClientRect();
        if (r.left < cell.left - 0.5 || r.right > cell.right + 0.5 || b.scrollWidth > b.clientWidth + 1) return true;
        const shown = [...b.querySelectorAll('*')].find((e) => e.getAttribute('aria-hidden') === 'true') ?? b;
        const walker = document.createTreeWalker(shown, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          for (const m of n.textContent.matchAll(/\S+/g)) {
            const range = document.createRange();
            range.setStart(n, m.index);
            range.setEnd(n, m.index + m[0].length);
            if (range.getClientRects().length > 1) return true;
          }
        }
        return false;
      })
      .map((b) => b.textContent),
  );

export const tests = [
  {
    name: 'her own sign-out with two changes waiting (one on its way over a slow Wi-Fi) is told as hers, with their count, not as an error',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const A = 'ECO-SORTIE-MOTS';
        const B = 'ECO-NOUVEAU-MOTS';
        await edit_saved_offline(o, p, phone, A);

        // The Wi-Fi comes back slow as she saves a new record; she signs out 700 ms later.
        await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await fillStoreEntry(p, B);
        // The slow link takes over from the lost one at once (the route set last answers first): a tick
        // between the two never sends her queued edit at full speed.
        const answered = [];
        await phone.context.route('**/api/wifi/mutate', async (route) => {
          await new Promise((r) => setTimeout(r, 2_500));
          await route.continue().catch(() => undefined);
        });
        p.on('response', (r) => {
          if (r.url().includes('/api/wifi/mutate')) answered.push(r.status());
        });
        await save(p);
        await p.waitForTimeout(700);
        await p.getByRole('button', { name: 'Déconnecter la session Wi-Fi' }).click();
        const info = p.getByTestId('info-rejoindre');
        await info.filter({ hasText: SIGNED_OUT_TWO }).waitFor({ timeout: 15_000 });
        // The send on its way is answered after the sign-out: the count still says what stays here.
        await wait_until('the send in flight answered', async () => answered.length > 0, 15_000);
        await p.waitForTimeout(500);
        assertEqual(await info.textContent(), SIGNED_OUT_TWO, 'her changes counted, and where they go');
        assertEqual(await p.getByTestId('erreur-rejoindre').count(), 0, 'no error for her own choice');
        assertEqual(await info.getAttribute('role'), 'status', 'read out as information');
        await shots_read(p, 'equipe-telephone-deconnexion-deux-en-attente', 'body');

        await phone.context.unroute('**/api/wifi/mutate');
        await p.getByTestId('btn-revenir-equipe').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 30_000 });
        await wait_until(`${B} on the owner after her return`, async () => (await owner_record(o, B))?.designation_denree === 'Riz parfumé', 30_000);
      });
    },
  },
  {
    name: "the phone list's badges of changes waiting on the owner are whole at 360 and 390 px, their full words read out",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numeros = ['ECO-BADGE-SUPPRESSION-LONGUE', 'ECO-BADGE-VERSION-LONGUE'];
        for (const n of numeros) await create_record(o, n, `Denrée ${n}`);
        // The owner's server tells the phone it holds her deletion of one and her version of the other.
        await p.route('**/api/wifi/snapshot', async (route) => {
          // Fetched from the test runner, which knows the owner's server by its loopback address only.
          const r = await route.fetch({ url: route.request().url().replace('//owner.test:', '//127.0.0.1:') });
          const body = await r.json();
          const rows = body.tables?.economat_vivres_dons_nature ?? [];
          const sup = rows.find((x) => x.num_bon_economat === numeros[0]);
          const ver = rows.find((x) => x.num_bon_economat === numeros[1]);
          body.attente_patron = [
            ...(sup ? [{ table: 'economat_vivres_dons_nature', id: sup.id, op_uuid: 'op-sup', suppression: true }] : []),
            ...(ver ? [{ table: 'economat_vivres_dons_nature', id: ver.id, op_uuid: 'op-ver', record: { ...ver, designation_denree: 'Sa version' } }] : []),
          ];
          await route.fulfill({ response: r, json: body });
        });
        await p.setViewportSize({ width: 360, height: 740 });
        await phone_economat(p);
        const badges = p.getByTestId('attente-patron');
        await wait_until('both badges shown', async () => (await badges.count()) === 2, 30_000);
        for (const [w, h] of [
          [360, 740],
          [390, 844],
        ]) {
          await p.setViewportSize({ width: w, height: h });
          assertEqual(await cut_badges(p), [], `no badge cut at ${w} px`);
        }
        const lu = await badges.evaluateAll((els) => els.map((b) => b.querySelector('.talvek-visually-hidden')?.textContent));
        assertEqual(lu.sort(), ['Votre suppression attend le patron', 'Votre version attend le patron'], 'the whole words for a screen reader');
        assert((await badges.first().getAttribute('title'))?.startsWith('Votre '), 'the whole words on hover');
        await shots_read(p, 'equipe-telephone-badges-attente', 'table');
      });
    },
  },
  {
    name: 'a conflict met by a send of her queue while she types a new record waits, counted in the banner, and opens once she saved it',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p, phone }) => {
        const A = 'ECO-FOND-1';
        const B = 'ECO-FOND-NOUVEAU';
        // Offline, she edits the record; the owner edits it too.
        await edit_saved_offline(o, p, phone, A);
        await edit_designation(o, A, 'Riz du patron');
        await owner_saves_and_pushes(o);

        // She types a new record as the Wi-Fi comes back: her queue goes out at the next tick.
        await p.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await fillStoreEntry(p, B);
        const sent = p.waitForResponse((r) => r.url().endsWith('/api/wifi/mutate') && r.status() === 409, { timeout: 30_000 });
        await phone.context.unroute('**/api/wifi/mutate');
        await sent;
        const compteur = p.getByTestId('btn-conflits-wifi');
        await compteur.waitFor({ timeout: 10_000 });
        const dialog = p.getByTestId('modal-conflits-sync');
        assertEqual(await dialog.count(), 0, 'no dialog over her form');
        assertEqual(await p.locator('#f-num_bon_economat').inputValue(), B, 'her form keeps her input');
        assert(await p.locator('#f-num_bon_economat').isEditable(), 'she goes on typing');

        await save(p);
        await dialog.waitFor({ timeout: 15_000 });
        await wait_until(`${B} on the owner`, async () => (await owner_record(o, B))?.designation_denree === 'Riz parfumé', 30_000);
      });
    },
  },
];
