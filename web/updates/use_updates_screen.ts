// The updates screen's state and its three actions: check, install, launch a pending install.
import { useCallback, useRef, useState } from 'react';
import type { FoyoraDatabase } from '../storage/db';
import { download_and_install_update, launch_verified_apk } from './install';
import { check_for_update } from './update_check';
import {
  INITIAL_UPDATES_STATE,
  check_finished,
  check_started,
  install_finished,
  install_started,
  type UpdatesScreenState,
} from './updates_screen_state';

export function useUpdatesScreen(db: FoyoraDatabase, utilisateur: string, onRappelAcquitte: () => void) {
  const [etat, setEtat] = useState<UpdatesScreenState>(INITIAL_UPDATES_STATE);
  // The flags are read synchronously, so a second click in the same frame is ignored too.
  const courant = useRef(etat);
  courant.current = etat;
  const occupe = useRef({ verification: false, installation: false });

  const appliquer = useCallback((f: (s: UpdatesScreenState) => UpdatesScreenState) => {
    setEtat((s) => {
      const suivant = f(s);
      courant.current = suivant;
      return suivant;
    });
  }, []);

  const verifier = useCallback(async () => {
    if (occupe.current.verification || occupe.current.installation) return;
    occupe.current.verification = true;
    appliquer(check_started);
    try {
      const resultat = await check_for_update();
      onRappelAcquitte();
      appliquer((s) => check_finished(s, resultat));
    } finally {
      occupe.current.verification = false;
      appliquer((s) => ({ ...s, verification: false }));
    }
  }, [appliquer, onRappelAcquitte]);

  const installer = useCallback(async () => {
    const manifeste = courant.current.manifeste;
    if (!manifeste || occupe.current.installation) return;
    occupe.current.installation = true;
    appliquer(install_started);
    try {
      const resultat = await download_and_install_update({
        manifeste,
        db,
        utilisateur,
        onProgression: (pct, recuMo, totalMo, etape) => appliquer((s) => ({ ...s, progression: { pct, recuMo, totalMo, etape } })),
      });
      appliquer((s) => install_finished(s, resultat));
    } finally {
      occupe.current.installation = false;
      appliquer((s) => ({ ...s, installation: false }));
    }
  }, [appliquer, db, utilisateur]);

  const lancer = useCallback(async () => {
    const attente = courant.current.lancementEnAttente;
    if (!attente) return;
    const resultat = await launch_verified_apk(attente.chemin, attente.sha256);
    appliquer((s) => ({ ...s, lancementEnAttente: resultat.ok && !resultat.permissionRequise ? null : s.lancementEnAttente, statut: resultat.message }));
  }, [appliquer]);

  const reessayer = useCallback(() => (courant.current.manifeste ? installer() : verifier()), [installer, verifier]);

  return { etat, verifier, installer, lancer, reessayer };
}
