// The rows of a long table that are drawn: those in and near the window, recomputed as the page
// scrolls or resizes and whenever the list changes; every row while the page is printed.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { row_window, same_window, whole_list, WINDOWING_THRESHOLD, type RowWindow } from './row_window';

export const SPACER_CLASS = 'talvek-row-spacer';

// Measured once per layout and kept for the page's life, so a list that comes back (after a record
// sheet) starts at the right height and its scroll position can be restored at once.
const row_heights = new Map<string, number>();
const FIRST_GUESS: Record<string, number> = { bureau: 57, telephone: 49 };

export function useRowWindow(total: number, corps: RefObject<HTMLTableSectionElement>, disposition: 'bureau' | 'telephone'): RowWindow {
  const [fenetre, setFenetre] = useState<RowWindow>(() => whole_list(Math.min(total, WINDOWING_THRESHOLD)));
  const [impression, setImpression] = useState(false);
  const totalRef = useRef(total);
  totalRef.current = total;

  const calculer = useCallback(() => {
    const el = corps.current;
    const n = totalRef.current;
    if (!el) return;
    const lignes = el.querySelectorAll<HTMLTableRowElement>(`:scope > tr:not(.${SPACER_CLASS})`);
    if (lignes.length > 0 && n > WINDOWING_THRESHOLD) {
      let somme = 0;
      lignes.forEach((l) => (somme += l.getBoundingClientRect().height));
      if (somme > 0) row_heights.set(disposition, somme / lignes.length);
    }
    const suivante = row_window({
      total: n,
      rowHeight: row_heights.get(disposition) ?? FIRST_GUESS[disposition],
      listTop: el.getBoundingClientRect().top + window.scrollY,
      scrollY: window.scrollY,
      viewportHeight: window.innerHeight,
    });
    setFenetre((f) => (same_window(f, suivante) ? f : suivante));
  }, [corps, disposition]);

  // Before the list is painted: a new search or sort never shows the previous window's rows.
  useLayoutEffect(calculer, [calculer, total]);

  useEffect(() => {
    let image = 0;
    const planifier = () => {
      if (image) return;
      image = requestAnimationFrame(() => {
        image = 0;
        calculer();
      });
    };
    const avant = () => flushSync(() => setImpression(true));
    const apres = () => setImpression(false);
    window.addEventListener('scroll', planifier, { passive: true });
    window.addEventListener('resize', planifier);
    window.addEventListener('beforeprint', avant);
    window.addEventListener('afterprint', apres);
    return () => {
      cancelAnimationFrame(image);
      window.removeEventListener('scroll', planifier);
      window.removeEventListener('resize', planifier);
      window.removeEventListener('beforeprint', avant);
      window.removeEventListener('afterprint', apres);
    };
  }, [calculer]);

  if (impression || total <= WINDOWING_THRESHOLD) return whole_list(total);
  return fenetre.end > total ? { ...fenetre, end: total, start: Math.min(fenetre.start, total) } : fenetre;
}
