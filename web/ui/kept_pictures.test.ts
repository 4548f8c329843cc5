import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_LOGO, icon_path, picture_src } from './icons';
import { ICON_NAMES, keep_pictures } from './kept_pictures';

afterEach(() => vi.unstubAllGlobals());

describe("the copies of the page's pictures", () => {
  it('list every icon of the icon folder', () => {
    const dossier = readdirSync(join(__dirname, '..', 'public', 'icones')).map((f) => f.replace(/\.svg$/, ''));
    expect([...ICON_NAMES].sort()).toEqual(dossier.sort());
  });

  it('are drawn from the page once fetched, and fetched again when they could not be', async () => {
    let joignable = false;
    const demandes: string[] = [];
    vi.stubGlobal('fetch', async (chemin: string) => {
      demandes.push(chemin);
      if (!joignable) throw new TypeError('Failed to fetch');
      return new Response(`<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0" id="${chemin}"/></svg>`, { status: 200 });
    });
    await keep_pictures();
    expect(picture_src(icon_path('accueil'))).toBe('./icones/accueil.svg');
    expect(demandes).toHaveLength(ICON_NAMES.length + 1);

    joignable = true;
    await keep_pictures();
    const accueil = picture_src(icon_path('accueil'));
    expect(accueil.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    expect(decodeURIComponent(accueil.slice(accueil.indexOf(',') + 1))).toContain('id="./icones/accueil.svg"');
    expect(picture_src(APP_LOGO).startsWith('data:image/svg+xml')).toBe(true);

    // Kept: nothing is fetched again.
    demandes.length = 0;
    await keep_pictures();
    expect(demandes).toEqual([]);
  });
});
