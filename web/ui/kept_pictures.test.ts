import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_LOGO, icon_path, picture_src } from './icons';
import { ICON_NAMES, keep_pictures } from './kept_pictures';

afterEach(() => vi.unstubAllGlobals());

const PUBLIC = join(__dirname, '..', 'public');
const decoded = (adresse: string) => decodeURIComponent(adresse.slice(adresse.indexOf(',') + 1));

describe("the copies of the page's pictures", () => {
  it('list every icon of the icon folder', () => {
    const dossier = readdirSync(join(PUBLIC, 'icones')).map((f) => f.replace(/\.svg$/, ''));
    expect([...ICON_NAMES].sort()).toEqual(dossier.sort());
  });

  it('are kept from the script itself, each as its file, with nothing fetched from the owner', () => {
    const demandes: unknown[] = [];
    vi.stubGlobal('fetch', async (chemin: unknown) => {
      demandes.push(chemin);
      throw new TypeError('Failed to fetch');
    });
    expect(picture_src(icon_path('accueil'))).toBe('./icones/accueil.svg');
    keep_pictures();
    for (const nom of ICON_NAMES) {
      const adresse = picture_src(icon_path(nom));
      expect(adresse.startsWith('data:image/svg+xml;charset=utf-8,'), nom).toBe(true);
      expect(decoded(adresse)).toBe(readFileSync(join(PUBLIC, 'icones', `${nom}.svg`), 'utf8'));
    }
    expect(decoded(picture_src(APP_LOGO))).toBe(readFileSync(join(PUBLIC, 'favicon.svg'), 'utf8'));
    expect(demandes).toEqual([]);
  });
});
