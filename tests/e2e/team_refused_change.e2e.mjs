// A phone's change saved offline that the owner's server then refuses, with nobody's form waiting
// on the answer: the banner says once, by the record's name, that the owner refused it and why,
// keeps it on the device through a reload, never sends it again, and « Abandonner » drops it once she says yes.
// The refusal is the server's own answer to a record over its size limit, played by the phone's
// network layer: the phone's form refuses such a record before it is ever queued.
import { assertEqual } from './harness.mjs';
import { phone_economat, phone_edit } from './team_conflicts.e2e.mjs';
import { two_ticks } from './team_slow_link.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, owner_record, save, with_owner_and_phone } from './team_screens.e2e.mjs';

const WORDS = 'Fiche trop volumineuse : réduisez les textes saisis.';
const REFUSED = (numero) =>
  `« Fiche Entrée ou sortie d'économat — ${numero} » : modification refusée par le poste patron. ${WORDS} Elle reste gardée sur cet appareil jusqu'à ce que vous l'abandonniez.`;

export const tests = [
  {
    name: 'a change saved offline and refused by the owner is told by name with its words, kept through a reload, never sent again; Abandonner drops it',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-REFUS-1';
        await create_record(o, numero, 'Riz');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        const sent = [];
        // Its changes do not reach the owner at first (the Wi-Fi lost), then meet the refusal.
        let reachable = false;
        await p.route('**/api/wifi/mutate', (route) => {
          if (!reachable) return route.abort('internetdisconnected');
          sent.push(JSON.parse(route.request().postData() ?? '{}').record?.designation_denree);
          return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ erreur: WORDS, ok: false }) });
        });
        await phone_edit(p, numero, 'Riz (Aline)');
        await save(p);
        await p.getByText('Hors ligne', { exact: false }).first().waitFor();
        await p.getByTestId('compteur-brouillons-wifi').filter({ hasText: '1 opération(s) en attente' }).waitFor();

        reachable = true;
        const ligne = p.getByTestId('message-mise-de-cote');
        await ligne.filter({ hasText: REFUSED(numero) }).waitFor({ timeout: 30_000 });
        assertEqual(await ligne.count(), 1, 'told once');
        assertEqual(await ligne.getByRole('button', { name: 'Renvoyer' }).count(), 0, 'not offered to send again: it would be refused again');
        await p.getByTestId('compteur-brouillons-wifi').waitFor({ state: 'detached' });
        await two_ticks(p);
        assertEqual(sent, ['Riz (Aline)'], 'sent once, never again by itself');

        await p.reload();
        await ligne.filter({ hasText: REFUSED(numero) }).waitFor({ timeout: 10_000 });
        await two_ticks(p);
        assertEqual(sent.length, 1, 'still not sent again after the reload');

        await ligne.getByRole('button', { name: 'Abandonner' }).click();
        // It asks first: only her yes drops it.
        await p.getByTestId('question-abandon-mise-de-cote').getByRole('button', { name: 'Abandonner' }).click();
        await ligne.waitFor({ state: 'detached' });
        assertEqual(await p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-mises-de-cote') ?? '[]')), [], 'dropped from the device');
        assertEqual((await owner_record(o, numero)).designation_denree, 'Riz', 'the owner keeps its version');
      });
    },
  },
];
