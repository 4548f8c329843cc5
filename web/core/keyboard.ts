// Phones: while the on-screen keyboard is judged open, the bottom bars step aside.
const KB_CLASS = 'talvek-kb-open';
const TEXT_TAGS = ['INPUT', 'TEXTAREA', 'SELECT'];
const NOT_TYPING = ['checkbox', 'range', 'file'];

function typing_in(element: Element | null): boolean {
  if (!element || !TEXT_TAGS.includes(element.tagName)) return false;
  return !NOT_TYPING.includes(((element as HTMLInputElement).type ?? '').toLowerCase());
}

/** Starts watching; the returned function stops and removes the class. */
export function watch_keyboard(): () => void {
  const racine = document.documentElement;
  let attente: ReturnType<typeof setTimeout> | undefined;
  const evaluer = (cible?: Element | null) => {
    const ouvert =
      window.innerWidth < 640 &&
      ((window.visualViewport ? window.visualViewport.height < window.innerHeight * 0.78 : false) || typing_in(cible ?? document.activeElement));
    racine.classList.toggle(KB_CLASS, ouvert);
  };
  const sur_redimension = () => evaluer();
  const sur_focus = (e: FocusEvent) => {
    clearTimeout(attente);
    evaluer(e.target as Element);
  };
  const sur_sortie = () => {
    clearTimeout(attente);
    attente = setTimeout(() => evaluer(), 40);
  };
  window.visualViewport?.addEventListener('resize', sur_redimension);
  window.addEventListener('resize', sur_redimension);
  document.addEventListener('focusin', sur_focus);
  document.addEventListener('focusout', sur_sortie);
  return () => {
    clearTimeout(attente);
    window.visualViewport?.removeEventListener('resize', sur_redimension);
    window.removeEventListener('resize', sur_redimension);
    document.removeEventListener('focusin', sur_focus);
    document.removeEventListener('focusout', sur_sortie);
    racine.classList.remove(KB_CLASS);
  };
}
