// A phone's change the owner's server holds back because the owner has not answered her earlier
// versions of that record: the banner names the record with the server's words, offers « Renvoyer »
// and « Abandonner », keeps it through a reload and never sends it by itself; once the owner has
// answered, « Renvoyer » stores it on the owner's PC. The server's answer is played by the phone's
// network layer (the real bound is the server's own, tested natively).
import { screenshotsInThemes } from './app_steps.mjs';
import { assertEqual } from './harness.mjs';
import { phone_economat, phone_edit, wait_until } from './team_conflicts.e2e.mjs';
import { two_ticks } from './team_slow_link.e2e.mjs';
import { TEAM_STORY_LIMIT_MS, create_record, owner_record, save, with_owner_and_phone } from './team_screens.e2e.mjs';

const WORDS = "Le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et reste sur votre appareil.";
const TOLD = (numero) =>
  `« Fiche Entrée ou sortie d'économat — ${numero} » : le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et reste sur votre appareil. Renvoyez-la une fois qu'il aura choisi, ou abandonnez-la.`;

export const tests = [
  {
    name: 'a version held back until the owner answers is told by name, kept through a reload, never sent by itself; Renvoyer once the owner answered stores it',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner_and_phone(browser, 'gestionnaire', async ({ o, p }) => {
        const numero = 'ECO-ATTENTE-1';
        await create_record(o, numero, 'Riz');
        await phone_economat(p);
        await p.locator('tbody tr').filter({ hasText: numero }).waitFor({ timeout: 30_000 });
        const sent = [];
        // Its change does not reach the owner at first (the Wi-Fi lost), then is held back until the owner answers.
        let reachable = false;
        let undecided = true;
        await p.route('**/api/wifi/mutate', (route) => {
          if (!reachable) return route.abort('internetdisconnected');
          sent.push(JSON.parse(route.request().postData() ?? '{}').record?.designation_denree);
          if (!undecided) return route.continue();
          return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ erreur: WORDS, ok: false, versions_en_attente: true }) });
        });
        await phone_edit(p, numero, 'Riz (Aline)');
        await save(p);
        await p.getByTestId('compteur-brouillons-wifi').filter({ hasText: '1 opération(s) en attente' }).waitFor();

        reachable = true;
        const ligne = p.getByTestId('message-mise-de-cote');
        await ligne.filter({ hasText: TOLD(numero) }).waitFor({ timeout: 30_000 });
        assertEqual(await ligne.count(), 1, 'told once');
        await p.getByTestId('compteur-brouillons-wifi').waitFor({ state: 'detached' });
        const taille = p.viewportSize();
        // The banner heads the page, above where the edit left the list scrolled.
        await p.evaluate(() => window.scrollTo(0, 0));
        await screenshotsInThemes(p, 'team-version-en-attente-telephone');
        if (taille) await p.setViewportSize(taille);
        await two_ticks(p);
        assertEqual(sent, ['Riz (Aline)'], 'sent once, never again by itself');

        await p.reload();
        await ligne.filter({ hasText: TOLD(numero) }).waitFor({ timeout: 10_000 });
        await two_ticks(p);
        assertEqual(sent.length, 1, 'still not sent again after the reload');
        assertEqual((await owner_record(o, numero)).designation_denree, 'Riz', 'the owner has not got it');

        // The owner answered her earlier versions: sent again, it goes through and is stored there.
        undecided = false;
        await ligne.getByRole('button', { name: 'Renvoyer' }).click();
        await ligne.waitFor({ state: 'detached', timeout: 30_000 });
        await wait_until('stored on the owner', async () => (await owner_record(o, numero))?.designation_denree === 'Riz (Aline)', 30_000);
        assertEqual(await p.evaluate(() => JSON.parse(localStorage.getItem('talvek-wifi-mises-de-cote') ?? '[]')), [], 'no longer kept aside');
      });
    },
  },
];
