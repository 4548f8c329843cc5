// The dialogs over every screen (drawn by RootDialogs): closing them all is part of every account
// change; the back action closes them one at a time.
import type { useOwnerScreens } from './screens/owner_screens';
import type { OpenLayers } from './use_navigation';
import type { TeamSharing } from './use_team_sharing';

type OwnerScreens = ReturnType<typeof useOwnerScreens>;

/** What the root needs of its dialogs, read from this render's state. */
export function root_dialogs(proprietaire: OwnerScreens, partage: TeamSharing) {
  const { close: fermerRapport, apercu } = proprietaire.rapports;
  const { close: fermerSauvegarde, etat } = proprietaire.sauvegarde;
  const { conflits, vueConflits, questionEnregistrement, put_off_save_conflict } = partage;

  /** Closes every dialog: nothing opened under one account stays open for the next. Open conflicts stay stored. */
  const close_dialogs = () => {
    fermerRapport();
    fermerSauvegarde();
    put_off_save_conflict();
    conflits.reporter();
  };

  const couches: OpenLayers = {
    apercuRapport: apercu !== null,
    sauvegarde: etat !== null,
    conflits: vueConflits.ouvert || questionEnregistrement !== null,
    fermerApercuRapport: fermerRapport,
    fermerSauvegarde,
    viderConflits: () => (questionEnregistrement ? put_off_save_conflict() : conflits.reporter()),
  };

  return { close_dialogs, couches };
}
