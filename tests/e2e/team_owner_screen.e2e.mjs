// The owner's team screen with the real team server: one account per invitation whatever the
// clicks and tabs, the join request banner in view wherever the owner has scrolled, and a sync
// package that cannot be read reported on the message line. The collaborator's browser reaches
// the owner as "owner.test", mapped to loopback, like a phone on the local network.
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { PIN, createOwner, readTable } from './app_steps.mjs';
import { PHONE_CONTEXT, ROOT, SCREENSHOTS, assert, assertEqual, launchLanBrowser, openPage, startTesthost } from './harness.mjs';

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const TAKEN = 'Cet identifiant existe déjà dans votre équipe : choisissez un autre nom ou réinvitez ce membre.';
const INVALID = 'Fichier de synchronisation invalide.';

const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TALVEK_SHELL__.core.invoke(c, a), [cmd, args]);

async function open_team_screen(page) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
  await page.getByTestId('ecran-equipe').waitFor();
}

async function with_owner(browser, run) {
  const host = await startTesthost();
  const phones = await launchLanBrowser();
  try {
    const owner = await openPage(browser, host.url, DESKTOP);
    await createOwner(owner.page, 'Directrice', 'Foyer Espérance');
    await open_team_screen(owner.page);
    await owner.page.getByTestId('btn-toggle-wifi').click();
    await owner.page.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
    const statut = JSON.parse(await invoke(owner.page, 'etat_serveur_wifi'));
    await run({ owner, phones, host, base: `http://owner.test:${statut.port}` });
    await owner.context.close();
  } finally {
    await phones.close();
    await host.stop();
  }
}

const accounts_named = async (page, nom) => (await readTable(page, 'comptes')).filter((c) => c.nom_complet === nom);
const invitations_named = async (page, nom) =>
  ((await readTable(page, 'meta')).find((m) => m.cle === 'invitations_equipe')?.valeur ?? []).filter((i) => i.nom_complet === nom);

/**
 * Holds every key derivation of the page until `release()`: an invitation then waits between
 * choosing its identifier and storing its account. `held()` resolves once one is waiting.
 */
async function hold_derivations(page) {
  await page.evaluate(() => {
    const subtle = crypto.subtle;
    const derive = subtle.deriveBits.bind(subtle);
    let release;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    window.__derivations = { waiting: 0, release };
    subtle.deriveBits = async (...args) => {
      window.__derivations.waiting += 1;
      await gate;
      return derive(...args);
    };
  });
  return {
    held: () => page.waitForFunction(() => window.__derivations.waiting > 0),
    release: () => page.evaluate(() => window.__derivations.release()),
  };
}

/** Whether the element lies wholly inside the window. */
const in_view = (locator) =>
  locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && r.height > 0;
  });

async function shots(page, name) {
  for (const theme of ['clair', 'sombre']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.screenshot({ path: join(SCREENSHOTS, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

const BLOCKED_ON_JOIN = 'Ce code d\'invitation est bloqué : trop de codes erronés ont été essayés sur le réseau. Demandez un nouveau code au propriétaire.';

/** One join with `code` sent from the loopback address `source`; resolves with the status. */
function join_from(port, source, code) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ code });
    const req = request(
      { host: '127.0.0.1', port, localAddress: source, method: 'POST', path: '/api/wifi/rejoindre', headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/**
 * Aline Mabika invited, then one device with fifty addresses tries twenty wrong codes each: the
 * invitation meets its 1,000 and the team screen's alert comes. Returns the code and the alert.
 */
async function flooded_invitation(o, base) {
  await o.getByTestId('collab-nom').fill('Aline Mabika');
  await o.getByTestId('btn-creer-collab').click();
  // The message comes once the server holds the invitation.
  await o.getByTestId('message-equipe').filter({ hasText: 'Invitation prête pour Aline Mabika' }).waitFor();
  const code = (await o.getByTestId('code-invitation-genere').textContent()).trim();
  const port = Number(new URL(base).port);
  const statuses = await Promise.all(
    Array.from({ length: 50 }, async (_, s) => {
      const seen = [];
      for (let i = 0; i < 20; i += 1) {
        const guess = String((Number(code) + 1 + s * 20 + i) % 1_000_000).padStart(6, '0');
        seen.push(await join_from(port, `127.0.8.${s + 1}`, guess));
      }
      return seen;
    }),
  );
  assertEqual(statuses.flat().filter((x) => x === 404).length, 1000, 'every wrong code is looked up once');
  const alerte = o.getByTestId('alerte-codes-bloques');
  await alerte.waitFor({ timeout: 10_000 });
  return { code, alerte };
}

export const tests = [
  {
    name: 'a flood of wrong codes blocks the invitation, the team screen says so, and a new code lets the newcomer in at once',
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        const { code, alerte } = await flooded_invitation(o, base);
        const texte = await alerte.textContent();
        assert(texte.includes(`Le code d'invitation ${code} (Aline Mabika) est bloqué`), texte);
        assert(texte.includes('« Nouveau code »'), texte);

        // The newcomer's phone with the blocked code hears what to do.
        const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        await phone.page.getByTestId('btn-verifier-invitation-wifi').click();
        await phone.page.getByTestId('erreur-rejoindre').filter({ hasText: BLOCKED_ON_JOIN }).waitFor({ timeout: 10_000 });
        await phone.context.close();

        // A new code: the alert goes, and the newcomer joins with it at once.
        await o.getByRole('row').filter({ hasText: 'Aline Mabika' }).getByRole('button', { name: 'Nouveau code' }).click();
        await o.getByTestId('message-equipe').filter({ hasText: 'Nouvelle invitation 15 minutes prête pour Aline Mabika' }).waitFor();
        const nouveau = (await o.getByTestId('code-invitation-genere').textContent()).trim();
        assert(nouveau !== code, 'a new code');
        await alerte.waitFor({ state: 'detached', timeout: 10_000 });
        const again = await openPage(phones, `${base}/rejoindre-equipe?invite=${nouveau}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        await again.page.getByTestId('btn-verifier-invitation-wifi').click();
        await o.getByTestId('banniere-demandes-wifi').waitFor({ timeout: 10_000 });
        await again.context.close();
      });
    },
  },
  {
    name: 'the blocked-code alert reads as well as the rest of the team screen at 1280x800 and 390x844 in both themes (axe-core, serious and critical; screenshots)',
    async run(browser) {
      await with_owner(browser, async ({ owner, base }) => {
        const o = owner.page;
        const { alerte } = await flooded_invitation(o, base);
        await o.evaluate(readFileSync(join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
        for (const [w, h] of [
          [1280, 800],
          [390, 844],
        ]) {
          await o.setViewportSize({ width: w, height: h });
          await alerte.evaluate((e) => e.scrollIntoView({ block: 'center' }));
          await shots(o, `equipe-codes-bloques-${w}x${h}`);
          for (const theme of ['clair', 'sombre']) {
            await o.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            const graves = await o.evaluate(async () => {
              const r = await window.axe.run('[data-testid="alerte-codes-bloques"]', { resultTypes: ['violations'] });
              return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
            });
            assertEqual(graves.join(', '), '', `no serious accessibility fault in the alert at ${w}x${h}, ${theme}`);
          }
          await o.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
        }
      });
    },
  },
  {
    name: 'a double click on Inviter, or two tabs inviting the same name at once, give one account: the double click',
    async run(browser) {
      await with_owner(browser, async ({ owner }) => {
        const o = owner.page;
        // The second click lands while the first invitation is held in its key derivation.
        const derivation = await hold_derivations(o);
        await o.getByTestId('collab-nom').fill('Aline Mabika');
        await o.getByTestId('btn-creer-collab').dblclick();
        await derivation.held();
        await derivation.release();
        const message = o.getByTestId('message-equipe');
        await message.filter({ hasText: 'Invitation prête pour Aline Mabika' }).waitFor();
        await o.waitForFunction(() => !document.querySelector('[data-testid="btn-creer-collab"]').disabled);
        assert((await message.textContent()).startsWith('Invitation prête pour Aline Mabika'), 'the second click started nothing');
        assertEqual((await accounts_named(o, 'Aline Mabika')).length, 1, 'one account after a double click');
        assertEqual((await invitations_named(o, 'Aline Mabika')).length, 1, 'one invitation after a double click');
      });
    },
  },
  {
    name: 'a double click on Inviter, or two tabs inviting the same name at once, give one account: two tabs',
    async run(browser) {
      await with_owner(browser, async ({ owner, host }) => {
        const o = owner.page;
        // A second tab, opened on the team screen before the names below were invited.
        const autre = await owner.context.newPage();
        await autre.goto(host.url);
        await autre.getByLabel('Code PIN (6 chiffres) *').fill(PIN);
        await autre.getByRole('button', { name: "Déverrouiller l'application" }).click();
        await open_team_screen(autre);
        const invite = async (p, nom) => {
          // Another message first, so that the invitation's own is seen arriving.
          await p.getByTestId('btn-valider-code').click();
          await p.getByTestId('message-equipe').filter({ hasText: "Saisissez le code d'invitation à 6 chiffres." }).waitFor();
          await p.getByTestId('collab-nom').fill(nom);
          await p.getByTestId('btn-creer-collab').click();
        };
        const line = async (p, nom) => {
          const ligne = p.getByTestId('message-equipe').filter({ hasText: new RegExp(`Invitation prête pour ${nom}|${TAKEN}`) });
          await ligne.waitFor();
          return ligne.textContent();
        };
        for (const { cas, nom, interleave } of [
          {
            // What a busy machine did: the second tab read the members after the first stored its account.
            cas: 'the second tab starts once the first is done',
            nom: 'Joseph Nkounkou',
            async interleave(first, second) {
              await invite(first, 'Joseph Nkounkou');
              await line(first, 'Joseph Nkounkou');
              await invite(second, 'Joseph Nkounkou');
            },
          },
          {
            cas: 'the first tab is held in its key derivation while the second runs through',
            nom: 'Grâce Loemba',
            async interleave(first, second) {
              const held = await hold_derivations(first);
              await invite(first, 'Grâce Loemba');
              await held.held();
              await invite(second, 'Grâce Loemba');
              await line(second, 'Grâce Loemba');
              await held.release();
            },
          },
        ]) {
          await interleave(o, autre);
          const messages = [await line(o, nom), await line(autre, nom)];
          assertEqual(messages.filter((m) => m === TAKEN).length, 1, `${cas}: one tab is told the identifier is taken (${messages})`);
          assertEqual((await accounts_named(o, nom)).length, 1, `${cas}: one account`);
          assertEqual((await invitations_named(o, nom)).length, 1, `${cas}: one code`);
        }

        // Two names at once from two tabs: both members keep their codes.
        await invite(o, 'Marie Bouity');
        await line(o, 'Marie Bouity');
        await invite(autre, 'Paul Ngoma');
        await line(autre, 'Paul Ngoma');
        for (const nom of ['Joseph Nkounkou', 'Grâce Loemba', 'Marie Bouity', 'Paul Ngoma']) {
          assertEqual((await invitations_named(o, nom)).length, 1, `the stored invitations keep ${nom}'s`);
        }
        await autre.close();
      });
    },
  },
  {
    name: 'the join request banner is in view after scrolling to the QR code, on a desktop and on a phone',
    async run(browser) {
      await with_owner(browser, async ({ owner, phones, base }) => {
        const o = owner.page;
        await o.getByTestId('collab-nom').fill('Aline Mabika');
        await o.getByTestId('btn-creer-collab').click();
        const code = (await o.getByTestId('code-invitation-genere').textContent()).trim();
        const qr = o.getByTestId('qr-invitation-wifi');
        const banniere = o.getByTestId('banniere-demandes-wifi');
        const accepter = o.getByTestId('btn-accepter-demande-wifi');

        const scroll_to_qr = async () => {
          await o.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
          await qr.evaluate((e) => e.scrollIntoView({ block: 'center' }));
          assert((await o.evaluate(() => window.scrollY)) > 100, 'the page is scrolled down');
        };
        await scroll_to_qr();

        const phone = await openPage(phones, `${base}/rejoindre-equipe?invite=${code}&express=1`, { ...PHONE_CONTEXT, invoker: false });
        await phone.page.getByTestId('btn-verifier-invitation-wifi').click();
        await banniere.waitFor({ timeout: 10_000 });
        for (const [w, h] of [
          [1280, 800],
          [390, 844],
        ]) {
          await o.setViewportSize({ width: w, height: h });
          await scroll_to_qr();
          assert(await in_view(banniere), `banner in view at ${w}x${h}`);
          assert(await in_view(accepter), `Accepter in view at ${w}x${h}`);
          assert(await in_view(qr), `the QR code stays in view at ${w}x${h}`);
          const barre = o.locator('.talvek-bottom-nav:not(.talvek-bnav-hidden)');
          if (await barre.isVisible()) {
            const [b, n] = await Promise.all([banniere.boundingBox(), barre.boundingBox()]);
            assert(b.y + b.height <= n.y + 0.5, `the banner stands above the bottom bar at ${w}x${h}`);
          }
          await shots(o, `equipe-banniere-qr-${w}x${h}`);
        }
        // On the phone's dashboard the banner stands above the bottom bar.
        await o.getByRole('button', { name: 'Accueil', exact: true }).click();
        await o.getByRole('heading', { name: /^Tableau de bord — / }).waitFor();
        const barre = o.locator('.talvek-bottom-nav');
        assert(await barre.isVisible(), 'the bottom bar shows on the dashboard');
        const [b, n] = await Promise.all([banniere.boundingBox(), barre.boundingBox()]);
        assert(b.y + b.height <= n.y + 0.5 && b.y + b.height >= n.y - 0.5, `the banner sits on the bottom bar (${b.y + b.height} / ${n.y})`);
        await shots(o, 'accueil-banniere-390x844');

        // Accepter is used where it stands, without scrolling.
        const { x, y, width, height } = await accepter.boundingBox();
        await o.mouse.click(x + width / 2, y + height / 2);
        await phone.page.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 10_000 });
        await banniere.waitFor({ state: 'detached' });
        await phone.context.close();
      });
    },
  },
  {
    name: 'a sync package that is not JSON, empty, binary or unreadable gets the message line',
    async run(browser) {
      await with_owner(browser, async ({ owner }) => {
        const o = owner.page;
        const ligne = o.getByTestId('message-equipe');
        const entree = o.getByTestId('input-importer-paquet-sync');
        // Another message first, so each refusal is seen arriving.
        const effacer = async () => {
          await o.getByTestId('btn-valider-code').click();
          await ligne.filter({ hasText: "Saisissez le code d'invitation à 6 chiffres." }).waitFor();
        };
        for (const [nom, contenu] of [
          ['pas-du-json.json', Buffer.from('ceci n’est pas un paquet')],
          ['vide.json', Buffer.alloc(0)],
          ['binaire.json', Buffer.from([0, 159, 146, 150, 255, 0, 1, 2, 3])],
        ]) {
          await effacer();
          await entree.setInputFiles({ name: nom, mimeType: 'application/json', buffer: contenu });
          await ligne.filter({ hasText: INVALID }).waitFor({ timeout: 10_000 });
        }

        // A file the browser cannot read any more (a USB stick pulled out after the pick).
        await effacer();
        await entree.evaluate((input) => {
          const fichier = new File(['{}'], 'retire.json', { type: 'application/json' });
          const illisible = () => Promise.reject(new DOMException('Le fichier a disparu.', 'NotReadableError'));
          Object.defineProperties(fichier, { text: { value: illisible }, arrayBuffer: { value: illisible } });
          const transfert = new DataTransfer();
          transfert.items.add(fichier);
          input.files = transfert.files;
          if (input.files[0] !== fichier) throw new Error('the picked file is not the one given');
          input.dispatchEvent(new Event('change', { bubbles: true }));
        });
        await ligne.filter({ hasText: INVALID }).waitFor({ timeout: 10_000 });
        assertEqual(await ligne.textContent(), INVALID, 'the message line');
      });
    },
  },
];
