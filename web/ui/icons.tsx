// Line icons from the embedded icon folder, decorative for assistive technologies.
export function icon_path(nom: string): string {
  return `./icones/${nom.endsWith('.svg') ? nom : `${nom}.svg`}`;
}

export function icon_image(nom: string, taille = 20) {
  return <img src={icon_path(nom)} width={taille} height={taille} alt="" aria-hidden="true" className="talvek-icone" />;
}
