// Keeps a one-line title fitted to its width, on mount and on every window resize.
import { useLayoutEffect, type RefObject } from 'react';
import { fit_text_to_width } from '../modules/fit_text';
import { is_phone_layout } from './display_prefs';

export function fit_or_reset(element: HTMLElement | null, minPx: number, maxPx: number, seulementTelephone: boolean): void {
  if (!element) return;
  if (seulementTelephone && !is_phone_layout()) {
    element.style.fontSize = '';
    element.style.letterSpacing = '';
    return;
  }
  fit_text_to_width(element, { minPx, maxPx });
}

export function useFittedTitle(ref: RefObject<HTMLElement | null>, minPx: number, maxPx: number, seulementTelephone: boolean, cle: unknown = null): void {
  useLayoutEffect(() => {
    const ajuster = () => fit_or_reset(ref.current, minPx, maxPx, seulementTelephone);
    ajuster();
    window.addEventListener('resize', ajuster);
    window.addEventListener('orientationchange', ajuster);
    return () => {
      window.removeEventListener('resize', ajuster);
      window.removeEventListener('orientationchange', ajuster);
    };
  }, [ref, minPx, maxPx, seulementTelephone, cle]);
}
