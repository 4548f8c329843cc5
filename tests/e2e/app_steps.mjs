// Steps that many browser tests take through the application: the owner's first run, and rows
// written or read straight in the page's IndexedDB.
import { join } from 'node:path';
import { SCREENSHOTS } from './harness.mjs';

export const PIN = '246810';
export const DB_NAME = 'talvek_com_talvek_foyora';
export const ECONOMAT = 'Économat, Réfectoire & Dons en Nature';
export const ECONOMAT_TABLE = 'economat_vivres_dons_nature';

/** The wizard's two steps; the organisation's name is typed only when `structure` is given. */
export async function createOwner(page, identifiant = 'Directrice', structure = '') {
  await page.getByText("Initialisation de l'appareil maître").waitFor();
  await page.getByLabel('Identifiant du Propriétaire *').fill(identifiant);
  await page.getByLabel('Code PIN personnel (6 chiffres) *').fill(PIN);
  await page.getByLabel('Confirmez le code PIN *').fill(PIN);
  if (structure) {
    await page.getByRole('button', { name: 'Configurer ma structure' }).click();
    await page.getByLabel('Nom de votre structure').fill(structure);
  }
  await page.getByRole('button', { name: 'Créer le compte et démarrer' }).click();
  await page.getByRole('heading', { name: /^Tableau de bord/ }).waitFor({ timeout: 30_000 });
}

/** Every row of the given stores, sorted by key, read straight from the page's IndexedDB. */
export function readStores(page, stores) {
  return page.evaluate(
    ([name, names]) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          let tx;
          try {
            tx = db.transaction(names, 'readonly');
          } catch (error) {
            db.close();
            reject(error);
            return;
          }
          const out = {};
          let left = names.length;
          for (const store of names) {
            const r = tx.objectStore(store).getAll();
            r.onsuccess = () => {
              out[store] = r.result;
              if (--left === 0) {
                db.close();
                resolve(out);
              }
            };
          }
        };
      }),
    [DB_NAME, stores],
  );
}

/** Rows of one table, straight from the page's IndexedDB. */
export async function readTable(page, table) {
  return (await readStores(page, [table]))[table];
}

export function putRows(page, store, rows, { replace = false } = {}) {
  return page.evaluate(
    ([name, table, lignes, vider]) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction(table, 'readwrite');
          if (vider) tx.objectStore(table).clear();
          for (const l of lignes) tx.objectStore(table).put(l);
          tx.oncomplete = () => {
            db.close();
            resolve(null);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    [DB_NAME, store, rows, replace],
  );
}

/** n stock movements of the economat, the newest first: ECO-2026-0000 is the last modified. */
export function economatRows(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    num_bon_economat: `ECO-2026-${String(i).padStart(4, '0')}`,
    designation_denree: `Sacs de riz parfumé, lot ${i}`,
    provenance_don_achat: 'Paroisse Saint-Pierre de Brazzaville',
    quantite_unites: (i % 40) + 1,
    valeur_estimee: 25000 + i * 125,
    date_mouvement: '12/01/2026',
    est_exemple: false,
    est_formation: false,
    version_enregistrement: 1,
    modifie_le: new Date(Date.UTC(2026, 0, 2) - i * 60_000).toISOString(),
  }));
}

/** Types a store entry's required fields into the open form, without saving it. */
export async function fillStoreEntry(page, numero) {
  await page.locator('#f-num_bon_economat').fill(numero);
  await page.locator('#f-designation_denree').fill('Riz parfumé');
  await page.locator('#f-provenance_don_achat').fill('Paroisse Saint-Pierre');
  await page.locator('#f-quantite_unites').fill('3');
  await page.locator('#f-valeur_estimee').fill('25000');
}

export async function openEconomat(page) {
  const phone = (page.viewportSize()?.width ?? 1280) < 640;
  if (phone) await page.getByRole('navigation', { name: 'Navigation mobile' }).getByRole('button', { name: 'Économat' }).click();
  else await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: ECONOMAT }).click();
  await page.getByRole('searchbox', { name: `Rechercher dans ${ECONOMAT}` }).waitFor();
}

/**
 * Encrypts `payload` as a backup file in the page (PBKDF2 at 1,000 iterations to keep tests quick)
 * and hands it to the settings screen's "Restaurer sauvegarde" picker, as a file the user chose.
 */
export async function pickBackupInPage(page, payload, phrase) {
  await page.evaluate(
    async ([contenu, secret]) => {
      const sel = crypto.getRandomValues(new Uint8Array(16));
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(secret), 'PBKDF2', false, ['deriveKey']);
      const key = await crypto.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: sel, iterations: 1000 }, base, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
      const donnees = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(JSON.stringify(contenu))));
      const envelope = { version: 1, algorithme: 'AES-256-GCM', kdf: 'PBKDF2-SHA-256', iterations: 1000, sel: [...sel], iv: [...iv], donnees: Array.from(donnees) };
      const transfer = new DataTransfer();
      transfer.items.add(new File([JSON.stringify(envelope)], 'sauvegarde.talvek.json', { type: 'application/json' }));
      const input = document.querySelector('[data-testid="input-restaurer-sauvegarde"]');
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    },
    [payload, phrase],
  );
}

/**
 * Stores, on the owner's device, a conflict over a record deleted here that two members edited
 * (so the dialog offers several versions), and locks and unlocks: the stored conflicts are offered
 * again at the unlock. Returns the conflict dialog once it shows both versions.
 */
export async function offerConflictOfSeveralVersions(page, press = (locator) => locator.click()) {
  const version = (auteur, designation, quand) => ({
    auteur,
    recu_le: quand,
    record: { id: 'e2e-suppr', num_bon_economat: 'ECO-SUPPR-1', designation_denree: designation, quantite_unites: 4, version_enregistrement: 2, modifie_le: quand },
  });
  const versions = [version('aline_mabika', 'Riz de la cuisine', '2026-12-14T10:00:00.000Z'), version('moussa', 'Riz du magasin', '2026-12-14T10:05:00.000Z')];
  const conflit = {
    id: 'e2e-suppr',
    table: ECONOMAT_TABLE,
    source: 'wifi',
    local: { id: 'e2e-suppr' },
    distant: versions[1].record,
    auteur: 'moussa',
    versions,
    suppression_locale: { table: ECONOMAT_TABLE, id: 'e2e-suppr', deleted_at: '2026-12-14T09:00:00.000Z', deleted_by: 'Directrice' },
  };
  await putRows(page, 'conflits_proprietaire', [{ table: conflit.table, id: conflit.id, rang: 0, local_op: '', conflit }]);
  await press(page.getByRole('button', { name: 'Verrouiller la session' }));
  const compte = page.getByLabel('Compte *');
  await compte.waitFor();
  if ((await compte.evaluate((e) => e.tagName)) === 'SELECT') await compte.selectOption('Directrice');
  else await compte.fill('Directrice');
  await page.getByLabel('Code PIN (6 chiffres) *').fill(PIN);
  await press(page.getByRole('button', { name: "Déverrouiller l'application" }));
  const dialogue = page.getByRole('dialog', { name: 'Résolution de conflit de synchronisation' });
  await dialogue.getByRole('button', { name: /^Restaurer avec la version de / }).first().waitFor({ timeout: 30_000 });
  return dialogue;
}

/**
 * Screenshots of the page as it is, at 390×844 and 1280×800, in the light and the dark theme, named
 * `<name>-<w>x<h>-<theme>.png`; the page is left light at 1280×800.
 */
export async function screenshotsInThemes(page, name) {
  for (const [w, h] of [
    [390, 844],
    [1280, 800],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of ['clair', 'sombre']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SCREENSHOTS, `${name}-${w}x${h}-${theme}.png`) });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'clair'));
}

/** What a member's phone is served now by the owner's server: its length, and the settings it carries. */
export const servedToPhone = (p) =>
  p.evaluate(async () => {
    const token = sessionStorage.getItem('talvek-wifi-secondary-token');
    const text = await fetch('/api/wifi/snapshot', { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.text());
    return { length: text.length, structure: JSON.parse(text).structure };
  });

/**
 * Starts a heartbeat in the page, every 10 ms unless told, which keeps the longest gap between two beats: how
 * long the page's thread was held. `HEARTBEAT` alone, given to addInitScript, starts it with the page.
 */
export const HEARTBEAT = (ms = 10) => {
  const b = { dernier: performance.now(), pire: 0 };
  b.minuteur = setInterval(() => {
    const n = performance.now();
    b.pire = Math.max(b.pire, n - b.dernier);
    b.dernier = n;
  }, ms);
  window.__battement = b;
};

/** The heartbeat, every `ms` ms. */
export const startHeartbeat = (page, ms = 10) => page.evaluate(HEARTBEAT, ms);

/** Stops the heartbeat; resolves to the longest gap in milliseconds, the one running now included. */
export const stopHeartbeat = (page) =>
  page.evaluate(() => {
    const b = window.__battement;
    clearInterval(b.minuteur);
    return Math.round(Math.max(b.pire, performance.now() - b.dernier));
  });

/** A picture drawn by the page's own canvas (navy, an amber block in its middle), as a data URL of `type`. */
export const canvasPicture = (page, type, width, height) =>
  page.evaluate(
    ([t, w, h]) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#1D3F91';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#E8A808';
      g.fillRect(w / 4, h / 4, w / 2, h / 2);
      return c.toDataURL(t, 0.9);
    },
    [type, width, height],
  );

/** Reads until `ok` holds of what `read` gives, every 200 ms, `times` times at most; then fails naming `what`. */
export async function until(what, read, ok, times = 100) {
  for (let i = 0; i < times; i += 1) {
    const value = await read();
    if (ok(value)) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what}: never came`);
}
