// The copies a member's page keeps of the icons and of the application's logo. Their texts come
// inside this script, fetched with the join screen and the member's screens: the page holds them
// from the join on, so an owner's PC that stops right after it, while nothing was fetched yet,
// leaves no broken picture.
import { APP_LOGO, icon_path, keep_picture, picture_src } from './icons';
import logo from '../public/favicon.svg?raw';

// Every icon of the icon folder, by its file's name.
const ICON_FILES = import.meta.glob<string>('../public/icones/*.svg', { query: '?raw', import: 'default', eager: true });

const name_of = (fichier: string) => fichier.slice(fichier.lastIndexOf('/') + 1).replace(/\.svg$/, '');

/** Every icon of the icon folder (web/public/icones). */
export const ICON_NAMES: readonly string[] = Object.freeze(Object.keys(ICON_FILES).map(name_of).sort());

const svg_address = (texte: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(texte)}`;

/** Keeps a copy of each icon and of the logo in the page, for every later drawing. */
export function keep_pictures(): void {
  if (picture_src(APP_LOGO) === APP_LOGO) keep_picture(APP_LOGO, svg_address(logo));
  for (const [fichier, texte] of Object.entries(ICON_FILES)) {
    const chemin = icon_path(name_of(fichier));
    if (picture_src(chemin) === chemin) keep_picture(chemin, svg_address(texte));
  }
}
