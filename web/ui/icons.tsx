// Line icons from the embedded icon folder, decorative for assistive technologies. A member's page
// draws them from the copies it keeps (kept_pictures) once the owner's PC, which serves them, has
// answered: a screen first drawn while the owner is away then shows its icons, not broken images.
export function icon_path(nom: string): string {
  return `./icones/${nom.endsWith('.svg') ? nom : `${nom}.svg`}`;
}

/** The application's logo, beside the icons. */
export const APP_LOGO = './favicon.svg';

/** The copies kept in the page, by path, as data addresses (see kept_pictures). */
const gardees = new Map<string, string>();

/** The address to draw a picture of the page's own files from: the copy kept in the page, else the file. */
export function picture_src(chemin: string): string {
  return gardees.get(chemin) ?? chemin;
}

/** Keeps a copy of the picture at `chemin` (a data address) for every later drawing. */
export function keep_picture(chemin: string, adresse: string): void {
  gardees.set(chemin, adresse);
}

export function icon_image(nom: string, taille = 20) {
  return <img src={picture_src(icon_path(nom))} width={taille} height={taille} alt="" aria-hidden="true" className="talvek-icone" />;
}
