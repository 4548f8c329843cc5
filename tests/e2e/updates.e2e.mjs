// Updates end to end: the page, the test host's real update commands and curl, against a local
// HTTPS stand-in of the publisher's site with a certificate made for this run. curl reaches it
// through a .curlrc of the test host's own (connect-to loopback, the run's CA); a stub xdg-open
// on PATH records what the host opens.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import nacl from 'tweetnacl';
import { ROOT, SCREENSHOTS, assert, assertEqual, SHOT_SIZES, eachSizeAndTheme, openPage, openThemedPage, startTesthost } from './harness.mjs';
import { createOwner, readStores, until } from './app_steps.mjs';

const config = JSON.parse(readFileSync(join(ROOT, 'app.config.json'), 'utf8'));
const PUBLISHER = process.env.TALVEK_PUBLISHER_HOST || config.publisherHost;
const TEST_KEYS = JSON.parse(readFileSync(join(ROOT, 'tests/fixtures/update_test_keys.json'), 'utf8')).cles;

function sign(text, name) {
  const seed = Buffer.from(TEST_KEYS.find((k) => k.nom === name).graineHex, 'hex');
  const pair = nacl.sign.keyPair.fromSeed(new Uint8Array(seed));
  return Buffer.from(nacl.sign.detached(new TextEncoder().encode(text), pair.secretKey)).toString('base64url');
}

function installerBytes(size) {
  const bytes = Buffer.alloc(size);
  bytes.write('MZ');
  for (let i = 2; i < size; i += 1) bytes[i] = (i * 31) & 0xff;
  return bytes;
}

const INSTALLER = installerBytes(300_000);
const DIGEST = createHash('sha256').update(INSTALLER).digest('hex');

/** A certified 2.3.0 manifest for this application, its digest and signing key chosen by the case. */
function manifest({ digest = DIGEST, key = 'premiere' } = {}) {
  const fields = { slug: 'foyora', latest_version: '2.3.0', version_code: 230, sha256_binaire: digest };
  return {
    ok: true,
    ...fields,
    statut_certification: 'CERTIFIEE_100_POURCENT',
    signature_ed25519_v2: sign(`foyora|2.3.0|230|${digest}`, key),
    download_url: `https://www.${PUBLISHER}/files/foyora-setup-2.3.0.exe`,
    size_bytes: INSTALLER.length,
    platform: 'windows',
  };
}

/** The publisher's stand-in, the test host wired to it, and the stub opener's record. */
async function publisherAndHost(manifestBody) {
  const dir = mkdtempSync(join(tmpdir(), 'talvek-e2e-maj-'));
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'), '-days', '1', '-subj', `/CN=www.${PUBLISHER}`,
    '-addext', `subjectAltName=DNS:www.${PUBLISHER},DNS:${PUBLISHER}`,
  ], { stdio: 'ignore' });
  const requests = [];
  const server = createServer({ cert: readFileSync(join(dir, 'cert.pem')), key: readFileSync(join(dir, 'key.pem')) }, (req, res) => {
    requests.push(`${req.method} ${req.headers.host} ${req.url}`);
    const url = new URL(req.url, `https://${req.headers.host}`);
    if (url.pathname === '/wp-json/talvek/v2/update/manifest') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(manifestBody));
    } else if (url.pathname === '/files/foyora-setup-2.3.0.exe') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(INSTALLER);
    } else {
      res.writeHead(404);
      res.end('Not Found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  const curlHome = join(dir, 'curl');
  mkdirSync(curlHome);
  writeFileSync(join(curlHome, '.curlrc'), `connect-to = "::127.0.0.1:${port}"\ncacert = "${join(dir, 'cert.pem')}"\n`);
  const bin = join(dir, 'bin');
  const opened = join(dir, 'opened');
  mkdirSync(bin);
  mkdirSync(opened);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\ncp "$1" "${opened}/file"\nprintf '%s\\n' "$1" >> "${opened}/log"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  const host = await startTesthost({
    env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, CURL_HOME: curlHome, NO_PROXY: '*', no_proxy: '*' },
  });
  return {
    host,
    requests,
    openedFile: () => (existsSync(join(opened, 'file')) ? readFileSync(join(opened, 'file')) : null),
    openedLog: () => (existsSync(join(opened, 'log')) ? readFileSync(join(opened, 'log'), 'utf8') : ''),
    updatesFolder: join(host.home, 'cache', 'TALVEK', 'updates'),
    async stop() {
      await host.stop();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}


async function openUpdates(page) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Mises à jour' }).click();
  await page.getByTestId('ecran-mises-a-jour').waitFor();
}

/** Journal actions and the preventive copy, read straight from the page's IndexedDB. */
async function readDatabase(page) {
  const { journal, meta } = await readStores(page, ['journal', 'meta']);
  const entries = [...journal].sort((a, b) => (a.horodatage < b.horodatage ? -1 : 1));
  return {
    journal: entries.map((e) => [e.action, e.cible, e.details]),
    copy: meta.find((m) => m.cle === 'sauvegarde_preventive_avant_maj')?.valeur ?? null,
  };
}

async function withPublisher(manifestBody, run) {
  const site = await publisherAndHost(manifestBody);
  try {
    await run(site);
  } finally {
    await site.stop();
  }
}

const text = async (page, id) => (await page.getByTestId(id).innerText()).trim();

/**
 * A test host without network for its curl: each connection is taken and dropped at once (no
 * status). `sockets` holds when each came.
 */
async function offlineHost() {
  const sockets = [];
  const dropping = createTcpServer((socket) => {
    sockets.push(Date.now());
    socket.destroy();
  });
  await new Promise((resolve) => dropping.listen(0, '127.0.0.1', resolve));
  const dir = mkdtempSync(join(tmpdir(), 'talvek-e2e-horsligne-'));
  writeFileSync(join(dir, '.curlrc'), `connect-to = "::127.0.0.1:${dropping.address().port}"\n`);
  const host = await startTesthost({ env: { CURL_HOME: dir, NO_PROXY: '*', no_proxy: '*' } });
  return {
    host,
    sockets,
    async stop() {
      await host.stop();
      dropping.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The data-testid of what holds the focus, or its tag. */
const focusedId = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName.toLowerCase() ?? 'rien');

export const tests = [
  {
    name: 'a signed 2.3.0 is offered; installing backs up, journals, shows progress and opens the verified file',
    async run(browser) {
      await withPublisher(manifest(), async (site) => {
        const { context, page } = await openPage(browser, site.host.url, { viewport: { width: 1280, height: 800 } });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        // Installed 31 days ago and never checked: the reminder dot follows the updates entry until a check.
        await page.evaluate(() => localStorage.setItem('talvek-update-anchor-init-ms', String(Date.now() - 31 * 86_400_000)));
        await page.reload();
        const dot = page.getByRole('navigation', { name: 'Navigation principale' }).locator('.talvek-maj-dot');
        await dot.waitFor({ timeout: 30_000 });
        assertEqual(await dot.getAttribute('title'), 'Pensez à vérifier les mises à jour si vous le souhaitez', 'dot title');
        await openUpdates(page);
        assertEqual(await text(page, 'maj-version-actuelle'), '2.2.0', 'installed version');
        assert((await page.getByTestId('ecran-mises-a-jour').innerText()).includes('100 % hors ligne par défaut'), 'no check yet');
        await page.getByTestId('btn-verifier-mises-a-jour').click();
        await page.getByTestId('carte-maj-disponible').waitFor({ timeout: 30_000 });
        assertEqual(
          await text(page, 'statut-verification-maj'),
          'Nouvelle version 2.3.0 disponible et vérifiée. Vos données seront intégralement conservées.',
          'check status',
        );
        assert((await page.getByTestId('ecran-mises-a-jour').innerText()).includes('Dernière vérification : '), 'last check date shown');
        assertEqual(await dot.count(), 0, 'the check silenced the reminder');
        assert(site.requests[0].includes('/wp-json/talvek/v2/update/manifest?app=foyora&current=2.2.0&platform=windows'), site.requests[0]);

        await page.getByTestId('btn-installer-maj').click();
        await page
          .getByText('Installeur Windows vérifié (SHA-256 conforme) et lancé. Vos données sont intégralement conservées.')
          .waitFor({ timeout: 60_000 });
        const progress = await text(page, 'barre-progression-maj');
        assert(progress.includes('Téléchargement en cours (100 %)…') && progress.includes('100 %'), `progress: ${progress}`);

        const db = await readDatabase(page);
        assertEqual(db.journal.slice(-2), [
          ['SAUVEGARDE_PREVENTIVE_MAJ', '2.2.0', '0 fiche(s) protégées'],
          ['INSTALLATION_MAJ_VERIFIEE', '2.3.0', DIGEST.slice(0, 16)],
        ], 'journal');
        assertEqual([db.copy?.version_avant_maj, db.copy?.total_fiches, db.copy?.structure?.nomOrganisme], ['2.2.0', 0, 'Foyer Espérance'], 'preventive copy');
        // The application starts the opener and does not wait for it: its last step, the path it
        // writes down, is awaited before what it was handed is read.
        const ouvert = await until('the opener writes down the path it opened', async () => site.openedLog().trim(), (l) => l !== '');
        assertEqual(ouvert, join(site.updatesFolder, 'TALVEK_foyora_v2.3.0.exe'), 'opened path');
        const opened = site.openedFile();
        assert(opened !== null && opened.equals(INSTALLER), 'the opener received the verified installer');
        await context.close();
      });
    },
  },
  {
    name: 'a wrong digest deletes the download, opens nothing and shows the refusal',
    async run(browser) {
      const wrong = DIGEST.slice(0, 63) + (DIGEST.endsWith('0') ? '1' : '0');
      await withPublisher(manifest({ digest: wrong }), async (site) => {
        const { context, page } = await openPage(browser, site.host.url, { viewport: { width: 1280, height: 800 } });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        await openUpdates(page);
        await page.getByTestId('btn-verifier-mises-a-jour').click();
        await page.getByTestId('btn-installer-maj').click();
        await page.getByTestId('erreur-maj').waitFor({ timeout: 60_000 });
        assertEqual(
          (await page.getByTestId('erreur-maj').innerText()).split('\n')[0].trim(),
          'Échec de la mise à jour Windows : Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.',
          'error',
        );
        assert(site.requests.some((r) => r.includes('/files/foyora-setup-2.3.0.exe')), 'the file was downloaded');
        assertEqual(existsSync(site.updatesFolder) ? readdirSync(site.updatesFolder) : [], [], 'no file left');
        assertEqual(site.openedLog(), '', 'nothing opened');
        const db = await readDatabase(page);
        assertEqual(db.journal.map((e) => e[0]), ['INITIALISATION', 'SAUVEGARDE_PREVENTIVE_MAJ'], 'journal');
        assert(await page.getByTestId('carte-maj-disponible').isVisible(), 'the manifest stays held for a retry');
        await context.close();
      });
    },
  },
  {
    name: 'a manifest signed with an unknown key is refused and never offered',
    async run(browser) {
      await withPublisher(manifest({ key: 'inconnue' }), async (site) => {
        const { context, page } = await openPage(browser, site.host.url, { viewport: { width: 390, height: 844 } });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        await page.getByRole('button', { name: 'Plus', exact: true }).click();
        await page.getByRole('navigation', { name: 'Menu Plus' }).getByRole('button', { name: 'Mises à jour & Nouveautés' }).click();
        await page.getByTestId('btn-verifier-mises-a-jour').click();
        await page.getByTestId('erreur-maj').waitFor({ timeout: 30_000 });
        assertEqual(
          (await page.getByTestId('erreur-maj').innerText()).split('\n')[0].trim(),
          'Signature numérique Ed25519 refusée par votre application.',
          'error',
        );
        assertEqual(await page.getByTestId('carte-maj-disponible').count(), 0, 'no install card');
        assertEqual(await page.getByTestId('statut-verification-maj').count(), 0, 'no status');
        assert(!site.requests.some((r) => r.includes('/files/')), 'nothing downloaded');
        await page.screenshot({ path: join(SCREENSHOTS, 'mises-a-jour-refus-390x844-clair.png'), fullPage: true });
        await context.close();
      });
    },
  },
  {
    name: 'the post-update card shows until closed, then never again for that version',
    async run(browser) {
      const host = await startTesthost();
      try {
        const { context, page } = await openPage(browser, host.url, { viewport: { width: 1280, height: 800 } });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        assertEqual(await page.getByTestId('carte-post-mise-a-jour').count(), 0, 'no card at the first start');
        await page.evaluate(() => localStorage.setItem('talvek-last-seen-app-version', '2.1.4'));
        for (let start = 0; start < 2; start += 1) {
          await page.reload();
          await page.getByTestId('carte-post-mise-a-jour').waitFor({ timeout: 30_000 });
        }
        assertEqual((await text(page, 'carte-post-mise-a-jour')).split('\n')[0], 'Version 2.2.0 installée', 'card title');
        await page.getByTestId('carte-post-mise-a-jour').getByRole('button', { name: 'Lire le journal des mises à jour' }).click();
        await page.getByTestId('ecran-mises-a-jour').waitFor();
        await page.reload();
        await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
        assertEqual(await page.getByTestId('carte-post-mise-a-jour').count(), 0, 'the card does not come back');
        await context.close();
      } finally {
        await host.stop();
      }
    },
  },
  {
    // No network: curl's connection is taken and dropped at once (no status), and the page's own
    // fetch fails too; nothing leaves loopback. Each address gets both requests, in that order.
    name: 'without network the check tries curl, then the page itself, at each address, and says so',
    async run(browser) {
      const offline = await offlineHost();
      const { sockets } = offline;
      try {
        const { context, page } = await openPage(browser, offline.host.url, { viewport: { width: 1280, height: 800 } });
        const tried = [];
        await page.route(`https://www.${PUBLISHER}/**`, (route) => {
          tried.push([Date.now(), route.request().url()]);
          return route.abort('internetdisconnected');
        });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        await openUpdates(page);
        const start = Date.now();
        await page.getByTestId('btn-verifier-mises-a-jour').click();
        await page.getByText('Connexion Internet indisponible pour le moment.', { exact: false }).waitFor({ timeout: 60_000 });
        assertEqual(
          (await page.getByTestId('erreur-maj').locator('span').first().innerText()).trim(),
          'Connexion Internet indisponible pour le moment. Vous pouvez continuer à travailler normalement sans Internet et réessayer plus tard.',
          'message',
        );
        assertEqual(
          tried.map(([, url]) => new URL(url).pathname + new URL(url).search.split('&')[0]),
          ['/wp-json/talvek/v2/update/manifest?app=foyora', '/index.php?rest_route=/talvek/v2/update/manifest'],
          "the page's own fetch at each address",
        );
        // curl's attempt at each address came before the page's own at that address.
        assert(sockets.length >= 2, `curl reached the stand-in at both addresses (${sockets.length})`);
        assert(sockets[0] <= tried[0][0] && tried[0][0] <= sockets[sockets.length - 1] && sockets[sockets.length - 1] <= tried[1][0], 'curl, then the page, at each address');
        console.log(`    offline message after ${Date.now() - start} ms`);
        await context.close();
      } finally {
        await offline.stop();
      }
    },
  },
  {
    // The page's own request is held while the check runs, so the focus is seen during it, then after.
    name: 'a check pressed from the keyboard without network keeps the focus on its message while it runs, then on « Réessayer », never on the page',
    async run(browser) {
      const offline = await offlineHost();
      try {
        const { context, page } = await openPage(browser, offline.host.url, { viewport: { width: 1280, height: 800 } });
        let tenir = false;
        const tenues = [];
        let tenue = () => undefined;
        await page.route(`https://www.${PUBLISHER}/**`, (route) => {
          if (!tenir) return route.abort('internetdisconnected');
          tenues.push(route);
          tenue();
        });
        const held = () => new Promise((resolve) => (tenue = resolve));
        const release = async () => {
          tenir = false;
          // A request the page gave up on meanwhile (its own time bound) needs nothing more.
          for (const route of tenues.splice(0)) await route.abort('internetdisconnected').catch(() => undefined);
        };
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        await openUpdates(page);
        const verifier = page.getByTestId('btn-verifier-mises-a-jour');
        const erreur = page.getByTestId('erreur-maj');
        const reessayer = page.getByTestId('btn-reessayer-maj');

        for (const [what, bouton] of [
          ['"Vérifier les mises à jour"', verifier],
          ['« Réessayer »', reessayer],
        ]) {
          tenir = true;
          const enCours = held();
          await bouton.focus();
          await page.keyboard.press('Enter');
          await enCours;
          assertEqual(await text(page, 'btn-verifier-mises-a-jour'), 'Vérification…', `${what}: the check runs`);
          assertEqual(await focusedId(page), 'statut-verification-maj', `${what}: the focus on the message while the check runs`);
          await release();
          await erreur.waitFor({ timeout: 60_000 });
          assertEqual(await focusedId(page), 'btn-reessayer-maj', `${what}: the focus on « Réessayer » once the check failed`);
        }
        await context.close();
      } finally {
        await offline.stop();
      }
    },
  },
  ...eachSizeAndTheme(
    'updates screenshots',
    SHOT_SIZES,
    (browser, [w, h], theme) =>
      withPublisher(manifest(), async (site) => {
        const { context, page } = await openThemedPage(browser, site.host.url, { width: w, height: h, theme, invoker: true });
        const shot = (name, fullPage = false) => page.screenshot({ path: join(SCREENSHOTS, `${name}-${w}x${h}-${theme}.png`), fullPage });
        await createOwner(page, 'Directeur', 'Foyer Espérance');
        await page.evaluate(() => localStorage.setItem('talvek-last-seen-app-version', '2.1.4'));
        await page.reload();
        await page.getByTestId('carte-post-mise-a-jour').waitFor({ timeout: 30_000 });
        await shot('carte-apres-mise-a-jour');
        await page.getByRole('button', { name: 'Lire le journal des mises à jour' }).click();
        await page.getByTestId('ecran-mises-a-jour').waitFor();
        await shot('mises-a-jour', true);
        await page.getByTestId('btn-verifier-mises-a-jour').click();
        await page.getByTestId('btn-installer-maj').click();
        await page.getByText('Installeur Windows vérifié (SHA-256 conforme) et lancé.', { exact: false }).waitFor({ timeout: 60_000 });
        await page.getByTestId('filtre-maj-corrections').click();
        await shot('mises-a-jour-installee', true);
        await context.close();
      }),
  ),
];
