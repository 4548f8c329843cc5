// Team sharing as its users meet it: the owner's page served by the team server under any path,
// the join screen on a collaborator's phone, the team administration screen, the join banner and
// the conflict dialog. The collaborator's browser reaches the owner as "owner.test", mapped to
// loopback, so its page is not a secure context, like a phone on the local network.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readTable } from './app_steps.mjs';
import { afterNextRead, endedAtFirstRefusal, watchSessionExchanges } from './team_bundle.mjs';
import { PHONE_CONTEXT, SCREENSHOTS, launchLanBrowser, startTesthost, openPage, assert, assertEqual } from './harness.mjs';
import { joinPolls, ownerRun, phoneTick } from './sync_runs.mjs';

export const OWNER_PIN = '246810';
/**
 * A story across the owner's page and members' phones waits on their synchronisation ticks (the
 * phone's 4 s, the owner's 2 s) again and again, and runs three browsers' pages and a team server
 * at once: it declares this limit rather than the runner's.
 */
export const TEAM_STORY_LIMIT_MS = 180_000;
export const DESKTOP = { viewport: { width: 1280, height: 800 } };
const IPHONE_AGENT = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1';
const SCREEN_SIZES = [
  [1280, 800],
  [390, 844],
];

const snapshot = {
  app_nom: 'TALVEK Foyora',
  app_version: '2.2.0',
  identifiant_paquet: 'com.talvek.foyora',
  structure: { nomOrganisme: 'Foyer Espoir' },
  comptes: [],
  invitations: [],
  tables: {},
  tombstones: [],
};

async function start_team_server(page) {
  return JSON.parse(
    await page.evaluate((text) => window.__TALVEK_SHELL__.core.invoke('demarrer_serveur_wifi', { port: 0, snapshotJson: text }), JSON.stringify(snapshot)),
  );
}

const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TALVEK_SHELL__.core.invoke(c, a), [cmd, args]);

async function create_owner(page) {
  await page.getByText("Initialisation de l'appareil maître").waitFor();
  await page.getByLabel('Identifiant du Propriétaire *').fill('Directrice');
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(OWNER_PIN);
  await page.getByLabel('Confirmez le code PIN *').fill(OWNER_PIN);
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.getByLabel('Nom de votre structure').fill('Foyer Espérance');
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await page.getByRole('heading', { name: /^Tableau de bord — / }).waitFor({ timeout: 30_000 });
}

async function open_team_screen(page) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
  await page.getByTestId('ecran-equipe').waitFor();
}

export async function invite(page, nom, options) {
  await page.getByTestId('collab-nom').fill(nom);
  if (options) {
    await page.getByText('Options facultatives (WhatsApp ou identifiants initiaux personnalisés)').click();
    await page.getByTestId('collab-id').fill(options.identifiant);
    await page.getByTestId('collab-pin').fill(options.pin);
    await page.getByTestId('collab-mdp').fill(options.motDePasse);
  }
  await page.getByTestId('btn-creer-collab').click();
  await page.getByTestId('message-equipe').filter({ hasText: nom.split(' ')[0] }).or(page.getByTestId('message-equipe').filter({ hasText: 'Collaborateur créé' })).waitFor();
  return (await page.getByTestId('code-invitation-genere').textContent()).trim();
}


const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';

export async function open_economat(page) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
}

/** Opens the record's form from the list and types a new designation, without saving. */
export async function edit_designation(page, numero, designation) {
  const ligne = page.locator('tbody tr').filter({ hasText: numero });
  await ligne.waitFor({ timeout: 15_000 });
  await ligne.getByRole('button', { name: 'Modifier' }).click();
  await page.locator('#f-designation_denree').fill(designation);
}

/** The owner creates a store entry through the module's form. */
export async function create_record(page, numero, designation) {
  await open_economat(page);
  await add_record(page, numero, designation);
}

/** A store entry added through the form of the module's open list. */
export async function add_record(page, numero, designation) {
  await page.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
  await page.locator('#f-num_bon_economat').fill(numero);
  await page.locator('#f-designation_denree').fill(designation);
  await page.locator('#f-provenance_don_achat').fill('Paroisse');
  await page.locator('#f-quantite_unites').fill('4');
  await page.locator('#f-valeur_estimee').fill('20000');
  await save(page);
  await page.getByText('Enregistrement créé avec succès.').waitFor();
}

export const save = (page) => page.locator('.talvek-form-actions').locator('button[type="submit"]').click();

/**
 * The owner saves its open form and its server is handed the snapshot holding that save: what a
 * member reads or writes from then on meets the owner's new version, however slow the machine.
 */
export async function owner_saves_and_pushes(o) {
  const designation = await o.locator('#f-designation_denree').inputValue();
  const pushed = o.waitForResponse(
    (r) => r.url().endsWith('/__test/invoke') && (r.request().postData() ?? '').includes('"maj_snapshot_wifi"') && r.request().postData().includes(designation),
    { timeout: 30_000 },
  );
  await save(o);
  await o.getByText('Modifications enregistrées.').first().waitFor();
  await pushed;
}

/** The owner saves its open form first; the phone's save then meets the newer version and the dialog opens. */
export async function owner_then_phone_save(o, p) {
  // The owner pushes its snapshot at once after a save: the phone saves once the server holds it.
  await owner_saves_and_pushes(o);
  await save(p);
  const dialog = p.getByTestId('modal-conflits-sync');
  await dialog.waitFor({ timeout: 10_000 });
  return dialog;
}

export async function owner_record(page, numero) {
  return (await readTable(page, 'economat_vivres_dons_nature')).find((r) => r.num_bon_economat === numero);
}

export async function shot(page, name) {
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`), fullPage: false });
}

/** `capture(tag)` at each size in both themes, tag being like "390x844-sombre"; nothing may scroll sideways. */
export async function each_size_and_theme(page, sizes, capture) {
  for (const [w, h] of sizes) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of ['clair', 'sombre']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await capture(`${w}x${h}-${theme}`);
    }
    assertEqual(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0, `no horizontal scrolling at ${w}`);
  }
}

/** A quick member joins from the invitation link and the owner accepts: the member's page, inside the team. */
async function accepted_member(owner, phones, base, nom, device) {
  const code = await invite(owner, nom);
  const member = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...device, invoker: false });
  await member.page.getByTestId('btn-verifier-invitation-wifi').click();
  await owner.getByTestId('btn-accepter-demande-wifi').click();
  await member.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
  return member;
}

/** Waits until the owner's database holds the record, read straight from its IndexedDB. */
async function owner_holds(page, numero, check = () => true) {
  const debut = Date.now();
  for (;;) {
    const r = await owner_record(page, numero);
    if (r && check(r)) return r;
    assert(Date.now() - debut < 15_000, `${numero} on the owner's device`);
    await page.waitForTimeout(200);
  }
}

export async function with_owner(browser, run, host_options = {}) {
  const host = await startTesthost(host_options);
  const phones = await launchLanBrowser();
  try {
    const owner = await openPage(browser, host.url, { ...DESKTOP, periods: host_options.periods });
    await create_owner(owner.page);
    await open_team_screen(owner.page);
    await owner.page.getByTestId('btn-toggle-wifi').click();
    await owner.page.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
    const statut = JSON.parse(await invoke(owner.page, 'etat_serveur_wifi'));
    await run({ owner, phones, statut, host, base: `http://owner.test:${statut.port}` });
    await owner.context.close();
  } finally {
    await phones.close();
    await host.stop();
  }
}

/**
 * The owner on its team screen and a quick-mode member's phone it has accepted, with the role given
 * if any. `host_options`: the test host's (env) and the pages' synchronisation `periods`.
 */
export async function with_owner_and_phone(browser, role, run, host_options = {}) {
  await with_owner(browser, async ({ owner, phones, base }) => {
    const o = owner.page;
    if (role) await o.getByTestId('collab-role').selectOption(role);
    const code = await invite(o, 'Aline Mabika');
    const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false, periods: host_options.periods });
    await phone.page.getByTestId('btn-verifier-invitation-wifi').click();
    await o.getByTestId('btn-accepter-demande-wifi').click();
    await phone.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
    await run({ o, p: phone.page, phone });
    await phone.context.close();
  }, host_options);
}

export const tests = [
  {
    name: 'the page served under a deeper path of the team server loads whole',
    async run(browser) {
      const host = await startTesthost();
      try {
        const owner = await openPage(browser, host.url);
        const status = await start_team_server(owner.page);
        for (const path of ['/rejoindre-equipe/', '/rejoindre-equipe/x', '/rejoindre-equipe/x/y?invite=123456', '/tableau/fiche']) {
          const visitor = await openPage(browser, `http://127.0.0.1:${status.port}${path}`, { invoker: false });
          const failed = [];
          visitor.page.on('requestfailed', (r) => failed.push(r.url()));
          await visitor.page.getByTestId('ecran-rejoindre-equipe').waitFor({ timeout: 10000 });
          const scripts = await visitor.page.evaluate(() => [...document.scripts].map((s) => new URL(s.src, document.baseURI).pathname));
          assert(scripts.every((p) => p.startsWith('/assets/')), `${path}: scripts from the root (${scripts})`);
          assertEqual(failed, [], `${path}: no failed request`);
          await visitor.context.close();
        }
        await invoke(owner.page, 'arreter_serveur_wifi');
        await owner.context.close();
      } finally {
        await host.stop();
      }
    },
  },
  {
    name: 'a custom member joins by typing the code, sets a personal PIN and logs in again',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const code = await invite(owner.page, 'Moussa Diallo', { identifiant: 'Moussa', pin: '111111', motDePasse: 'initial1' });
        const phone = await openPage(phones, `${base}/rejoindre-equipe`, { ...PHONE_CONTEXT, invoker: false });
        const p = phone.page;
        await p.getByTestId('wifi-input-code').fill(code);
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await p.getByTestId('bloc-personnalisation-premier-acces').waitFor();
        assertEqual(await p.getByTestId('wifi-login-identifiant').inputValue(), 'moussa', 'identifier from the invitation');
        // Empty PIN fields say what to type; bullets would look already filled.
        for (const id of ['wifi-login-pin', 'wifi-new-pin', 'wifi-new-pin-confirm']) {
          assertEqual(await p.getByTestId(id).getAttribute('placeholder'), '6 chiffres', `${id} placeholder`);
        }
        await p.getByTestId('wifi-login-mdp').fill('initial1');
        await p.getByTestId('wifi-login-pin').fill('111111');
        await p.getByTestId('wifi-new-mdp').fill('perso-22');
        await p.getByTestId('wifi-new-mdp-confirm').fill('perso-22');
        await p.getByTestId('wifi-new-pin').fill('111111');
        await p.getByTestId('wifi-new-pin-confirm').fill('111111');
        await p.getByTestId('btn-connexion-collaborateur-wifi').click();
        await p.getByTestId('erreur-rejoindre').filter({ hasText: 'Choisissez un PIN personnel différent du PIN initial.' }).waitFor();
        await p.getByTestId('wifi-new-pin').fill('222222');
        await p.getByTestId('wifi-new-pin-confirm').fill('222222');
        await p.getByTestId('btn-connexion-collaborateur-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 60_000 });
        await shot(p, 'equipe-banniere-collaborateur-360x740-clair');

        // A reload keeps the session of this tab.
        await p.reload();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 30_000 });

        // Another tab has no session: the initial PIN is refused, the personal one opens the team.
        const tab = await phone.context.newPage();
        await tab.goto(`${base}/rejoindre-equipe`);
        await tab.getByTestId('onglet-connexion-directe').click();
        await tab.getByTestId('wifi-login-identifiant').fill('moussa');
        await tab.getByTestId('wifi-login-mdp').fill('perso-22');
        await tab.getByTestId('wifi-login-pin').fill('111111');
        await tab.getByTestId('btn-connexion-collaborateur-wifi').click();
        await tab.getByTestId('erreur-rejoindre').waitFor({ timeout: 60_000 });
        await tab.getByTestId('wifi-login-pin').fill('222222');
        await tab.getByTestId('btn-connexion-collaborateur-wifi').click();
        await tab.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 60_000 });

        const comptes = await readTable(owner.page, 'comptes');
        const moussa = comptes.find((c) => c.identifiant === 'moussa');
        assertEqual([moussa.premier_acces, moussa.express_wifi], [false, false], 'personalised on the owner');
        await phone.context.close();
      });
    },
  },
  {
    name: 'a member with a PIN and a password who left with Déconnexion is told both are needed, and the way back asks for both at once',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const code = await invite(owner.page, 'Moussa Diallo', { identifiant: 'Moussa', pin: '111111', motDePasse: 'initial1' });
        const phone = await openPage(phones, `${base}/rejoindre-equipe`, { ...PHONE_CONTEXT, viewport: { width: 390, height: 844 }, invoker: false });
        const p = phone.page;
        await p.getByTestId('wifi-input-code').fill(code);
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await p.getByTestId('bloc-personnalisation-premier-acces').waitFor();
        for (const [id, value] of [
          ['wifi-login-mdp', 'initial1'],
          ['wifi-login-pin', '111111'],
          ['wifi-new-mdp', 'perso-22'],
          ['wifi-new-mdp-confirm', 'perso-22'],
          ['wifi-new-pin', '222222'],
          ['wifi-new-pin-confirm', '222222'],
        ]) {
          await p.getByTestId(id).fill(value);
        }
        await p.getByTestId('btn-connexion-collaborateur-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 60_000 });

        const retour = p.getByTestId('bloc-retour-equipe');
        await p.getByTestId('btn-deconnexion-wifi').click();
        await retour.waitFor();
        assertEqual(await retour.locator('p').textContent(), "Moussa Diallo, revenez dans l'équipe avec votre code PIN et mot de passe.", 'the way back names both');
        await each_size_and_theme(p, SCREEN_SIZES, (tag) => shot(p, `equipe-retour-pin-mot-de-passe-${tag}`));
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await p.setViewportSize({ width: 390, height: 844 });

        // A reload keeps what the device knows of the account.
        await p.reload();
        await retour.waitFor({ timeout: 15_000 });
        assertEqual(await retour.locator('p').textContent(), "Moussa Diallo, revenez dans l'équipe avec votre code PIN et mot de passe.", 'after a reload');
        await p.getByTestId('btn-revenir-equipe').click();
        await p.getByTestId('form-connexion-collaborateur').waitFor();
        assertEqual(await p.getByTestId('wifi-login-identifiant').inputValue(), 'moussa', 'the identifier filled');
        assert(await p.getByTestId('wifi-login-mdp').isVisible(), 'the password is asked at once');
        assert(await p.getByTestId('wifi-login-pin').isVisible(), 'and the PIN');
        await each_size_and_theme(p, SCREEN_SIZES, (tag) => shot(p, `equipe-retour-formulaire-pin-mot-de-passe-${tag}`));
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await p.setViewportSize({ width: 390, height: 844 });
        await p.getByTestId('wifi-login-mdp').fill('perso-22');
        await p.getByTestId('wifi-login-pin').fill('222222');
        await p.getByTestId('btn-connexion-collaborateur-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 60_000 });
        await phone.context.close();
      });
    },
  },
  {
    name: 'quick members wait for Accepter or see Refuser; a withdrawn member is sent back to the join screen',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base, statut }) => {
        const o = owner.page;
        const code = await invite(o, 'Aline Mabika');

        // The QR code as chromium draws it decodes to the exact join link.
        const lien = `${statut.url_base}/rejoindre-equipe?invite=${code}&express=1`;
        const qr = join(SCREENSHOTS, 'equipe-qr-invitation.png');
        await o.getByTestId('qr-invitation-wifi').screenshot({ path: qr });
        assertEqual(execFileSync('zbarimg', ['--quiet', '--raw', qr]).toString().trim(), lien, 'QR decoded by zbarimg');

        const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        const p = phone.page;
        assertEqual(await p.getByTestId('wifi-input-code').inputValue(), code, 'code from the link');
        await shot(p, 'equipe-rejoindre-360x740-clair');
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await p.getByTestId('bloc-attente-approbation-wifi').waitFor();
        await shot(p, 'equipe-rejoindre-attente-360x740-clair');
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'sombre'));
        await shot(p, 'equipe-rejoindre-attente-360x740-sombre');
        const overflow = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assertEqual(overflow, 0, 'no horizontal scrolling at 360 px');

        const banniere = o.getByTestId('banniere-demandes-wifi');
        await banniere.waitFor({ timeout: 10_000 });
        assertEqual(await banniere.locator('.talvek-join-banner-text').textContent(), "Aline Mabika (Opérateur · Téléphone Android) demande à rejoindre l'équipe", 'banner text');
        await o.getByTestId('btn-accepter-demande-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
        await banniere.waitFor({ state: 'detached' });
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'sombre'));
        await shot(p, 'equipe-banniere-collaborateur-360x740-sombre');
        assertEqual(await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0, 'banner fits 360 px');
        // A list with a row, as the collaborator sees it on a small phone.
        await create_record(o, 'ECO-LARGEUR-0001', 'Lait en poudre pour nourrissons, cartons de 24 boîtes');
        await open_team_screen(o);
        await p.getByRole('button', { name: 'Synchroniser' }).tap();
        for (const module of ['Enfants', 'Économat']) {
          await p.getByRole('navigation', { name: 'Navigation mobile' }).getByRole('button', { name: module }).tap();
          await p.getByRole('searchbox').waitFor();
          if (module === 'Économat') await p.getByText('ECO-LARGEUR-0001').first().waitFor({ timeout: 10_000 });
          await shot(p, `equipe-collaborateur-liste-${module === 'Enfants' ? 'enfants' : 'economat'}-360x740-sombre`);
          const largeurs = await p.evaluate(() =>
            [document.documentElement, ...document.querySelectorAll('.talvek-table-wrap, .talvek-table-wrap-mobile')].map((e) => e.scrollWidth - e.clientWidth),
          );
          assert(largeurs.every((d) => d <= 0), `${module} list fits 360 px without scrolling sideways (${largeurs})`);
        }

        // A refused request shows the refusal on the member's screen.
        const code2 = await invite(o, 'Joseph Nkounkou');
        const refused = await openPage(phones, `${base}/rejoindre-equipe?invite=${code2}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        await refused.page.getByTestId('btn-verifier-invitation-wifi').click();
        await refused.page.getByTestId('bloc-attente-approbation-wifi').waitFor();
        await o.getByTestId('banniere-demandes-wifi').filter({ hasText: 'Joseph Nkounkou' }).waitFor({ timeout: 10_000 });
        await o.setViewportSize({ width: 360, height: 740 });
        await shot(o, 'equipe-banniere-demande-360x740-clair');
        await o.setViewportSize(DESKTOP.viewport);
        await o.getByTestId('btn-refuser-demande-wifi').click();
        await refused.page
          .getByTestId('erreur-rejoindre')
          .filter({ hasText: 'Le patron a refusé cette demande : rapprochez-vous de lui si besoin.' })
          .waitFor({ timeout: 10_000 });
        await refused.context.close();

        // Withdrawing Aline sends her phone back to the join screen at its next exchange.
        const exchanges = watchSessionExchanges(p);
        await o.getByTestId('btn-retirer-collab-aline_mabika').click();
        await endedAtFirstRefusal(exchanges, p.getByTestId('ecran-rejoindre-equipe'), 'the withdrawn member');
        await o.getByTestId('message-equipe').filter({ hasText: "Aline Mabika a été retiré de l'équipe immédiatement." }).waitFor();
        const journal = (await readTable(o, 'journal')).map((e) => e.action);
        for (const action of ['DEMARRAGE_WIFI_LOCAL', 'AJOUT_COLLABORATEUR', 'APPROBATION_WIFI', 'REFUS_WIFI', 'REVOCATION_COLLAB']) {
          assert(journal.includes(action), `journal ${action}`);
        }
        await phone.context.close();
      });
    },
  },
  {
    name: 'a stale save opens the conflict dialog with both versions, and each choice ends on the owner',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const phone = await accepted_member(o, phones, base, 'Aline Mabika', DESKTOP);
        const p = phone.page;

        await create_record(o, 'ECO-CONF-1', 'Riz');
        await open_economat(p);

        const rounds = [
          { choix: 'conflit-garder-local', mine: 'Riz de la cuisine', theirs: 'Riz du magasin', attendu: 'Riz de la cuisine' },
          { choix: 'conflit-prendre-distant', mine: 'Riz brisé', theirs: 'Riz parfumé', attendu: 'Riz parfumé' },
        ];
        for (const [i, round] of rounds.entries()) {
          // The collaborator starts from the version it holds; the owner saves first.
          await p.locator('tbody tr').filter({ hasText: i === 0 ? 'Riz' : rounds[0].attendu }).first().waitFor({ timeout: 15_000 });
          await edit_designation(p, 'ECO-CONF-1', round.mine);
          await edit_designation(o, 'ECO-CONF-1', round.theirs);
          const dialog = await owner_then_phone_save(o, p);
          const diff = dialog.locator('tr[data-differe="1"]').filter({ hasText: round.mine });
          assert((await diff.textContent()).includes(round.theirs), 'both versions on one highlighted row');
          if (i === 0) {
            await p.screenshot({ path: join(SCREENSHOTS, 'equipe-conflit-1280x800-clair.png') });
            await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'sombre'));
            await p.screenshot({ path: join(SCREENSHOTS, 'equipe-conflit-1280x800-sombre.png') });
            await p.setViewportSize({ width: 390, height: 844 });
            await p.screenshot({ path: join(SCREENSHOTS, 'equipe-conflit-390x844-sombre.png') });
            await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
            await p.screenshot({ path: join(SCREENSHOTS, 'equipe-conflit-390x844-clair.png') });
            await p.setViewportSize(DESKTOP.viewport);
          }
          await p.getByTestId(round.choix).click();
          await dialog.waitFor({ state: 'detached' });
          // The owner's loop pulls the forced change, if any, within a few ticks.
          const debut = Date.now();
          let record = await owner_record(o, 'ECO-CONF-1');
          while (record?.designation_denree !== round.attendu && Date.now() - debut < 10_000) {
            await o.waitForTimeout(500);
            record = await owner_record(o, 'ECO-CONF-1');
          }
          if (round.choix === 'conflit-prendre-distant') {
            // Nothing of the dropped change may reach the owner on a later tick either.
            await phoneTick(p);
            await ownerRun(o);
            record = await owner_record(o, 'ECO-CONF-1');
          }
          assertEqual(record?.designation_denree, round.attendu, `owner's record after ${round.choix}`);
          await p.locator('tbody tr').filter({ hasText: round.attendu }).first().waitFor({ timeout: 10_000 });
        }
        await phone.context.close();
      });
    },
  },
  {
    name: "the owner's open list, sheet and dashboard follow a phone's saves within a sync run, and a form with unsaved input keeps its values, focus and draft",
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const phone = await accepted_member(o, phones, base, 'Aline Mabika', DESKTOP);
        const p = phone.page;
        await open_economat(o);
        await o.getByText(`Aucun élément enregistré dans ${ECONOMAT}.`).waitFor();
        await open_economat(p);

        // The list open on the owner shows the phone's new record, without going anywhere.
        await add_record(p, 'ECO-SUIVI-1', 'Riz de la cuisine');
        await o.locator('tbody tr').filter({ hasText: 'ECO-SUIVI-1' }).waitFor({ timeout: 10_000 });
        assertEqual(await o.getByText('1 élément', { exact: true }).count(), 1, "the owner's count line");

        // The open sheet shows the phone's edit of its record.
        await o.locator('tbody tr').filter({ hasText: 'ECO-SUIVI-1' }).getByRole('button', { name: 'Ouvrir', exact: true }).click();
        const fiche = o.locator('.talvek-fiche-grid');
        await fiche.getByText('Riz de la cuisine').waitFor();
        await p.locator('tbody tr').filter({ hasText: 'ECO-SUIVI-1' }).getByRole('button', { name: 'Modifier' }).click();
        await p.locator('#f-designation_denree').fill('Riz de la paroisse');
        await save(p);
        await p.getByText('Modifications enregistrées.').waitFor();
        await fiche.getByText('Riz de la paroisse').waitFor({ timeout: 10_000 });

        // A new record's form with typed input, its draft and the focus in a field: a run that
        // applies another of the phone's records leaves all three as they are.
        await o.locator('.talvek-mod-ctx-bar .talvek-ctx-back').click();
        await o.getByRole('button', { name: "Ajouter Entrée ou sortie d'économat" }).click();
        await o.locator('#f-num_bon_economat').fill('ECO-PATRON-1');
        await o.locator('#f-designation_denree').fill('Huile de palme, bidons de 5');
        const saisie = () =>
          o.evaluate(() => ({
            valeurs: [...document.querySelectorAll('.talvek-form-grid input')].map((e) => [e.id, e.value]),
            focus: document.activeElement?.id,
            brouillon: localStorage.getItem('talvek-draft-module3-op'),
          }));
        const avant = await saisie();
        assertEqual(avant.focus, 'f-designation_denree', 'the focus in the field being typed');
        assert(avant.brouillon?.includes('Huile de palme'), 'the draft holds the typed input');
        await add_record(p, 'ECO-SUIVI-2', 'Lait en poudre');
        await owner_holds(o, 'ECO-SUIVI-2');
        // One more run: the one that applied it has ended and its screens have followed.
        await ownerRun(o);
        assertEqual(await saisie(), avant, 'values, focus and draft untouched by the run');
        assertEqual(await o.locator('.talvek-ctx-title').textContent(), "Nouveau · Entrée ou sortie d'économat", 'still on the form');
        // The list behind the form followed meanwhile: leaving the form shows the record at once.
        await o.locator('.talvek-mod-ctx-bar .talvek-ctx-back').click();
        await o.getByRole('button', { name: 'Abandonner' }).click();
        await o.locator('tbody tr').filter({ hasText: 'ECO-SUIVI-2' }).waitFor({ timeout: 1_500 });

        // The dashboard's counts follow too.
        await o.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Accueil', exact: true }).click();
        const total = o.getByTestId('kpi-total').locator('.talvek-kpi-value');
        await total.getByText('2', { exact: true }).waitFor();
        await add_record(p, 'ECO-SUIVI-3', 'Savon');
        await total.getByText('3', { exact: true }).waitFor({ timeout: 10_000 });
        assertEqual(await o.getByTestId('acces-module-module3').locator('.talvek-badge').textContent(), '3', "the store's own count");
        await phone.context.close();
      });
    },
  },
  {
    name: 'a quick member who left with Déconnexion gets back in with one press and never sees the spent code; a withdrawn one is told so, and another person joins with a new code',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const code = await invite(o, 'Aline Mabika');
        const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, viewport: { width: 390, height: 844 }, invoker: false });
        const p = phone.page;
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await o.getByTestId('btn-accepter-demande-wifi').click();
        await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });

        const retour = p.getByTestId('bloc-retour-equipe');
        const leave = async () => {
          await p.getByTestId('btn-deconnexion-wifi').click();
          await retour.waitFor();
          assertEqual(await p.getByTestId('wifi-input-code').inputValue(), '', 'the spent code is not offered');
          assertEqual(
            await retour.locator('p').textContent(),
            "Aline Mabika, cet appareil garde votre accès : revenez dans l'équipe sans code.",
            'the way back names the member',
          );
        };
        await leave();
        assertEqual(await p.getByTestId('info-rejoindre').textContent(), "Vous vous êtes déconnecté de l'équipe.", 'what ended the session: her own choice');
        await each_size_and_theme(p, SCREEN_SIZES, (tag) => shot(p, `equipe-retour-apres-deconnexion-${tag}`));
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));

        // The page loaded again from its link waits for the member's press, the spent code unshown.
        await p.reload();
        await retour.waitFor({ timeout: 15_000 });
        assertEqual(await p.getByTestId('wifi-input-code').inputValue(), '', 'nor after the link is loaded again');
        assertEqual(await p.getByTestId('banniere-wifi-secondaire').count(), 0, 'no reconnection by itself');

        await p.getByTestId('btn-revenir-equipe').click();
        await p.getByTestId('statut-wifi-secondaire').filter({ hasText: 'Aline Mabika' }).waitFor({ timeout: 10_000 });
        await o.getByText('Collaborateurs connectés (1)').waitFor({ timeout: 10_000 });

        // Withdrawn meanwhile: the press is refused in plain words, and the code field is offered.
        await leave();
        await o.getByTestId('btn-retirer-collab-aline_mabika').click();
        await o.getByTestId('message-equipe').filter({ hasText: "Aline Mabika a été retiré de l'équipe immédiatement." }).waitFor();
        await p.getByTestId('btn-revenir-equipe').click();
        await p
          .getByTestId('erreur-rejoindre')
          .filter({ hasText: 'Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si besoin.' })
          .waitFor({ timeout: 10_000 });
        assertEqual(await retour.count(), 0, 'no way back left');
        assertEqual(await p.getByTestId('wifi-input-code').inputValue(), '', 'the code field, empty');
        await each_size_and_theme(p, SCREEN_SIZES, (tag) => shot(p, `equipe-retour-refuse-${tag}`));
        await p.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));

        // Another person on this shared phone joins with a code of their own.
        const code2 = await invite(o, 'Joseph Nkounkou');
        await p.getByTestId('wifi-input-code').fill(code2);
        await p.getByTestId('btn-verifier-invitation-wifi').click();
        await o.getByTestId('banniere-demandes-wifi').filter({ hasText: 'Joseph Nkounkou' }).getByTestId('btn-accepter-demande-wifi').click();
        await p.getByTestId('statut-wifi-secondaire').filter({ hasText: 'Joseph Nkounkou' }).waitFor({ timeout: 10_000 });
        await phone.context.close();
      });
    },
  },
  {
    name: "a member's change beyond the record rules is skipped by the owner, named on the team screen, and the next one still arrives",
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const phone = await accepted_member(o, phones, base, 'Aline Mabika', DESKTOP);
        const p = phone.page;

        // Sent as a modified device would: the member's own form refuses such an amount.
        const statuts = await p.evaluate(async () => {
          const token = sessionStorage.getItem('talvek-wifi-secondary-token');
          const send = (id, numero, valeur) =>
            fetch('/api/wifi/mutate', {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
              body: JSON.stringify({
                op_uuid: `op-${id}`,
                type: 'upsert',
                table: 'economat_vivres_dons_nature',
                base_version: null,
                cree_le: new Date().toISOString(),
                record: { id, op_uuid: `op-${id}`, version_enregistrement: 1, num_bon_economat: numero, designation_denree: 'Riz', valeur_estimee: valeur },
              }),
            }).then((r) => r.status);
          return [await send('e2e-trop', 'ECO-TROP', 1e308), await send('e2e-ok', 'ECO-OK', 20000)];
        });
        assertEqual(statuts, [200, 200], 'the server queued both changes');
        const message = o.getByTestId('message-equipe').filter({ hasText: 'refusée' });
        await message.waitFor({ timeout: 10_000 });
        assertEqual(
          (await message.textContent()).trim(),
          "Modification de « Aline Mabika » refusée sur « Fiche Entrée ou sortie d'économat — ECO-TROP » — Le champ « Valeur marchande / coût » ne peut pas dépasser 999\u00A0999\u00A0999\u00A0999\u00A0999.",
          "the owner's message line",
        );
        const debut = Date.now();
        while (!(await owner_record(o, 'ECO-OK')) && Date.now() - debut < 10_000) await o.waitForTimeout(300);
        assert(await owner_record(o, 'ECO-OK'), 'the change after the refused one is applied');
        assertEqual(await owner_record(o, 'ECO-TROP'), undefined, 'the refused change is not stored');
        await o.evaluate(() => window.scrollTo(0, 0));
        await each_size_and_theme(o, SCREEN_SIZES, (tag) => shot(o, `equipe-modification-refusee-${tag}`));
        await phone.context.close();
      });
    },
  },
  {
    name: 'two devices with one quick code get a banner line each; Accepter on one lets in that device alone',
    timeout: TEAM_STORY_LIMIT_MS,
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const code = await invite(o, 'Aline Mabika');
        const lien = `${base}/rejoindre-equipe?invite=${code}&express=1`;
        const android = await openPage(phones, lien, { ...PHONE_CONTEXT, invoker: false });
        const iphone = await openPage(phones, lien, { ...PHONE_CONTEXT, userAgent: IPHONE_AGENT, invoker: false });
        for (const device of [android, iphone]) {
          await device.page.getByTestId('btn-verifier-invitation-wifi').click();
          await device.page.getByTestId('bloc-attente-approbation-wifi').waitFor();
        }
        const lignes = o.getByTestId('ligne-demande-wifi');
        await lignes.nth(1).waitFor({ timeout: 10_000 });
        assertEqual(
          await lignes.locator('.talvek-join-banner-text').allTextContents(),
          [
            "Aline Mabika (Opérateur · Téléphone Android) demande à rejoindre l'équipe",
            "Aline Mabika (Opérateur · iPhone / iPad) demande à rejoindre l'équipe",
          ],
          'one line per device',
        );
        await each_size_and_theme(o, SCREEN_SIZES, (tag) => shot(o, `equipe-banniere-deux-demandes-${tag}`));
        await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await o.setViewportSize(DESKTOP.viewport);

        await lignes.filter({ hasText: 'iPhone / iPad' }).getByTestId('btn-accepter-demande-wifi').click();
        await iphone.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
        await lignes.filter({ hasText: 'iPhone / iPad' }).waitFor({ state: 'detached' });
        assertEqual(await lignes.count(), 1, 'the other request still waits on the banner');
        // The Android phone keeps asking: after two more answers it must still be waiting, with no token of its own.
        await joinPolls(android.page, 2);
        assert(await android.page.getByTestId('bloc-attente-approbation-wifi').isVisible(), 'the other device still waits');
        const jeton = await android.page.evaluate(() => sessionStorage.getItem('talvek-wifi-secondary-token'));
        assertEqual(jeton, null, 'no token on the device that was not accepted');

        await lignes.getByTestId('btn-refuser-demande-wifi').click();
        await android.page
          .getByTestId('erreur-rejoindre')
          .filter({ hasText: 'Le patron a refusé cette demande : rapprochez-vous de lui si besoin.' })
          .waitFor({ timeout: 10_000 });
        await afterNextRead(iphone.page);
        assert(await iphone.page.getByTestId('banniere-wifi-secondaire').isVisible(), 'the accepted device stays in');
        await android.context.close();
        await iphone.context.close();
      });
    },
  },
  {
    name: 'a member who marks a real record as an example cannot get it deleted by "Effacer les exemples"',
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        await create_record(o, 'ECO-REEL-1', 'Riz de la cuisine');
        await open_team_screen(o);
        const phone = await accepted_member(o, phones, base, 'Aline Mabika', PHONE_CONTEXT);
        const p = phone.page;

        // The operator sends the owner's record back flagged as an example, straight to the API.
        const envoi = await p.evaluate(async () => {
          const jeton = sessionStorage.getItem('talvek-wifi-secondary-token');
          const auth = { Authorization: `Bearer ${jeton}` };
          const snapshot = await (await fetch('/api/wifi/snapshot', { headers: auth })).json();
          const fiche = snapshot.tables.economat_vivres_dons_nature.find((r) => r.num_bon_economat === 'ECO-REEL-1');
          const reponse = await fetch('/api/wifi/mutate', {
            method: 'POST',
            headers: { ...auth, 'Content-Type': 'application/json' },
            body: JSON.stringify({
              type: 'upsert',
              table: 'economat_vivres_dons_nature',
              op_uuid: crypto.getRandomValues(new Uint32Array(4)).join('-'),
              base_version: fiche.version_enregistrement,
              record: { ...fiche, designation_denree: 'Riz marqué exemple', est_exemple: true },
            }),
          });
          return { status: reponse.status, body: await reponse.json() };
        });
        assertEqual([envoi.status, envoi.body.record?.est_exemple], [200, false], 'the server stores the change as no example');
        const debut = Date.now();
        let fiche = await owner_record(o, 'ECO-REEL-1');
        while (fiche?.designation_denree !== 'Riz marqué exemple' && Date.now() - debut < 10_000) {
          await o.waitForTimeout(300);
          fiche = await owner_record(o, 'ECO-REEL-1');
        }
        assertEqual([fiche?.designation_denree, fiche?.est_exemple], ['Riz marqué exemple', false], "the member's change on the owner");

        await o.getByRole('button', { name: 'Paramètres', exact: true }).click();
        await o.getByTestId('btn-generer-exemples').click();
        await o.getByText('15 exemples créés.').waitFor();
        await o.getByTestId('btn-effacer-exemples').click();
        await o.getByText('15 exemples supprimés (vos fiches réelles sont préservées).').waitFor();
        const restantes = (await readTable(o, 'economat_vivres_dons_nature')).map((r) => r.num_bon_economat);
        assertEqual(restantes, ['ECO-REEL-1'], 'the real record is still there');
        await phone.context.close();
      });
    },
  },
  {
    name: 'screenshots of the team screen at 390x844 and 1280x800, light and dark',
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        await invite(o, 'Aline Mabika');
        const phone = await openPage(phones, `${base}/rejoindre-equipe`, { invoker: false });
        await phone.page.getByTestId('onglet-connexion-directe').click();
        await each_size_and_theme(
          phone.page,
          [
            [1280, 800],
            [390, 844],
            [360, 740],
          ],
          (tag) => shot(phone.page, `equipe-rejoindre-connexion-${tag}`),
        );
        await phone.context.close();
        await each_size_and_theme(o, SCREEN_SIZES, async (tag) => {
          await o.evaluate(() => window.scrollTo(0, 0));
          await shot(o, `equipe-ecran-${tag}`);
          await o.getByTestId('bloc-invitation').scrollIntoViewIfNeeded();
          await shot(o, `equipe-invitation-${tag}`);
        });
      });
    },
  },
  {
    name: 'the team access report opens in the A4 viewer, its PDF lands in Documents and Imprimer prints it at once',
    async run(browser) {
      await with_owner(browser, async ({ owner, statut, host }) => {
        const o = owner.page;
        await invite(o, 'Aline Mabika');
        const aline = (await readTable(o, 'comptes')).find((c) => c.nom_complet === 'Aline Mabika');
        assert(aline, 'the invited member has an account');

        await o.getByTestId('btn-pdf-equipe').click();
        const viewer = o.getByRole('dialog', { name: /^Visualiseur PDF A4 : / });
        const feuille = viewer.getByTestId('feuille-a4').first();
        await feuille.waitFor();
        const apercu = await feuille.textContent();
        for (const attendu of ['EQP-FYR', 'Aline Mabika', `Serveur Wi-Fi actif : ${statut.url_base}`]) {
          assert(apercu.includes(attendu), `the preview shows ${attendu}`);
        }
        await each_size_and_theme(o, SCREEN_SIZES, (tag) => shot(o, `equipe-rapport-${tag}`));
        await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        await o.setViewportSize(DESKTOP.viewport);

        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const pdf = join(folder, 'Equipe-WiFi-fyr-portrait.pdf');
        await viewer.getByRole('button', { name: 'Enregistrer PDF', exact: true }).click();
        await viewer.getByRole('status').getByText(`Fichier enregistré dans : ${pdf}`).waitFor({ timeout: 60_000 });
        assert(existsSync(pdf), 'the PDF is in Documents under the report name');
        const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
        assert(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/.test(info), `portrait A4:\n${info}`);
        const texte = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
        assert(texte.includes('EQP-FYR'), `the PDF holds its reference:\n${texte}`);
        assert(texte.includes(`Serveur Wi-Fi actif : ${statut.url_base}`), 'the PDF gives the server address');
        const lignes = texte.split('\n').map((l) => l.trim().split(/\s{2,}/));
        for (const ligne of [
          ['Directrice', 'Directrice', 'Propriétaire', '—', 'Actif'],
          [aline.identifiant, 'Aline Mabika', 'Opérateur', null, 'Actif'],
        ]) {
          const pareille = (l) => l.length === ligne.length && ligne.every((v, i) => v === null || v === l[i]);
          assert(lignes.some(pareille), `the PDF has the row ${ligne}:\n${texte}`);
        }
        await viewer.getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();
        await viewer.waitFor({ state: 'detached' });

        // Imprimer skips the preview: the report goes straight into the hidden print frame.
        await o.getByTestId('btn-imprimer-equipe').click();
        await o.waitForFunction(() =>
          [...document.querySelectorAll('iframe')].some((f) => f.contentDocument?.querySelector('table.doc') && f.contentDocument.body.textContent.includes('EQP-FYR')),
        );
        assertEqual(await viewer.count(), 0, 'no preview opened by Imprimer');
      });
    },
  },
  {
    name: 'a sync package holding another version of a record opens the dialog; each choice is written on the owner',
    async run(browser) {
      const host = await startTesthost();
      const dossier = mkdtempSync(join(tmpdir(), 'talvek-paquet-'));
      try {
        const { context, page: o } = await openPage(browser, host.url, DESKTOP);
        await create_owner(o);
        await create_record(o, 'ECO-PAQ-1', 'Haricots');
        await open_team_screen(o);
        const FICHE = "Fiche Entrée ou sortie d'économat — ECO-PAQ-1";

        for (const [choix, designation, garde] of [
          ['conflit-garder-local', 'Haricots rouges', 'Haricots'],
          ['conflit-prendre-distant', 'Haricots blancs', 'Haricots blancs'],
        ]) {
          const local = await owner_record(o, 'ECO-PAQ-1');
          const fichier = join(dossier, `${choix}.json`);
          writeFileSync(fichier, JSON.stringify({ version_format: 1, appareil_emetteur: 'autre', tables: { economat_vivres_dons_nature: [{ ...local, designation_denree: designation, op_uuid: 'x' }] }, tombstones: [] }));
          await o.getByTestId('input-importer-paquet-sync').setInputFiles(fichier);
          const dialog = o.getByTestId('modal-conflits-sync');
          await dialog.getByText('Conflit paquet local (.json)').waitFor();
          assert((await dialog.locator('tr[data-differe="1"]').textContent()).includes(designation), 'the package value is shown');
          await o.getByTestId(choix).click();
          await dialog.waitFor({ state: 'detached' });
          const apres = await owner_record(o, 'ECO-PAQ-1');
          assertEqual([apres.designation_denree, apres.version_enregistrement], [garde, local.version_enregistrement + 1], `record after ${choix}`);
          const attendu = `Conflit résolu sur « ${FICHE} » (${choix === 'conflit-garder-local' ? 'version du poste patron conservée' : 'version du paquet importé appliquée'}).`;
          await o.getByTestId('message-equipe').filter({ hasText: attendu }).waitFor();
        }
        const journal = await readTable(o, 'journal');
        assertEqual(
          journal
            .filter((e) => e.action.startsWith('CONFLIT_RESOLU'))
            .sort((a, b) => (a.horodatage < b.horodatage ? -1 : 1))
            .map((e) => [e.action, e.details]),
          [
            ['CONFLIT_RESOLU_LOCAL', `fiche « ${FICHE} » ; version=2`],
            ['CONFLIT_RESOLU_DISTANT', `fiche « ${FICHE} » ; version=3 ; version du paquet importé`],
          ],
          'journal',
        );
        await context.close();
      } finally {
        rmSync(dossier, { recursive: true, force: true });
        await host.stop();
      }
    },
  },
];
