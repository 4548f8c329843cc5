// Fits a one-line text to its box by its font size, then its letter spacing.
export interface FitOptions {
  minPx?: number;
  maxPx?: number;
  minLetterSpacingEm?: number;
}

/** The few element members text fitting reads and writes, so it runs on any element-like object. */
export interface FittableElement {
  style: { fontSize: string; letterSpacing: string };
  clientWidth: number;
  scrollWidth: number;
}

const round_to = (n: number, decimales: number) => Number(n.toFixed(decimales));

/** Shrinks a one-line title until it fits: font size first, then letter spacing, then size again. */
export function fit_text_to_width(element: FittableElement | null | undefined, options: FitOptions = {}): void {
  if (!element) return;
  const minPx = options.minPx ?? 10;
  const maxPx = options.maxPx ?? 17;
  const minEspacement = options.minLetterSpacingEm ?? -0.04;
  let taille = maxPx;
  let espacement = 0;
  element.style.fontSize = `${taille}px`;
  element.style.letterSpacing = '';
  if (!element.clientWidth || element.clientWidth < 40) return;
  const plancher = Math.max(minPx, 11.2);
  for (let tour = 0; tour < 60 && element.scrollWidth > element.clientWidth + 0.5; tour++) {
    if (taille > plancher) {
      taille = Math.max(plancher, round_to(taille - 0.4, 2));
      element.style.fontSize = `${taille}px`;
    } else if (espacement > minEspacement) {
      espacement = round_to(espacement - 0.005, 3);
      element.style.letterSpacing = `${espacement}em`;
    } else if (taille > minPx) {
      taille = Math.max(minPx, round_to(taille - 0.3, 2));
      element.style.fontSize = `${taille}px`;
    } else break;
  }
}
