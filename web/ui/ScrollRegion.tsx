// A box whose content scrolls: while its content is wider or taller than it, it takes the
// keyboard's focus (so that the arrows scroll it) under the name it is given; while everything
// shows, it is a plain box and no stop on the way of Tab.
import { useEffect, useRef, type ReactNode } from 'react';

export function ScrollRegion({ className, nom, children }: { className: string; nom: string; children: ReactNode }) {
  const boite = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = boite.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const regler = () => {
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) {
        el.tabIndex = 0;
        el.setAttribute('role', 'region');
        el.setAttribute('aria-label', nom);
      } else {
        el.removeAttribute('tabindex');
        el.removeAttribute('role');
        el.removeAttribute('aria-label');
      }
    };
    const observateur = new ResizeObserver(regler);
    observateur.observe(el);
    for (const enfant of el.children) observateur.observe(enfant);
    return () => observateur.disconnect();
  }, [nom]);
  return (
    <div ref={boite} className={className}>
      {children}
    </div>
  );
}
