import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_desktop_invoker, remove_native_layers } from '../bridge/testing';
import { MANIFEST_REFUSALS } from './manifest';
import { OFFLINE_MESSAGE, UPDATE_MANIFEST_URLS, check_for_update, manifest_request_url } from './update_check';
import { LAST_UPDATE_CHECK_KEY } from './update_storage';
import { memory_storage, signed_manifest, test_public_key } from './testing';

const CLES = [test_public_key('premiere'), test_public_key('seconde')];
const PREMIERE = `${UPDATE_MANIFEST_URLS[0]}?app=foyora&current=2.2.0&platform=windows`;
const SECONDE = `${UPDATE_MANIFEST_URLS[1]}&app=foyora&current=2.2.0&platform=windows`;
const NOW = 1_800_000_000_000;

type Answer = { status: number; body?: string; error?: string } | 'rejet';

let storage: ReturnType<typeof memory_storage>;
let page: ReturnType<typeof vi.fn>;

/** The native GET answers per address; the page's own fetch answers per address too. */
function network(natif: Record<string, Answer>, pageAnswers: Record<string, Answer> = {}) {
  const calls = install_desktop_invoker((cmd, args) => {
    expect(cmd).toBe('verifier_manifeste_maj_http');
    const a = natif[String(args?.url)] ?? { status: 0, error: 'Could not resolve host' };
    if (a === 'rejet') throw 'Destination manifeste non autorisée (UNI-33).';
    return JSON.stringify({ body: a.body ?? '', error: a.error ?? '', status: a.status });
  });
  page = vi.fn(async (url: string, init: RequestInit) => {
    expect((init.headers as Record<string, string>).Accept).toBe('application/json');
    const a = pageAnswers[url];
    if (!a || a === 'rejet') throw new TypeError('Failed to fetch');
    return new Response(a.body ?? '', { status: a.status });
  });
  vi.stubGlobal('fetch', page);
  return calls;
}

const check = () => check_for_update({ cles: CLES, now: () => NOW, storage: () => storage });

beforeEach(() => {
  storage = memory_storage();
});
afterEach(() => {
  remove_native_layers();
  vi.unstubAllGlobals();
});

describe('manifest addresses', () => {
  it('adds the query after "?" or "&", each value encoded', () => {
    expect(manifest_request_url('https://h/a', 'foyora', '2.2.0', 'windows')).toBe('https://h/a?app=foyora&current=2.2.0&platform=windows');
    expect(manifest_request_url('https://h/i.php?r=/x', 'a b', '1&2', 'android')).toBe('https://h/i.php?r=/x&app=a%20b&current=1%262&platform=android');
  });

  it('are the two forms of the same route on the publisher host', () => {
    expect(UPDATE_MANIFEST_URLS).toEqual([
      'https://www.talvek.invalid/wp-json/talvek/v2/update/manifest',
      'https://www.talvek.invalid/index.php?rest_route=/talvek/v2/update/manifest',
    ]);
  });
});

describe('check_for_update', () => {
  it('offers a newer signed version and records the check', async () => {
    const manifeste = signed_manifest();
    const calls = network({ [PREMIERE]: { status: 200, body: `  ${JSON.stringify(manifeste)}\n` } });
    expect(await check()).toEqual({
      ok: true,
      miseAJourDisponible: true,
      versionActuelle: '2.2.0',
      derniereVersion: '2.3.0',
      manifeste,
      message: 'Nouvelle version 2.3.0 disponible et vérifiée. Vos données seront intégralement conservées.',
    });
    expect(calls.map((c) => c.args?.url)).toEqual([PREMIERE]);
    expect(page).not.toHaveBeenCalled();
    expect(storage.valeurs.get(LAST_UPDATE_CHECK_KEY)).toBe(String(NOW));
  });

  it('takes a native 404 as final for that address and asks the second one next', async () => {
    const calls = network({ [PREMIERE]: { status: 404, body: '<h1>Introuvable</h1>' }, [SECONDE]: { status: 200, body: JSON.stringify(signed_manifest()) } });
    expect((await check()).miseAJourDisponible).toBe(true);
    expect(calls.map((c) => c.args?.url)).toEqual([PREMIERE, SECONDE]);
    expect(page).not.toHaveBeenCalled();
  });

  it.each([
    ['curl gave no status', { status: 0, error: 'SSL certificate problem' } as Answer],
    ['the native command was rejected', 'rejet' as Answer],
  ])('falls back to the page fetch for the same address when %s', async (_cas, natif) => {
    network({ [PREMIERE]: natif }, { [PREMIERE]: { status: 200, body: JSON.stringify(signed_manifest({}, 'seconde')) } });
    expect((await check()).derniereVersion).toBe('2.3.0');
    expect(page.mock.calls.map((c) => c[0])).toEqual([PREMIERE]);
  });

  it('uses the page fetch alone when there is no native layer', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ ok: false }), { status: 200 })));
    expect((await check()).message).toBe('Vous utilisez déjà la dernière version certifiée (2.2.0).');
  });

  it('moves on from a body that is not JSON without recording a check', async () => {
    network({ [PREMIERE]: { status: 200, body: '<html>maintenance</html>' }, [SECONDE]: { status: 503, body: 'indisponible' } });
    expect(await check()).toEqual({ ok: false, miseAJourDisponible: false, versionActuelle: '2.2.0', derniereVersion: '2.2.0', message: OFFLINE_MESSAGE });
    expect(storage.valeurs.has(LAST_UPDATE_CHECK_KEY)).toBe(false);
  });

  it.each([
    ['a 2xx with an empty body', { status: 204, body: '  ' }],
    ['a redirect status', { status: 302, body: '{"ok":true}' }],
  ])('tries the second address after %s', async (_cas, premiere) => {
    network({ [PREMIERE]: premiere, [SECONDE]: { status: 200, body: '{"ok":false,"message":"Service en pause."}' } });
    expect(await check()).toMatchObject({ ok: true, message: 'Service en pause.' });
  });

  it('reports the service message of "ok": false as a successful check and records it', async () => {
    network({ [PREMIERE]: { status: 200, body: '{"ok":false,"message":"Aucune version pour cet appareil."}' } });
    expect(await check()).toEqual({ ok: true, miseAJourDisponible: false, versionActuelle: '2.2.0', derniereVersion: '2.2.0', message: 'Aucune version pour cet appareil.' });
    expect(storage.valeurs.get(LAST_UPDATE_CHECK_KEY)).toBe(String(NOW));
  });

  it('says up to date for the same version without verifying anything', async () => {
    const manifeste = { ok: true, latest_version: '2.2.0' };
    network({ [PREMIERE]: { status: 200, body: JSON.stringify(manifeste) } });
    expect(await check()).toEqual({
      ok: true,
      miseAJourDisponible: false,
      versionActuelle: '2.2.0',
      derniereVersion: '2.2.0',
      manifeste,
      message: 'Votre application est à jour (version 2.2.0). Vos données restent 100 % hors ligne.',
    });
  });

  it('stops at a refused manifest with its reason and does not try the second address', async () => {
    const calls = network({ [PREMIERE]: { status: 200, body: JSON.stringify(signed_manifest({}, 'inconnue')) }, [SECONDE]: { status: 200, body: JSON.stringify(signed_manifest()) } });
    expect(await check()).toEqual({ ok: false, miseAJourDisponible: false, versionActuelle: '2.2.0', derniereVersion: '2.2.0', message: MANIFEST_REFUSALS.signatureRefusee });
    expect(calls).toHaveLength(1);
    expect(storage.valeurs.get(LAST_UPDATE_CHECK_KEY)).toBe(String(NOW));
  });

  it('abandons an address whose JSON is null, though the check is recorded', async () => {
    network({ [PREMIERE]: { status: 200, body: 'null' }, [SECONDE]: { status: 500, body: 'x' } });
    expect((await check()).message).toBe(OFFLINE_MESSAGE);
    expect(storage.valeurs.get(LAST_UPDATE_CHECK_KEY)).toBe(String(NOW));
  });

  it('still answers when local storage refuses access', async () => {
    storage = memory_storage(true);
    network({ [PREMIERE]: { status: 200, body: JSON.stringify(signed_manifest()) } });
    expect((await check()).miseAJourDisponible).toBe(true);
  });

  it('gives up the page fetch after 12 seconds', async () => {
    vi.useFakeTimers();
    try {
      let abandonnees = 0;
      vi.stubGlobal('fetch', vi.fn((_url: string, init: RequestInit) => new Promise((_ok, echec) => {
        init.signal!.addEventListener('abort', () => {
          abandonnees += 1;
          echec(new DOMException('aborted', 'AbortError'));
        });
      })));
      const resultat = check();
      await vi.advanceTimersByTimeAsync(11_999);
      expect(abandonnees).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(abandonnees).toBe(1);
      await vi.advanceTimersByTimeAsync(12_000);
      expect((await resultat).message).toBe(OFFLINE_MESSAGE);
    } finally {
      vi.useRealTimers();
    }
  });

  it('tries the page fetch at the same address after a native GET that timed out, and takes its answer', async () => {
    const calls = network(
      { [PREMIERE]: { status: 0, error: 'curl: (28) Operation timed out after 12001 milliseconds with 0 bytes received' } },
      { [PREMIERE]: { status: 200, body: '{"ok":false,"message":"Service en pause."}' } },
    );
    expect(await check()).toMatchObject({ ok: true, message: 'Service en pause.' });
    expect(calls.map((c) => c.args?.url)).toEqual([PREMIERE]);
    expect(page.mock.calls.map((c) => c[0])).toEqual([PREMIERE]);
    expect(storage.valeurs.get(LAST_UPDATE_CHECK_KEY)).toBe(String(NOW));
  });

  // Without network a name lookup or a silent server may hang: each request has its own 12 s, so
  // a native GET that never answers still leaves the page's fetch its full 12 s at that address.
  it('gives a native GET that never answers 12 s, then the page fetch its own 12 s at the same address, and takes its answer', async () => {
    vi.useFakeTimers();
    try {
      const debut = Date.now();
      const natifs: [string, number][] = [];
      install_desktop_invoker((_cmd, args) => {
        natifs.push([String(args?.url), Date.now() - debut]);
        return new Promise(() => {});
      });
      const pages: [string, number][] = [];
      let abandons = 0;
      vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => new Promise<Response>((repondre, echec) => {
        pages.push([url, Date.now() - debut]);
        // The first address's page fetch answers late, but within its own 12 s.
        if (url === PREMIERE) setTimeout(() => repondre(new Response('{"ok":false,"message":"Réponse tardive."}', { status: 200 })), 11_000);
        init.signal!.addEventListener('abort', () => {
          abandons += 1;
          echec(new DOMException('aborted', 'AbortError'));
        });
      })));
      const resultat = check();
      await vi.advanceTimersByTimeAsync(11_999);
      expect(pages).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(pages).toEqual([[PREMIERE, 12_000]]);
      await vi.advanceTimersByTimeAsync(11_000);
      expect(await resultat).toMatchObject({ ok: true, message: 'Réponse tardive.' });
      expect(natifs).toEqual([[PREMIERE, 0]]);
      expect(abandons).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['the native GET hangs and the page fetch hangs', () => new Promise(() => {}), 'hang', [0, 12_000, 24_000, 36_000], 48_000],
    ['the native GET gives no status at once and the page fetch hangs', () => JSON.stringify({ body: '', error: 'curl: (6)', status: 0 }), 'hang', [0, 0, 12_000, 12_000], 24_000],
    ['the native GET hangs and the page fetch fails at once', () => new Promise(() => {}), 'curl: (6)', [0, 12_000, 12_000, 24_000], 24_000],
  ])('ends with the offline message when %s, each of its four requests bounded', async (_cas, natif, pageFetch, departs, fin) => {
    vi.useFakeTimers();
    try {
      const debut = Date.now();
      const requetes: [string, string, number][] = [];
      install_desktop_invoker((_cmd, args) => {
        requetes.push(['natif', String(args?.url), Date.now() - debut]);
        return natif();
      });
      vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => new Promise((_ok, echec) => {
        requetes.push(['page', url, Date.now() - debut]);
        if (pageFetch !== 'hang') echec(new TypeError(pageFetch));
        init.signal!.addEventListener('abort', () => echec(new DOMException('aborted', 'AbortError')));
      })));
      let fini = false;
      const resultat = check().finally(() => {
        fini = true;
      });
      await vi.advanceTimersByTimeAsync(fin - 1);
      expect(fini).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(fini).toBe(true);
      expect((await resultat).message).toBe(OFFLINE_MESSAGE);
      expect(requetes).toEqual([
        ['natif', PREMIERE, departs[0]],
        ['page', PREMIERE, departs[1]],
        ['natif', SECONDE, departs[2]],
        ['page', SECONDE, departs[3]],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});
