// The record sheet's state: the record it shows, kept in step with the list's rows each time they
// are read again (the collaborator's snapshot, the team's changes on the owner) and dropped when
// deleted, and the A4 preview that the view hosts whichever sub-view asked for it.
import { useCallback, useRef, useState } from 'react';
import type { FieldValues } from '../catalogue/catalogue_model';
import type { ModulePreviewRequest, ModuleSubView } from './module_view_hooks';

export interface RecordSheetOptions {
  setVue: (vue: ModuleSubView) => void;
  setInfo: (message: string) => void;
}

export function useRecordSheet({ setVue, setInfo }: RecordSheetOptions) {
  const [fiche, setFiche] = useState<FieldValues | null>(null);
  /** The rows no longer hold the open record: deleted since, here or on another device. */
  const [supprimee, setSupprimee] = useState(false);
  const [apercu, setApercu] = useState<ModulePreviewRequest | null>(null);
  const ficheRef = useRef(fiche);
  ficheRef.current = fiche;

  // The last message belongs to the list: a sheet starts without it.
  const show = (record: FieldValues) => {
    setInfo('');
    setFiche(record);
    setSupprimee(false);
    setVue('fiche');
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  };

  /** A reload of the list shows the open record as the rows now have it. */
  const refresh_from_rows = useCallback((lignes: readonly FieldValues[]) => {
    const ouverte = ficheRef.current;
    if (!ouverte) return;
    const meme = lignes.find((r) => r.id === ouverte.id);
    if (meme) setFiche(meme);
    setSupprimee(meme === undefined);
  }, []);

  /** The record the form just stored, as the sheet shows it next. */
  const keep = useCallback((record: FieldValues) => {
    setFiche(record);
    setSupprimee(false);
  }, []);

  /** A deletion that took the open record closes the sheet. */
  const drop_deleted = (ids: readonly string[]) => {
    const ouverte = ficheRef.current;
    if (ouverte && ids.includes(String(ouverte.id))) {
      setFiche(null);
      setVue('liste');
    }
  };

  return { fiche, supprimee, keep, show, refresh_from_rows, drop_deleted, apercu, setApercu };
}

export type RecordSheetState = ReturnType<typeof useRecordSheet>;
