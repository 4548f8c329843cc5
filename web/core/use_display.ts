// The page's presentation: the theme and the form display preferences of the current account, the
// phone layout's class, the sidebar, and the keyboard's watch on phones.
import { useEffect, useState } from 'react';
import { apply_form_prefs, apply_phone_class, apply_theme, read_form_prefs, read_theme, type FormDisplayPrefs, type Theme } from './display_prefs';
import { watch_keyboard } from './keyboard';

export const other_theme = (t: Theme): Theme => (t === 'clair' ? 'sombre' : 'clair');

/**
 * `compteId` is the current account's; `ecranAffiche` names what the page shows (loading, lock,
 * screen): each change of it checks the phone layout again, as a resize does.
 */
export function useDisplay(compteId: string | undefined, verrouille: boolean, ecranAffiche: string) {
  const [telephone, setTelephone] = useState(false);
  const [theme, setTheme] = useState<Theme>(() => read_theme());
  const [formPrefs, setFormPrefs] = useState<FormDisplayPrefs>(() => read_form_prefs());
  const [sidebarRepliee, setSidebarRepliee] = useState(false);

  useEffect(() => apply_theme(theme, compteId), [theme, compteId, verrouille]);
  useEffect(() => apply_form_prefs(formPrefs, compteId), [formPrefs, compteId]);
  useEffect(() => {
    if (compteId === undefined) return;
    setTheme(read_theme(compteId));
    setFormPrefs(read_form_prefs(compteId));
  }, [compteId]);

  useEffect(() => {
    let precedent: boolean | null = null;
    const verifier = () => {
      const telephone = apply_phone_class();
      if (precedent !== null && telephone !== precedent) setFormPrefs(read_form_prefs(compteId));
      precedent = telephone;
      setTelephone(telephone);
    };
    const image = requestAnimationFrame(verifier);
    window.addEventListener('resize', verifier);
    window.addEventListener('orientationchange', verifier);
    return () => {
      cancelAnimationFrame(image);
      window.removeEventListener('resize', verifier);
      window.removeEventListener('orientationchange', verifier);
    };
  }, [compteId, ecranAffiche]);

  useEffect(() => watch_keyboard(), []);

  return {
    telephone,
    theme,
    formPrefs,
    setFormPrefs,
    sidebarRepliee,
    basculerTheme: () => setTheme(other_theme),
    basculerSidebar: () => setSidebarRepliee((r) => !r),
  };
}
