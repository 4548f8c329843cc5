// The update check, made only when the user asks: the publisher's manifest through the native
// GET (or the page's own fetch when that gives no status), at two addresses of the same route.
import { fetch_manifest_native, platform_name } from '../bridge';
import { APP_CONFIG, PUBLISHER_HOST } from '../storage/app_config';
import { compare_versions, update_slug, verify_update_manifest, type UpdateManifest } from './manifest';
import { page_storage, record_update_check, type KeyValueStorage } from './update_storage';

export interface UpdateCheckResult {
  ok: boolean;
  miseAJourDisponible: boolean;
  versionActuelle: string;
  derniereVersion: string;
  manifeste?: UpdateManifest;
  message: string;
}

// The "www." form of the publisher's host, as the service is published.
export const PUBLISHER_UPDATE_HOST = `www.${PUBLISHER_HOST}`;

export const UPDATE_MANIFEST_URLS: readonly string[] = Object.freeze([
  `https://${PUBLISHER_UPDATE_HOST}/wp-json/talvek/v2/update/manifest`,
  `https://${PUBLISHER_UPDATE_HOST}/index.php?rest_route=/talvek/v2/update/manifest`,
]);

/**
 * Each request gets at most 12 s: the native GET (curl's own limit, and the page waits no longer
 * for a bridge that never answers) and then, when that gave no status, the page's own fetch. Two
 * requests at each of two addresses: without network a check ends within about 48 s.
 */
export const REQUEST_TIMEOUT_MS = 12_000;

export const OFFLINE_MESSAGE =
  'Connexion Internet indisponible pour le moment. Vous pouvez continuer à travailler normalement sans Internet et réessayer plus tard.';

export function manifest_request_url(url: string, slug: string, current: string, platform: string): string {
  const query = `app=${encodeURIComponent(slug)}&current=${encodeURIComponent(current)}&platform=${encodeURIComponent(platform)}`;
  return `${url}${url.includes('?') ? '&' : '?'}${query}`;
}

export interface CheckOptions {
  cles?: readonly string[];
  now?: () => number;
  storage?: () => KeyValueStorage;
}

/** The promise's value, or null when `ms` pass first. */
function within<T>(promesse: Promise<T>, ms: number): Promise<T | null> {
  let minuterie: ReturnType<typeof setTimeout> | undefined;
  const delai = new Promise<null>((resolve) => {
    minuterie = setTimeout(() => resolve(null), Math.max(0, ms));
  });
  return Promise.race([promesse, delai]).finally(() => clearTimeout(minuterie));
}

async function page_fetch(url: string, ms: number): Promise<{ status: number; body: string }> {
  const abandon = new AbortController();
  const minuterie = setTimeout(() => abandon.abort(), ms);
  try {
    const reponse = await fetch(url, { method: 'GET', headers: { Accept: 'application/json' }, signal: abandon.signal });
    return { status: reponse.status, body: await reponse.text() };
  } finally {
    clearTimeout(minuterie);
  }
}

/** The parsed answer at one address, or null when it gave nothing usable. */
async function read_manifest(url: string): Promise<{ manifeste: UpdateManifest } | null> {
  let status = 0;
  let body = '';
  // A native GET that times out (or never answers) counts as no status: the page tries next.
  const natif = await within(fetch_manifest_native(url), REQUEST_TIMEOUT_MS);
  if (natif && natif.status > 0) {
    status = natif.status;
    body = natif.body;
  }
  if (status === 0) ({ status, body } = await page_fetch(url, REQUEST_TIMEOUT_MS));
  if (status < 200 || status > 299 || body.trim() === '') return null;
  return { manifeste: JSON.parse(body) as UpdateManifest };
}

export async function check_for_update(options: CheckOptions = {}): Promise<UpdateCheckResult> {
  const slug = update_slug();
  const current = APP_CONFIG.version;
  const platform = platform_name() === 'windows' ? 'windows' : 'android';
  const now = options.now ?? Date.now;
  for (const adresse of UPDATE_MANIFEST_URLS) {
    try {
      const lu = await read_manifest(manifest_request_url(adresse, slug, current, platform));
      if (lu === null) continue;
      record_update_check(now(), options.storage ?? page_storage);
      // A JSON null has no fields to read: this address gave nothing, though it answered.
      const manifeste = lu.manifeste;
      if (!manifeste.ok || !manifeste.latest_version) {
        const message = typeof manifeste.message === 'string' && manifeste.message !== '' ? manifeste.message : null;
        return {
          ok: true,
          miseAJourDisponible: false,
          versionActuelle: current,
          derniereVersion: current,
          message: message ?? `Vous utilisez déjà la dernière version certifiée (${current}).`,
        };
      }
      const derniere = String(manifeste.latest_version);
      if (compare_versions(derniere, current) !== 1) {
        return {
          ok: true,
          miseAJourDisponible: false,
          versionActuelle: current,
          derniereVersion: derniere,
          manifeste,
          message: `Votre application est à jour (version ${current}). Vos données restent 100 % hors ligne.`,
        };
      }
      const verification = verify_update_manifest(manifeste, options.cles, slug);
      if (verification.valide) {
        return {
          ok: true,
          miseAJourDisponible: true,
          versionActuelle: current,
          derniereVersion: derniere,
          manifeste,
          message: `Nouvelle version ${derniere} disponible et vérifiée. Vos données seront intégralement conservées.`,
        };
      }
      return { ok: false, miseAJourDisponible: false, versionActuelle: current, derniereVersion: current, message: verification.raison };
    } catch {
      // Whatever went wrong at this address, the next one may answer.
    }
  }
  return { ok: false, miseAJourDisponible: false, versionActuelle: current, derniereVersion: current, message: OFFLINE_MESSAGE };
}
