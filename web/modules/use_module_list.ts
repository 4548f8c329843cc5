// The list sub-view's state and handlers: its rows and their loading, the remembered search,
// filter, sort and scroll position, the visible rows and their indicators, the selection, the
// phone layout, the tools drawer and the phone row menu. The sheet opens from the list, which keeps
// its place first.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { FoyoraDatabase, ModuleRecord } from '../storage/db';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { reload_alignment, useAlignmentState } from './alignment_store';
import {
  all_visible_selected,
  indicator_number,
  initial_list_state,
  load_module_rows,
  remember_module_view,
  toggle_select_all,
  toggle_selected,
  toggle_sort,
  visible_rows,
  type ModuleViewMemory,
} from './module_list';
import type { ModulePreviewRequest, StoredCheck } from './module_view_hooks';
import type { RecordSheetState } from './use_record_sheet';

const PHONE_MAX_WIDTH = 639;
const is_phone_width = () => typeof window !== 'undefined' && window.innerWidth <= PHONE_MAX_WIDTH;

function scroll_back_to(y: number) {
  requestAnimationFrame(() => window.scrollTo({ top: y, left: 0, behavior: 'instant' as ScrollBehavior }));
}

export interface ModuleListOptions {
  config: ModuleDefinition;
  db: FoyoraDatabase;
  modeFormation: boolean;
  /** Collaborator device only: the last team snapshot's tables by name. */
  tablesExternes?: Record<string, readonly unknown[] | undefined> | null;
  /** Owner device: grows each time the team's changes were written into the local tables. */
  revisionDonnees?: number;
  /** The list's scroll position under a form reopened after a lock. */
  scrollRepris?: number;
  /** Whether the alignment editor is offered at all. */
  alignement: boolean;
  sheet: Pick<RecordSheetState, 'show' | 'refresh_from_rows' | 'setApercu'>;
}

export function useModuleList({ config, db, modeFormation, tablesExternes, revisionDonnees, scrollRepris, alignement, sheet }: ModuleListOptions) {
  const [lignes, setLignes] = useState<ModuleRecord[]>([]);
  const [chargement, setChargement] = useState(true);
  const [liste, setListe] = useState<ModuleViewMemory>(() => initial_list_state(config));
  const [selection, setSelection] = useState<string[]>([]);
  const [telephone, setTelephone] = useState(is_phone_width);
  const [menuLigne, setMenuLigne] = useState<string | null>(null);
  const [outils, setOutils] = useState(false);
  const modeAlignement = useAlignmentState(config.id).mode && alignement;
  const scrollMemo = useRef(scrollRepris ?? liste.scrollY);
  const collaborateur = tablesExternes !== undefined && tablesExternes !== null && !modeFormation;

  // A save awaits the owner while the snapshot tables change under it: the reload after it must
  // read the tables as they are then, not as they were when the save began.
  const tablesRef = useRef(tablesExternes);
  tablesRef.current = tablesExternes;
  const { refresh_from_rows } = sheet;
  // Reads may overlap (a save's and the team's): only the last one begun shows its rows, so an
  // older read never puts back rows a newer one has already replaced.
  const derniereLecture = useRef(0);
  const recharger = useCallback(async (): Promise<boolean> => {
    const lecture = ++derniereLecture.current;
    setChargement(true);
    try {
      const tables = tablesRef.current;
      const nouvelles = await load_module_rows(db, config, modeFormation, tables);
      if (lecture !== derniereLecture.current) return true;
      setLignes(nouvelles);
      refresh_from_rows(nouvelles);
      return true;
    } catch {
      return false;
    } finally {
      setChargement(false);
    }
  }, [db, config, modeFormation, refresh_from_rows]);

  /** Whether the records are still among the module's rows as stored now (the snapshot's, on a phone). */
  const still_stored: StoredCheck = useCallback(
    async (records) => {
      const ids = new Set((await load_module_rows(db, config, modeFormation, tablesRef.current)).map((r) => String(r.id)));
      return records.every((r) => ids.has(String(r.id)));
    },
    [db, config, modeFormation],
  );

  // The rows are read again when the team changed them: on a collaborator device its snapshot's
  // tables, on the owner's the members' changes its synchronisation wrote (the local table tells
  // nobody). A form open meanwhile keeps its own values: only the list and the sheet follow.
  useEffect(() => {
    void recharger();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new module or mode remounts the view instead
  }, [collaborateur ? tablesExternes : revisionDonnees]);

  useEffect(() => {
    remember_module_view(config.id, { ...liste, scrollY: scrollMemo.current });
  }, [config.id, liste]);

  useEffect(() => reload_alignment(config.id), [config.id]);

  useEffect(() => {
    const mesurer = () => setTelephone(is_phone_width());
    window.addEventListener('resize', mesurer);
    return () => window.removeEventListener('resize', mesurer);
  }, []);

  const visibles = useMemo(
    () => visible_rows(lignes, config, liste),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the scroll position kept in the list memory must not filter again
    [lignes, config, liste.recherche, liste.filtreStatut, liste.triColonne, liste.triSens],
  );
  const indicateurs = useMemo(
    () => config.indicateurs.map((k) => ({ kpi: k, valeur: indicator_number(k, visibles) })),
    [config, visibles],
  );

  const remember_scroll = () => {
    scrollMemo.current = window.scrollY;
    remember_module_view(config.id, { ...liste, scrollY: scrollMemo.current });
  };

  const scroll_back = () => scroll_back_to(scrollMemo.current);

  const open_record_sheet = (record: FieldValues) => {
    remember_scroll();
    setMenuLigne(null);
    sheet.show(record);
  };

  const open_preview = (request: ModulePreviewRequest) => {
    setOutils(false);
    setMenuLigne(null);
    sheet.setApercu(request);
  };

  const set_liste = (partiel: Partial<ModuleViewMemory>) => setListe((l) => ({ ...l, ...partiel }));

  return {
    lignes,
    chargement,
    liste,
    set_liste,
    visibles,
    indicateurs,
    selection,
    toutCoche: all_visible_selected(selection, visibles),
    toggle_all: () => setSelection((s) => toggle_select_all(s, visibles)),
    toggle: (id: string) => setSelection((s) => toggle_selected(s, id)),
    sort: (cle: string) => set_liste(toggle_sort(liste, cle)),
    /** Deleted ids leave the selection. */
    forget_deleted: (ids: readonly string[]) => setSelection((s) => s.filter((id) => !ids.includes(id))),
    telephone,
    modeAlignement,
    outils,
    setOutils,
    menuLigne,
    setMenuLigne,
    ligneMenu: menuLigne !== null ? lignes.find((l) => l.id === menuLigne) : undefined,
    scrollMemo,
    recharger,
    still_stored,
    remember_scroll,
    scroll_back,
    open_record_sheet,
    open_preview,
  };
}

export type ModuleListState = ReturnType<typeof useModuleList>;
