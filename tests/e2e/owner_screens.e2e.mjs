// The owner's screens: dashboard, settings with images, encrypted backup and restore, audit
// journal, about, and what a reader account may not open.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { DB_NAME, canvasPicture, pickBackupInPage, readStores } from './app_steps.mjs';
import { SCREENSHOTS, assert, assertEqual, openPage, withHost } from './harness.mjs';
import { ANSWER_MS, answers, installProbes, shown } from './page_probes.mjs';

const PIN = '246810';
const MODULE_TABLES = [
  'enfants_pensionnaires_orphelinat',
  'scolarite_apprentissage_orphelinat',
  'economat_vivres_dons_nature',
  'personnel_gardes_benevoles_orphelinat',
  'dons_parrainages_caisse_orphelinat',
];
const VIEWS = [
  ['phone', { width: 390, height: 844 }],
  ['desktop', { width: 1280, height: 800 }],
];

const dashboard = (page) => page.getByRole('heading', { name: /^Tableau de bord — / });

/** A fresh owner profile on the dashboard, at desktop size unless told. */
async function owner(browser, host, { viewport = { width: 1280, height: 800 }, nom = 'Foyer Espérance' } = {}) {
  const { context, page } = await openPage(browser, host.url, { viewport, acceptDownloads: false });
  await page.getByText("Initialisation de l'appareil maître").waitFor();
  await page.getByLabel('Identifiant du Propriétaire *').fill('Directeur');
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
  await page.getByLabel('Confirmez le code PIN *').fill(PIN);
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.getByLabel('Nom de votre structure').fill(nom);
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await dashboard(page).waitFor({ timeout: 30_000 });
  return { context, page };
}

async function unlock(page, pin = PIN) {
  await page.getByLabel('Code PIN (6 chiffres) *').fill(pin);
  await page.getByRole('button', { name: "Déverrouiller l'application" }).click();
}

async function loadExamples(page) {
  await page.getByTestId('btn-charger-exemples').click();
  await page.getByTestId('kpi-total').getByText('15', { exact: true }).waitFor();
}

const openSettings = (page) => page.getByRole('button', { name: 'Paramètres', exact: true }).click();

async function shoot(page, name) {
  for (const theme of ['clair', 'sombre']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.screenshot({ path: join(SCREENSHOTS, `${name}-${theme}.png`), fullPage: true });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

async function settingsMessage(page, text) {
  await page.getByTestId('message-parametres').getByText(text, { exact: true }).waitFor({ timeout: 60_000 });
}

export const tests = [
  {
    name: 'dashboard: examples loaded once, counts per module, screenshots',
    async run(browser) {
      await withHost(async (host) => {
        for (const [label, viewport] of VIEWS) {
          const { context, page } = await owner(browser, host, { viewport });
          assertEqual(await page.getByTestId('kpi-total').locator('.talvek-kpi-value').textContent(), '0', 'total before');
          await loadExamples(page);
          assert(!(await page.getByTestId('btn-charger-exemples').isVisible()), 'the examples button is gone');
          const badges = await page.locator('[data-testid^="acces-module-"] .talvek-badge').allTextContents();
          assertEqual(badges, ['3', '3', '3', '3', '3'], 'badges');
          if (label === 'phone') assert(await page.locator('.talvek-session-chips').isVisible(), 'phone chips');
          await shoot(page, `dashboard-${label}`);
          await context.close();
        }
      });
    },
  },
  {
    name: 'settings: identity saved and read back after a reload, screenshots',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await openSettings(page);
        await page.getByTestId('param-nom-org').fill('Maison Saint-Joseph');
        await page.getByTestId('param-mentions').fill('Texte saisi');
        await page.getByTestId('param-pays').selectOption('SN');
        assertEqual(await page.getByTestId('param-mentions').inputValue(), 'Sénégal\nDevise : FCFA (XOF)', 'mentions follow the country');
        await page.getByTestId('btn-sauver-structure').click();
        await settingsMessage(page, 'Identité et préférences documentaires enregistrées.');
        await page.getByTestId('param-orientation-fiche-landscape').click();
        await settingsMessage(page, 'Orientation des fiches individuelles enregistrée : Paysage.');
        await shoot(page, 'settings-desktop');
        await page.setViewportSize({ width: 390, height: 844 });
        await shoot(page, 'settings-phone');

        await page.reload();
        await page.getByRole('heading', { name: 'Tableau de bord — Maison Saint-Joseph' }).waitFor({ timeout: 30_000 });
        await page.setViewportSize({ width: 1280, height: 800 });
        await openSettings(page);
        assertEqual(await page.getByTestId('param-nom-org').inputValue(), 'Maison Saint-Joseph', 'name read back');
        assertEqual(await page.getByTestId('param-pays').inputValue(), 'SN', 'country read back');
        assertEqual(await page.getByTestId('param-orientation-fiche-landscape').getAttribute('aria-checked'), 'true', 'orientation read back');
        const { parametres, journal } = await readStores(page, ['parametres', 'journal']);
        assertEqual(parametres.find((p) => p.cle === 'structure').valeur.devise, 'FCFA', 'stored currency');
        assertEqual(journal.filter((e) => e.action === 'MAJ_PARAMETRES').map((e) => e.details), ['Maison Saint-Joseph'], 'journal entry');
        await context.close();
      });
    },
  },
  {
    name: 'settings: a WebP logo is stored as PNG, a large image scaled, a non-image refused',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await openSettings(page);
        const b64 = (url) => url.split(',')[1];
        const images = { webp: b64(await canvasPicture(page, 'image/webp', 120, 60)), grand: b64(await canvasPicture(page, 'image/png', 2400, 800)) };
        const logo = page.getByTestId('import-logoDataUrl');
        await logo.setInputFiles({ name: 'logo.webp', mimeType: 'image/webp', buffer: Buffer.from(images.webp, 'base64') });
        await settingsMessage(page, 'Visuel importé et activé pour vos documents A4.');
        let structure = (await readStores(page, ['parametres'])).parametres[0].valeur;
        assert(structure.logoDataUrl.startsWith('data:image/png;base64,'), 'the WebP logo became PNG');
        assertEqual(structure.afficherLogo, true, 'logo flag set');
        const png = Buffer.from(structure.logoDataUrl.split(',')[1], 'base64');
        assertEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [120, 60], 'PNG size kept');
        writeFileSync(join(host.home, 'logo-converti.png'), png);

        await page.getByTestId('import-cachetDataUrl').setInputFiles({ name: 'cachet.png', mimeType: 'image/png', buffer: Buffer.from(images.grand, 'base64') });
        await page.getByAltText('Aperçu cachet').waitFor();
        structure = (await readStores(page, ['parametres'])).parametres[0].valeur;
        const cachet = Buffer.from(structure.cachetDataUrl.split(',')[1], 'base64');
        assertEqual([cachet.readUInt32BE(16), cachet.readUInt32BE(20)], [1600, 533], 'scaled on its longer side');

        await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();
        await logo.setInputFiles({ name: 'faux.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') });
        await settingsMessage(page, 'Impossible de charger ce fichier image.');
        structure = (await readStores(page, ['parametres'])).parametres[0].valeur;
        assertEqual(Buffer.from(structure.logoDataUrl.split(',')[1], 'base64').equals(png), true, 'the previous logo stays');
        await context.close();
      });
    },
  },
  {
    name: 'backup: export into Documents, restore on a fresh profile, refused files change nothing',
    async run(browser) {
      await withHost(async (host) => {
        const first = await owner(browser, host);
        await loadExamples(first.page);
        await openSettings(first.page);
        await first.page.getByTestId('btn-exporter-sauvegarde').click();
        const dialog = first.page.getByTestId('modal-sauvegarde');
        await dialog.getByTestId('input-phrase-sauvegarde').fill('abcde');
        await dialog.getByTestId('confirmer-sauvegarde').click();
        await dialog.getByText('La phrase secrète doit contenir au moins 6 caractères.').waitFor();
        await dialog.getByTestId('input-phrase-sauvegarde').fill('phrase du foyer');
        await dialog.getByTestId('input-phrase-sauvegarde-confirmation').fill('phrase du foyes');
        await dialog.getByTestId('confirmer-sauvegarde').click();
        await dialog.getByText('Les deux phrases secrètes ne correspondent pas.').waitFor();
        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const listed = () => {
          try {
            return readdirSync(folder);
          } catch {
            return [];
          }
        };
        assertEqual(listed(), [], 'nothing written before the passphrases match');
        await shoot(first.page, 'backup-dialog-desktop');
        await dialog.getByTestId('input-phrase-sauvegarde-confirmation').fill('phrase du foyer');
        await dialog.getByTestId('confirmer-sauvegarde').click();
        await first.page.getByTestId('message-parametres').getByText(/^Sauvegarde chiffrée AES-256-GCM créée\. Fichier enregistré dans : /).waitFor({ timeout: 60_000 });
        const files = listed();
        assertEqual(files.length, 1, 'one backup file');
        assert(/^fyr-sauvegarde-\d+\.talvek\.json$/.test(files[0]), `file name ${files[0]}`);
        const text = readFileSync(join(folder, files[0]), 'utf8');
        assert(text.startsWith('{\n  "version": 1'), 'two-space indented JSON');
        const before = await readStores(first.page, MODULE_TABLES);
        await first.context.close();

        const second = await owner(browser, host, { nom: 'Autre poste' });
        const { page } = second;
        await loadExamples(page);
        // One own record that any refused restore must leave in place.
        await page.evaluate(
          ([name, table]) =>
            new Promise((resolve) => {
              const r = indexedDB.open(name);
              r.onsuccess = () => {
                const tx = r.result.transaction(table, 'readwrite');
                tx.objectStore(table).delete('ex-module1-1');
                tx.oncomplete = () => {
                  r.result.close();
                  resolve();
                };
              };
            }),
          [DB_NAME, MODULE_TABLES[0]],
        );
        const own = await readStores(page, MODULE_TABLES);
        await openSettings(page);
        const restore = async (buffer, phrase) => {
          await page.getByTestId('input-restaurer-sauvegarde').setInputFiles({ name: 'sauvegarde.talvek.json', mimeType: 'application/json', buffer });
          const d = page.getByTestId('modal-sauvegarde');
          await d.getByTestId('input-phrase-sauvegarde').fill(phrase);
          await d.getByTestId('confirmer-sauvegarde').click();
        };
        const refused = async (buffer, phrase, what) => {
          await restore(buffer, phrase);
          await page.getByTestId('modal-sauvegarde').getByText('Phrase secrète incorrecte ou fichier de sauvegarde invalide.').waitFor({ timeout: 60_000 });
          assertEqual(await readStores(page, MODULE_TABLES), own, `${what}: tables unchanged`);
          await page.getByTestId('modal-sauvegarde').getByRole('button', { name: 'Annuler' }).click();
        };
        const altered = Buffer.from(text);
        const at = text.indexOf('"donnees": [') + 20;
        altered[at] = altered[at] === 0x31 ? 0x32 : 0x31;
        await refused(altered, 'phrase du foyer', 'one byte changed');
        await refused(Buffer.from(text), 'mauvaise phrase', 'wrong passphrase');
        await refused(Buffer.from('ceci n’est pas du JSON'), 'phrase du foyer', 'not JSON');

        await restore(Buffer.from(text), 'phrase du foyer');
        await settingsMessage(page, 'Sauvegarde restaurée : 5 module(s), 15 fiche(s).');
        assertEqual(await readStores(page, MODULE_TABLES), before, 'identical rows');
        assertEqual(await page.getByTestId('param-nom-org').inputValue(), 'Foyer Espérance', 'settings from the file');
        await second.context.close();
      });
    },
  },
  {
    name: 'backup: a 1 MB organisation name restored cut and an 8 MB unknown key dropped; dashboard, documents and /api/wifi/info stay small; screenshots',
    // A backup of nine megabytes is encrypted, read and checked in the page: work that a busy
    // machine slows more than any other step.
    timeout: 180_000,
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Équipe', exact: true }).click();
        await page.getByTestId('btn-toggle-wifi').click();
        await page.getByTestId('badge-serveur-wifi').filter({ hasText: "Partage d'équipe actif" }).waitFor();
        const { port } = JSON.parse(await page.evaluate(() => window.__TALVEK_SHELL__.core.invoke('etat_serveur_wifi', {})));
        await page.getByRole('button', { name: 'Accueil', exact: true }).click();
        await loadExamples(page);
        await openSettings(page);

        // The file is built in the page, as an old or altered backup would hold it.
        const NAME = 'Foyer Espérance de Brazzaville '.repeat(33_000);
        await pickBackupInPage(
          page,
          { application: 'com.talvek.foyora', exporte_le: new Date().toISOString(), structure: { nomOrganisme: NAME, villeSignature: 'Dolisie', cle_inconnue: 'x'.repeat(8 * 1024 * 1024) } },
          'phrase du foyer',
        );
        const dialog = page.getByTestId('modal-sauvegarde');
        await dialog.getByTestId('input-phrase-sauvegarde').fill('phrase du foyer');
        await dialog.getByTestId('confirmer-sauvegarde').click();
        await settingsMessage(page, 'Sauvegarde restaurée : 0 module(s), 0 fiche(s). Texte(s) trop long(s) raccourci(s) : «\u00A0Entreprise\u00A0».');
        const cut = NAME.slice(0, 120);
        assertEqual(await page.getByTestId('param-nom-org').inputValue(), cut, 'the name cut to the length the form accepts');
        await page.getByText('120 caractères au plus.').waitFor();
        const stored = (await readStores(page, ['parametres'])).parametres.find((p) => p.cle === 'structure').valeur;
        assert(!('cle_inconnue' in stored), 'the unknown key is dropped');
        assertEqual(stored.villeSignature, 'Dolisie', 'the other settings restored');
        assert(JSON.stringify(stored).length < 2000, `settings stored small (${JSON.stringify(stored).length})`);
        for (const [view, size] of VIEWS) {
          await page.setViewportSize(size);
          await page.getByTestId('param-tab-identite').click();
          await shoot(page, `settings-long-name-${view}`);
          await page.getByTestId('param-tab-identite').click();
        }
        await page.setViewportSize({ width: 1280, height: 800 });

        // The owner's next synchronisation pushes the restored settings to the team server.
        let info = '';
        for (let i = 0; i < 50 && !info.includes(JSON.stringify(cut)); i += 1) {
          info = await (await fetch(`http://127.0.0.1:${port}/api/wifi/info`)).text();
          if (!info.includes(JSON.stringify(cut))) await new Promise((r) => setTimeout(r, 200));
        }
        assertEqual(JSON.parse(info).structure_nom, cut, '/api/wifi/info names the cut organisation');
        assert(info.length < 1024, `/api/wifi/info answers ${info.length} bytes`);

        await page.getByRole('button', { name: 'Accueil', exact: true }).click();
        const heading = page.getByRole('heading', { name: `Tableau de bord — ${cut}` });
        await heading.waitFor();
        for (const [view, size] of VIEWS) {
          await page.setViewportSize(size);
          const box = await heading.boundingBox();
          assert(box.x + box.width <= size.width, `${view}: the dashboard heading stays on the screen`);
          assertEqual(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `${view}: no sideways scroll`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });

        // The name of a megabyte once froze the documents: the page answers once each is shown.
        await installProbes(page);
        const viewer = page.locator('.talvek-doc-viewer-bg');
        await page.getByTestId('btn-rapport-synthese').click();
        await shown(viewer.getByTestId('feuille-a4').locator('.org'), 'the synthesis preview');
        await answers(page, 'with the synthesis preview');
        assertEqual(await viewer.getByTestId('feuille-a4').locator('.org').textContent(), cut, 'the preview header names the cut organisation');
        for (const [view, size] of VIEWS) {
          await page.setViewportSize(size);
          await page.waitForTimeout(300);
          await shoot(page, `document-long-name-${view}`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });

        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        await viewer.getByRole('button', { name: 'Enregistrer PDF', exact: true }).click();
        await viewer.getByText(/Fichier enregistré dans : .*Synthese-fyr-portrait\.pdf/).waitFor({ timeout: 60_000 });
        const pdf = join(folder, 'Synthese-fyr-portrait.pdf');
        assert(/Pages:\s+1\n/.test(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })), 'the synthesis is one page');
        const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
        assert(text.includes('Foyer Espérance de Brazzaville') && text.length < 5000, `the PDF names the organisation and stays short (${text.length})`);

        await viewer.getByRole('button', { name: 'Imprimer', exact: true }).click();
        const twin = await page.waitForFunction(
          () => [...document.querySelectorAll('iframe')].map((f) => f.contentDocument?.querySelector('.org')?.textContent).find(Boolean),
          null,
          { timeout: ANSWER_MS },
        );
        await answers(page, 'with the print twin written', { input: false });
        assertEqual(await twin.jsonValue(), cut, 'the print twin names the cut organisation');
        await viewer.getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();
        await viewer.waitFor({ state: 'detached' });

        // The form holds each text to the same length as the restore.
        await openSettings(page);
        for (const [id, max] of [['param-nom-org', 120], ['param-mentions', 400]]) {
          await page.getByTestId(id).fill('M'.repeat(max + 30));
          assertEqual((await page.getByTestId(id).inputValue()).length, max, `${id} holds ${max} characters at most`);
        }
        await context.close();
      });
    },
  },
  {
    name: 'journal: chain intact, then an altered entry found at its index; screenshots',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await loadExamples(page);
        await openSettings(page);
        await page.getByTestId('btn-sauver-structure').click();
        await settingsMessage(page, 'Identité et préférences documentaires enregistrées.');
        await page.getByRole('button', { name: 'Audit', exact: true }).click();
        await page.getByTestId('btn-verifier-journal').click();
        await page.getByTestId('resultat-journal').getByText('Chaîne SHA-256 intacte (3 entrées).').waitFor();
        assertEqual(await page.locator('[data-testid="ecran-journal"] tbody tr').count(), 3, 'rows shown');
        await shoot(page, 'journal-desktop');
        await page.setViewportSize({ width: 390, height: 844 });
        await shoot(page, 'journal-phone');
        await page.setViewportSize({ width: 1280, height: 800 });

        const { journal } = await readStores(page, ['journal']);
        const ordered = [...journal].sort((a, b) => (a.horodatage < b.horodatage ? -1 : 1));
        await page.evaluate(
          ([name, entry]) =>
            new Promise((resolve) => {
              const r = indexedDB.open(name);
              r.onsuccess = () => {
                const tx = r.result.transaction('journal', 'readwrite');
                tx.objectStore('journal').put({ ...entry, cible: 'modifiée' });
                tx.oncomplete = () => {
                  r.result.close();
                  resolve();
                };
              };
            }),
          [DB_NAME, ordered[1]],
        );
        await page.getByTestId('btn-verifier-journal').click();
        await page.getByTestId('resultat-journal').getByText("Anomalie détectée à l'index 1.").waitFor();
        await context.close();
      });
    },
  },
  {
    name: 'about: version 2.2.0 shown twice; screenshots',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await page.getByRole('button', { name: 'À propos', exact: true }).click();
        const screen = page.getByTestId('ecran-apropos');
        await screen.waitFor();
        assertEqual(await page.getByTestId('apropos-version').textContent(), 'Version publique 2.2.0', 'version line');
        assert((await screen.textContent()).includes('Version publique : 2.2.0'), 'version paragraph');
        assert(await page.getByTestId('btn-apropos-mises-a-jour').isVisible(), 'updates button for the owner');
        await shoot(page, 'about-desktop');
        await page.setViewportSize({ width: 390, height: 844 });
        await shoot(page, 'about-phone');
        await context.close();
      });
    },
  },
  {
    name: 'a reader account sees no examples offer and cannot reach settings or the journal',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await page.evaluate(async (name) => {
          const sel = '00112233445566778899aabbccddeeff';
          const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('135790'), 'PBKDF2', false, ['deriveBits']);
          const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(sel.match(/../g).map((h) => parseInt(h, 16))), iterations: 600000 }, key, 256);
          const hash = [...new Uint8Array(bits)].map((b) => b.toString(16).padStart(2, '0')).join('');
          await new Promise((resolve) => {
            const r = indexedDB.open(name);
            r.onsuccess = () => {
              const tx = r.result.transaction('comptes', 'readwrite');
              tx.objectStore('comptes').put({
                id: 'zz-lecteur', identifiant: 'lea', nom_affiche: 'Léa', nom_complet: 'Léa Lecture', role: 'lecteur',
                sel_hex: sel, pin_hash_hex: hash, actif: true, premier_acces: false, cree_le: new Date().toISOString(),
              });
              tx.oncomplete = () => {
                r.result.close();
                resolve();
              };
            };
          });
        }, DB_NAME);
        await page.reload();
        await dashboard(page).waitFor({ timeout: 30_000 });
        await page.getByRole('button', { name: 'Verrouiller la session' }).first().click();
        await page.locator('#verrou-compte').selectOption('lea');
        await unlock(page, '135790');
        await dashboard(page).waitFor({ timeout: 30_000 });
        assert((await page.getByText('Session :').textContent()).length > 0, 'session line');
        assert(!(await page.getByTestId('btn-charger-exemples').isVisible()), 'no examples offer for a reader');
        assertEqual(await page.getByRole('button', { name: 'Paramètres', exact: true }).count(), 0, 'no settings button');
        assertEqual(await page.getByRole('button', { name: 'Audit', exact: true }).count(), 0, 'no audit entry');
        await page.setViewportSize({ width: 390, height: 844 });
        await page.getByRole('button', { name: 'Menu principal' }).click();
        const menu = page.getByRole('navigation', { name: 'Menu principal' });
        await menu.waitFor();
        for (const name of ['Paramètres', 'Journal SHA-256']) assertEqual(await menu.getByRole('button', { name, exact: true }).count(), 0, `${name} in the menu`);
        // The back gesture and the history never land on a screen the account may not open.
        await page.goBack().catch(() => undefined);
        assertEqual(await page.getByTestId('ecran-parametres').count() + (await page.getByTestId('ecran-journal').count()), 0, 'no protected screen');
        await context.close();
      });
    },
  },
  {
    name: 'reports: the synthesis with a WebP logo and the audit journal saved as PDFs that poppler reads',
    async run(browser) {
      await withHost(async (host) => {
        const { context, page } = await owner(browser, host);
        await loadExamples(page);
        await openSettings(page);
        const webp = await page.evaluate(() => {
          const c = document.createElement('canvas');
          c.width = 160;
          c.height = 80;
          const g = c.getContext('2d');
          g.fillStyle = '#E8A808';
          g.fillRect(0, 0, 160, 80);
          return c.toDataURL('image/webp').split(',')[1];
        });
        await page.getByTestId('import-logoDataUrl').setInputFiles({ name: 'logo.webp', mimeType: 'image/webp', buffer: Buffer.from(webp, 'base64') });
        await settingsMessage(page, 'Visuel importé et activé pour vos documents A4.');
        await page.getByRole('button', { name: 'Accueil', exact: true }).click();

        const folder = join(host.home, 'Documents', 'TALVEK Foyora');
        const viewer = page.locator('.talvek-doc-viewer-bg');
        const saveAs = async (file) => {
          await viewer.getByRole('button', { name: 'Enregistrer PDF', exact: true }).click();
          await viewer.getByText(new RegExp(`Fichier enregistré dans : .*${file}`)).waitFor({ timeout: 60_000 });
          const path = join(folder, file);
          assert(existsSync(path), `${file} written`);
          return path;
        };
        const run = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8' });

        await page.getByTestId('btn-rapport-synthese').click();
        await viewer.waitFor();
        await shoot(page, 'report-synthesis-desktop');
        await page.setViewportSize({ width: 390, height: 844 });
        await shoot(page, 'report-synthesis-phone');
        await page.setViewportSize({ width: 1280, height: 800 });
        const portrait = await saveAs('Synthese-fyr-portrait.pdf');
        assert(run('pdfinfo', portrait).includes('595.28 x 841.89 pts (A4)'), 'portrait A4');
        const texte = run('pdftotext', '-layout', portrait, '-');
        for (const attendu of ['SYN-FYR', 'RAPPORT DE SYNTHÈSE — FOYER ESPÉRANCE', 'TOTAL GÉNÉRAL', '15 dossier(s)']) {
          assert(texte.includes(attendu), `synthesis holds ${attendu}`);
        }
        const images = run('pdfimages', '-list', portrait).trim().split('\n').slice(2);
        assert(images.some((l) => /\s160\s+80\s/.test(l)), `the converted logo is embedded:\n${images.join('\n')}`);
        await viewer.getByRole('radio', { name: 'Paysage' }).click();
        const paysage = await saveAs('Synthese-fyr-landscape.pdf');
        assert(run('pdfinfo', paysage).includes('841.89 x 595.28 pts (A4)'), 'landscape A4');
        await viewer.getByRole('button', { name: 'Fermer le visualiseur documentaire' }).click();
        await viewer.waitFor({ state: 'detached' });

        await page.getByRole('button', { name: 'Audit', exact: true }).click();
        await page.getByTestId('btn-verifier-journal').click();
        await page.getByTestId('resultat-journal').getByText('Chaîne SHA-256 intacte (3 entrées).').waitFor();
        await page.getByTestId('btn-pdf-journal').click();
        await viewer.waitFor();
        const journal = await saveAs('Journal-Audit-SHA256-fyr-landscape.pdf');
        assert(run('pdfinfo', journal).includes('841.89 x 595.28 pts (A4)'), 'journal in landscape');
        const texteJournal = run('pdftotext', '-layout', journal, '-');
        for (const attendu of ['AUD-FYR', 'Chaîne SHA-256 intacte (3 entrées).', 'GENERATION_EXEMPLES', 'MAJ_PARAMETRES']) {
          assert(texteJournal.includes(attendu), `journal holds ${attendu}`);
        }
        await context.close();
      });
    },
  },
];
