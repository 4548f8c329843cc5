// The application's start: a member's device opens its team session again (or waits for the
// owner's PC to answer, or shows the join screen); the owner's device reads its accounts and settings, shows the wizard, the lock or the
// open session, and reads what only an open session shows once the first screen is painted.
import { useEffect, useRef, useState } from 'react';
import { has_native_layer } from '../bridge/platform';
import { team_server_status } from '../bridge/team';
import { pictures_within_bounds } from '../storage/pictures';
import { structure_with_defaults, STRUCTURE_SETTINGS_KEY } from '../storage/settings';
import { detect_collaborator_mode } from '../team/client';
import { account_at_start, session_uid } from './current_account';
import { DEFAULT_LOCK_REASON } from './lock';
import { count_local_records } from './record_counts';
import type { RootShared } from './root_shared';

/** Resolves once the next frame has been painted, or after 200 ms where no frame comes (a hidden page). */
function after_next_paint(): Promise<void> {
  return new Promise((resolve) => {
    const secours = setTimeout(resolve, 200);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(secours);
        resolve();
      }, 0),
    );
  });
}

/**
 * Runs the start once. `pret`: the first screen can show; `donneesLues`: the counts, invitations
 * and server state are read too (the shell waits for them).
 */
export function useStartUp(racine: RootShared) {
  const [pret, setPret] = useState(false);
  const [donneesLues, setDonneesLues] = useState(false);
  const latest = useRef(racine);
  latest.current = racine;
  const premierEcranAffiche = useRef<() => void>(() => undefined);
  const demarre = useRef(false);

  useEffect(() => {
    if (pret) premierEcranAffiche.current();
  }, [pret]);

  useEffect(() => {
    if (demarre.current) return;
    demarre.current = true;
    const { db, mode, comptes, partage, setStructure, setCompteurs } = latest.current;
    const { collab } = partage;

    /**
     * The session the device holds opens again; while the owner's PC does not answer the page
     * waits for it (the root's resumption screen), never on the join screen.
     */
    async function start_member_device() {
      if (!(await collab.resume_session())) return;
      comptes.setCompte(collab.state.compte);
      if (collab.state.structure) setStructure(collab.state.structure);
    }

    /** Pictures stored before pictures were bounded are drawn again; a failure is tried again at the next start. */
    function bound_stored_pictures() {
      void import('./screens/stored_pictures')
        .then(async (m) => {
          const r = await m.bound_stored_pictures(db);
          setStructure((s) => m.with_bounded_pictures(s, r));
        })
        .catch(() => undefined);
    }

    async function start_owner_device() {
      const [lus, stocke] = await Promise.all([db.comptes.toArray(), db.parametres.get(STRUCTURE_SETTINGS_KEY)]);
      comptes.setComptes(lus);
      const depart = account_at_start(lus, session_uid());
      if (depart.compte) comptes.setCompte(depart.compte);
      if (depart.ouvert) partage.open_owner_conflicts();
      if (depart.verrouille) comptes.show_lock(DEFAULT_LOCK_REASON);
      if (stocke?.valeur) setStructure(structure_with_defaults(stocke.valeur));
      // What only an open session shows (counts read from every record, invitations, the
      // server's state) is read together once the wizard or the lock screen is on the screen:
      // reading every record must not hold back their first paint. The shell waits for it.
      if (!depart.ouvert) {
        const affiche = new Promise<void>((resolve) => (premierEcranAffiche.current = resolve));
        setPret(true);
        await affiche;
        await after_next_paint();
      }
      if (stocke?.valeur && pictures_within_bounds(stocke.valeur) !== stocke.valeur) bound_stored_pictures();
      const [invitations, statut, compteursLus] = await Promise.all([
        db.meta.get('invitations_equipe'),
        has_native_layer() ? team_server_status() : undefined,
        count_local_records(db),
      ]);
      if (Array.isArray(invitations?.valeur)) partage.setInvitations(invitations.valeur);
      if (statut) partage.setStatut(statut);
      setCompteurs(compteursLus);
    }

    void (async function start_application() {
      const detecte = await detect_collaborator_mode();
      if (detecte.estSecondaire) {
        mode.setCollaborateur(true);
        mode.setDetection(detecte);
        await start_member_device();
      } else {
        await start_owner_device();
      }
      setDonneesLues(true);
      setPret(true);
    })();
  }, []);

  return { pret, donneesLues };
}
