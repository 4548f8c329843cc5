// The record sheet's state: the record it shows, kept in step with the list's rows each time they
// are read again (the collaborator's snapshot, the team's changes on the owner) and dropped when
// deleted, here or on another device, and the A4 preview that the view hosts whichever sub-view
// asked for it.
import { useCallback, useRef, useState } from 'react';
import type { FieldValues } from '../catalogue/catalogue_model';
import type { ModulePreviewRequest, ModuleSubView } from './module_view_hooks';

export interface RecordSheetOptions {
  vue: ModuleSubView;
  setVue: (vue: ModuleSubView) => void;
  setInfo: (message: string) => void;
  /** The open sheet's record went from the rows: the view says so (and by whom) on the list's line. */
  onSupprimee: (record: FieldValues) => void;
}

export function useRecordSheet({ vue, setVue, setInfo, onSupprimee }: RecordSheetOptions) {
  const [fiche, setFiche] = useState<FieldValues | null>(null);
  const [apercu, setApercu] = useState<ModulePreviewRequest | null>(null);
  const ficheRef = useRef(fiche);
  ficheRef.current = fiche;
  const vueRef = useRef(vue);
  vueRef.current = vue;
  const annonce = useRef(onSupprimee);
  annonce.current = onSupprimee;

  // The last message belongs to the list: a sheet starts without it.
  const show = (record: FieldValues) => {
    setInfo('');
    setFiche(record);
    setVue('fiche');
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  };

  /**
   * A reload of the list shows the open record as the rows now have it. A sheet whose record the
   * rows no longer hold is dropped with any preview of it: no document is made of a record that is
   * not stored. A form open on it stays: its save meets the deletion and asks.
   */
  const refresh_from_rows = useCallback(
    (lignes: readonly FieldValues[]) => {
      const ouverte = ficheRef.current;
      if (!ouverte) return;
      const meme = lignes.find((r) => r.id === ouverte.id);
      if (meme) {
        setFiche(meme);
        return;
      }
      if (vueRef.current !== 'fiche') return;
      ficheRef.current = null;
      setFiche(null);
      setApercu((a) => (a && a.cibles.some((c) => c.id === ouverte.id) ? null : a));
      setVue('liste');
      annonce.current(ouverte);
    },
    [setVue],
  );

  /** The record the form just stored, as the sheet shows it next. */
  const keep = useCallback((record: FieldValues) => setFiche(record), []);

  /** A deletion made here that took the open record closes the sheet; the list's reload says nothing more of it. */
  const drop_deleted = (ids: readonly string[]) => {
    const ouverte = ficheRef.current;
    if (ouverte && ids.includes(String(ouverte.id))) {
      ficheRef.current = null;
      setFiche(null);
      setVue('liste');
    }
  };

  return { fiche, keep, show, refresh_from_rows, drop_deleted, apercu, setApercu };
}

export type RecordSheetState = ReturnType<typeof useRecordSheet>;
