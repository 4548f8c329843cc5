// The encrypted backup dialog: export to a file in Documents, or restore a picked file.
import { useCallback, useRef, useState, type ChangeEvent } from 'react';
import type { Account } from '../../storage/accounts';
import type { FoyoraDatabase } from '../../storage/db';
import type { StructureSettings } from '../../storage/settings';
import { BACKUP_MESSAGES, passphrase_error } from './backup_rules';
import { take_picked_file } from './use_settings';

export interface BackupDialogState {
  mode: 'export' | 'import';
  phrase: string;
  /** Export only: the passphrase typed a second time. */
  confirmation: string;
  erreur: string;
  fichierTexte?: string;
  /** The export or restore is running: the dialog says so and its button waits. */
  enCours?: boolean;
}

export interface BackupContext {
  db: FoyoraDatabase;
  compte: Account | null;
  collaborateur: boolean;
  structure: StructureSettings;
  setStructure: (s: StructureSettings) => void;
  setMessage: (m: string) => void;
  recount_records: () => Promise<void>;
}

function read_text(fichier: Blob): Promise<string> {
  return typeof fichier.text === 'function'
    ? fichier.text()
    : new Promise((resolve, reject) => {
        const lecteur = new FileReader();
        lecteur.onload = () => resolve(String(lecteur.result ?? ''));
        lecteur.onerror = () => reject(lecteur.error);
        lecteur.readAsText(fichier);
      });
}

export function useBackupDialog(ctx: BackupContext) {
  const { db, compte, collaborateur, structure, setStructure, setMessage, recount_records } = ctx;
  const [etat, setEtat] = useState<BackupDialogState | null>(null);
  const enCours = useRef(false);

  const open_backup_export = useCallback(() => setEtat({ mode: 'export', phrase: '', confirmation: '', erreur: '' }), []);

  const pick_backup_file = useCallback(async (evenement: ChangeEvent<HTMLInputElement>) => {
    const fichier = take_picked_file(evenement);
    if (!fichier) return;
    let texte: string;
    try {
      texte = await read_text(fichier);
    } catch {
      // An unreadable file opens the dialog with the invalid-file message, like a damaged one.
      setEtat({ mode: 'import', fichierTexte: '', phrase: '', confirmation: '', erreur: BACKUP_MESSAGES.invalide });
      return;
    }
    setEtat({ mode: 'import', fichierTexte: texte, phrase: '', confirmation: '', erreur: '' });
  }, []);

  const submit_backup_dialog = useCallback(async () => {
    if (!etat || enCours.current) return;
    const erreur = passphrase_error(etat.phrase, etat.mode === 'export' ? etat.confirmation : undefined);
    if (erreur) {
      setEtat({ ...etat, erreur });
      return;
    }
    if (etat.mode === 'import' && !etat.fichierTexte) return;
    enCours.current = true;
    setEtat({ ...etat, erreur: '', enCours: true });
    try {
      // The flow's code loads with the first backup made or read: the first screen never needs it.
      const { submit_backup } = await import('./backup_flow');
      const issue = await submit_backup({ db, compte, collaborateur, structure, mode: etat.mode, phrase: etat.phrase, fichierTexte: etat.fichierTexte });
      if ('erreur' in issue) {
        setEtat({ ...etat, enCours: false, erreur: issue.erreur });
        return;
      }
      if (issue.structure) setStructure(issue.structure);
      // The restore is stored: counts that cannot be read now follow at the next change.
      if (issue.restauree) await recount_records().catch(() => undefined);
      setEtat(null);
      setMessage(issue.message);
    } catch {
      // Its code could not be loaded: the dialog stays open and says so.
      setEtat({ ...etat, enCours: false, erreur: etat.mode === 'export' ? BACKUP_MESSAGES.echecSauvegarde : BACKUP_MESSAGES.invalide });
    } finally {
      enCours.current = false;
    }
  }, [etat, db, compte, collaborateur, structure, setStructure, setMessage, recount_records]);

  const close = useCallback(() => setEtat(null), []);

  return {
    etat,
    open_backup_export,
    pick_backup_file,
    submit_backup_dialog,
    type_phrase: (phrase: string) => setEtat((e) => (e ? { ...e, phrase, erreur: '' } : e)),
    type_confirmation: (confirmation: string) => setEtat((e) => (e ? { ...e, confirmation, erreur: '' } : e)),
    close,
  };
}

export type BackupDialogControls = ReturnType<typeof useBackupDialog>;
