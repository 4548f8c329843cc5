// The one screen of the five record modules: its list, its create and edit form, and its record
// sheet, all driven by the module's catalogue definition.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { rights_for_role } from '../storage/accounts';
import { app_database, type FoyoraDatabase, type ModuleRecord } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import { status_field, type FieldValues, type ModuleDefinition } from '../catalogue/catalogue_model';
import { record_label } from './compact_list';
import { useFirstFieldFocus } from '../ui/first_field_focus';
import { icon_image } from '../ui/icons';
import { DesktopTable, PhoneTable } from './ModuleList';
import { reload_alignment, useAlignmentState } from './alignment_store';
import {
  CONFLICT_RESOLVED_EVENT,
  type ConflictResolvedDetail,
  type ModuleAlignmentHooks,
  type ModuleCsvHooks,
  type ModuleDocumentControls,
  type ModuleDocumentHooks,
  type ModulePreviewRequest,
  type ModuleSubView,
} from './module_view_hooks';
import {
  ALL_STATUSES,
  all_visible_selected,
  count_line,
  deletion_label,
  indicator_number,
  indicator_text,
  initial_list_state,
  load_module_rows,
  remember_module_view,
  toggle_select_all,
  toggle_selected,
  toggle_sort,
  visible_rows,
  type ModuleViewMemory,
} from './module_list';
import {
  MESSAGES,
  base_version_of,
  confirm_deletion,
  derived_values,
  draft_key,
  edit_record_values,
  new_record_values,
  read_draft,
  remove_draft,
  save_record_form,
  write_draft,
  type DraftStorage,
  type FormErrors,
  type MutationHook,
  type PendingDeletion,
  type RecordWriteContext,
} from './record_form';
import { RecordFormFields } from './RecordFormFields';
import { RecordSheet } from './RecordSheet';
import { forget_reopened_form, peek_reopened_form, publish_unsaved_form } from './unsaved_form';

export type { ModuleSubView } from './module_view_hooks';

export interface ModuleViewProps {
  config: ModuleDefinition;
  utilisateur: string;
  role?: string;
  devise: string;
  structure: StructureSettings;
  modeFormation: boolean;
  /** Collaborator device only: the last team snapshot's tables by name. */
  tablesExternes?: Record<string, readonly unknown[] | undefined> | null;
  /** Collaborator device: its changes never go into the local tables outside training. */
  collaborateur?: boolean;
  /** Collaborator device only: sends a change to the owner device. */
  onMutationExterne?: MutationHook;
  onDonneesModifiees?: () => void;
  onDirtyChange?: (dirty: boolean) => void;
  onVueChange?: (vue: ModuleSubView, titre: string) => void;
  onEntrainerFormulaire?: (moduleId: string) => void;
  documents?: ModuleDocumentHooks;
  csv?: ModuleCsvHooks;
  alignement?: ModuleAlignmentHooks;
  /** The controls that offer the documents, CSV and alignment hooks above; none without them. */
  controles?: ModuleDocumentControls;
  /** The database; the application's own when not given. */
  db?: FoyoraDatabase;
}

const PHONE_MAX_WIDTH = 639;
const is_phone_width = () => typeof window !== 'undefined' && window.innerWidth <= PHONE_MAX_WIDTH;

function draft_storage(): DraftStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function scroll_back_to(y: number) {
  requestAnimationFrame(() => window.scrollTo({ top: y, left: 0, behavior: 'instant' as ScrollBehavior }));
}

/** A change of module or of training mode starts the view afresh. */
export function ModuleView(props: ModuleViewProps) {
  return <ModuleViewBody key={`${props.config.id}|${props.modeFormation ? 'formation' : 'operationnel'}`} {...props} />;
}

function Modal({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="talvek-modal-backdrop">
      <div className="talvek-modal-sheet" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

function ModuleViewBody(props: ModuleViewProps) {
  const { config, devise, modeFormation, tablesExternes, onMutationExterne, controles: Controles } = props;
  const db = props.db ?? app_database();
  const droits = rights_for_role(props.role ?? 'proprietaire');
  const statut = status_field(config);

  // A form left with unsaved input by a lock of this account comes back as it was.
  const [repris] = useState(() => peek_reopened_form(config.id, modeFormation));
  const [vue, setVue] = useState<ModuleSubView>(repris ? 'formulaire' : 'liste');
  const [lignes, setLignes] = useState<ModuleRecord[]>([]);
  const [chargement, setChargement] = useState(true);
  const [liste, setListe] = useState<ModuleViewMemory>(() => initial_list_state(config));
  const [selection, setSelection] = useState<string[]>([]);
  const [info, setInfo] = useState('');
  const [telephone, setTelephone] = useState(is_phone_width);
  const [menuLigne, setMenuLigne] = useState<string | null>(null);
  const [attente, setAttente] = useState<PendingDeletion | null>(null);
  const [fiche, setFiche] = useState<FieldValues | null>(null);
  const [valeurs, setValeurs] = useState<FieldValues>(repris?.valeurs ?? {});
  const [enEdition, setEnEdition] = useState<string | null>(repris?.enEdition ?? null);
  const [baseVersion, setBaseVersion] = useState<number | null>(repris?.baseVersion ?? null);
  const [erreurs, setErreurs] = useState<FormErrors>({});
  const [dirty, setDirty] = useState(repris !== null);
  const [garde, setGarde] = useState(false);
  const [ecriture, setEcriture] = useState(false);
  const [apercu, setApercu] = useState<ModulePreviewRequest | null>(null);
  const [outils, setOutils] = useState(false);
  const modeAlignement = useAlignmentState(config.id).mode && props.alignement !== undefined;
  // A second click can arrive before the disabled button is rendered: the ref is checked at once.
  const enCours = useRef(false);
  const scrollMemo = useRef(repris?.scrollY ?? liste.scrollY);
  const valeursRef = useRef(valeurs);
  valeursRef.current = valeurs;
  const ficheRef = useRef(fiche);
  ficheRef.current = fiche;
  const formulaire = useRef<HTMLFormElement>(null);
  useFirstFieldFocus(formulaire, vue === 'formulaire' ? (enEdition ?? '') : null);

  const ctx: RecordWriteContext = { db, utilisateur: props.utilisateur, modeFormation, collaborateur: props.collaborateur, onMutationExterne };
  const collaborateur = tablesExternes !== undefined && tablesExternes !== null && !modeFormation;

  // A save awaits the owner while the snapshot tables change under it: the reload after it must
  // read the tables as they are then, not as they were when the save began.
  const tablesRef = useRef(tablesExternes);
  tablesRef.current = tablesExternes;
  const recharger = useCallback(async (): Promise<boolean> => {
    setChargement(true);
    try {
      const tables = tablesRef.current;
      const nouvelles = await load_module_rows(db, config, modeFormation, tables);
      setLignes(nouvelles);
      const ouverte = ficheRef.current;
      if (tables && !modeFormation && ouverte) {
        const meme = nouvelles.find((r) => r.id === ouverte.id);
        if (meme) setFiche(meme);
      }
      return true;
    } catch {
      return false;
    } finally {
      setChargement(false);
    }
  }, [db, config, modeFormation]);

  useEffect(() => {
    void recharger();
    // The snapshot's tables change on a collaborator device; the local table does not push changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new module or mode remounts the view instead
  }, [collaborateur ? tablesExternes : null]);

  useEffect(() => {
    remember_module_view(config.id, { ...liste, scrollY: scrollMemo.current });
  }, [config.id, liste]);

  useEffect(() => reload_alignment(config.id), [config.id]);

  const open_preview = (request: ModulePreviewRequest) => {
    setOutils(false);
    setMenuLigne(null);
    setApercu(request);
  };
  const documentProps = { module: config, documents: props.documents, onPreview: open_preview, onMessage: setInfo };

  useEffect(() => {
    const mesurer = () => setTelephone(is_phone_width());
    window.addEventListener('resize', mesurer);
    return () => window.removeEventListener('resize', mesurer);
  }, []);

  useEffect(() => {
    let titre = config.nom;
    if (vue === 'formulaire') titre = `${enEdition !== null ? 'Modifier' : 'Nouveau'} — ${config.objetCentral}`;
    else if (vue === 'fiche') titre = `Fiche — ${config.objetCentral}`;
    props.onVueChange?.(vue, titre);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- told on a change of sub-view, not on each new callback of the parent
  }, [vue, enEdition]);

  const formSale = vue === 'formulaire' && dirty;
  useEffect(() => {
    props.onDirtyChange?.(formSale);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- told when the flag changes, not on each new callback of the parent
  }, [formSale]);

  useEffect(() => forget_reopened_form(), []);
  useEffect(() => {
    publish_unsaved_form(formSale ? { moduleId: config.id, modeFormation, valeurs, enEdition, baseVersion, scrollY: scrollMemo.current } : null);
    return () => publish_unsaved_form(null);
  }, [formSale, config.id, modeFormation, valeurs, enEdition, baseVersion]);

  const visibles = useMemo(
    () => visible_rows(lignes, config, liste),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the scroll position kept in the list memory must not filter again
    [lignes, config, liste.recherche, liste.filtreStatut, liste.triColonne, liste.triSens],
  );
  const indicateurs = useMemo(
    () => config.indicateurs.map((k) => ({ kpi: k, valeur: indicator_number(k, visibles) })),
    [config, visibles],
  );
  const derivees = useMemo(() => derived_values(config, valeurs), [config, valeurs]);

  const remember_scroll = () => {
    scrollMemo.current = window.scrollY;
    remember_module_view(config.id, { ...liste, scrollY: scrollMemo.current });
  };

  const return_to_list = (force: boolean) => {
    if (!force && vue === 'formulaire' && dirty) {
      setGarde(true);
      return;
    }
    setDirty(false);
    setGarde(false);
    setVue('liste');
    setEnEdition(null);
    setBaseVersion(null);
    scroll_back_to(scrollMemo.current);
  };

  // The last message belongs to the list: a form or a sheet starts without it.
  const open_form = () => {
    setInfo('');
    setErreurs({});
    setDirty(false);
    setGarde(false);
    setMenuLigne(null);
    setVue('formulaire');
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  };

  const open_new_record = () => {
    if (!droits.peutEcrire) {
      setInfo(MESSAGES.creationRefusee);
      return;
    }
    remember_scroll();
    setValeurs(new_record_values(config, read_draft(draft_storage(), draft_key(config.id, modeFormation))));
    setEnEdition(null);
    setBaseVersion(null);
    open_form();
  };

  const open_record_edit = (record: FieldValues) => {
    if (!droits.peutEcrire) {
      setInfo(MESSAGES.modificationRefusee);
      return;
    }
    if (vue === 'liste') remember_scroll();
    setValeurs(edit_record_values(config, record));
    setEnEdition(String(record.id));
    setBaseVersion(base_version_of(record));
    open_form();
  };

  const open_record_sheet = (record: FieldValues) => {
    remember_scroll();
    setInfo('');
    setMenuLigne(null);
    setFiche(record);
    setVue('fiche');
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  };

  const set_form_value = (cle: string, valeur: unknown) => {
    const suivantes = { ...valeursRef.current, [cle]: valeur };
    valeursRef.current = suivantes;
    setValeurs(suivantes);
    setDirty(true);
    if (enEdition === null) write_draft(draft_storage(), draft_key(config.id, modeFormation), suivantes);
  };

  const begin_write = () => {
    if (enCours.current) return false;
    enCours.current = true;
    setEcriture(true);
    return true;
  };
  const end_write = () => {
    enCours.current = false;
    setEcriture(false);
  };

  const save = async () => {
    if (!begin_write()) return;
    try {
      const edition = enEdition;
      const r = await save_record_form(config, { valeurs: valeursRef.current, enEdition: edition, baseVersion }, ctx, droits.peutEcrire);
      setErreurs(r.etat === 'invalide' ? r.erreurs : {});
      if (r.etat === 'refus_role') {
        setInfo(r.message);
        return;
      }
      setGarde(false);
      if (r.etat === 'invalide') {
        setInfo('');
        return;
      }
      if (r.etat === 'refuse' || r.etat === 'echec') {
        setInfo(r.message);
        if (r.etat === 'refuse' && r.conflit) {
          setDirty(false);
          setEnEdition(null);
          setVue('liste');
        }
        return;
      }
      if (edition === null) remove_draft(draft_storage(), draft_key(config.id, modeFormation));
      setInfo(r.message);
      setDirty(false);
      setEnEdition(null);
      setBaseVersion(null);
      setFiche(r.record);
      if (!(await recharger())) return;
      props.onDonneesModifiees?.();
      setVue('liste');
      scroll_back_to(scrollMemo.current);
    } finally {
      end_write();
    }
  };

  const request_deletion = (ids: string[], libelle: string) => {
    if (!droits.peutSupprimer) {
      setInfo(MESSAGES.suppressionRefusee);
      return;
    }
    setAttente({ ids, libelle });
  };

  const run_deletion = async () => {
    if (!begin_write()) return;
    try {
      const r = await confirm_deletion(ctx, config.table, attente, droits.peutSupprimer);
      if (r.etat === 'rien') return;
      setAttente(null);
      if (r.etat !== 'supprime') {
        setInfo(r.message);
        return;
      }
      setSelection((s) => s.filter((id) => !r.ids.includes(id)));
      const ouverte = ficheRef.current;
      if (ouverte && r.ids.includes(String(ouverte.id))) {
        setFiche(null);
        setVue('liste');
      }
      if (!(await recharger())) return;
      props.onDonneesModifiees?.();
      setInfo(r.message);
    } finally {
      end_write();
    }
  };

  // The back chain asks the view to close its innermost layer first.
  const retour = useRef<(e: Event) => void>(() => undefined);
  retour.current = (e: Event) => {
    if (menuLigne !== null) setMenuLigne(null);
    else if (garde) setGarde(false);
    else if (outils) setOutils(false);
    else if (attente !== null) setAttente(null);
    else if (apercu !== null) setApercu(null);
    else if (vue !== 'liste') return_to_list(false);
    else return;
    e.preventDefault();
  };
  useEffect(() => {
    const ecoute = (e: Event) => retour.current(e);
    window.addEventListener('talvek-back-module', ecoute);
    return () => window.removeEventListener('talvek-back-module', ecoute);
  }, []);

  // A conflict met by a save here is settled in the root's dialog: the line says what was done.
  useEffect(() => {
    const ecoute = (e: Event) => {
      const detail = (e as CustomEvent<ConflictResolvedDetail>).detail;
      if (detail && detail.table === config.table && detail.message) setInfo(detail.message);
    };
    window.addEventListener(CONFLICT_RESOLVED_EVENT, ecoute);
    return () => window.removeEventListener(CONFLICT_RESOLVED_EVENT, ecoute);
  }, [config.table]);

  const set_liste = (partiel: Partial<ModuleViewMemory>) => setListe((l) => ({ ...l, ...partiel }));
  const toutCoche = all_visible_selected(selection, visibles);
  const ligneMenu = menuLigne !== null ? lignes.find((l) => l.id === menuLigne) : undefined;

  const infoCarte = info && (
    <div className="talvek-card talvek-alert-info" role="status" style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 8 }}>
      <span>{info}</span>
      <button type="button" className="talvek-btn talvek-btn-compact" aria-label="Fermer le message" onClick={() => setInfo('')}>
        Fermer
      </button>
    </div>
  );

  const barreContexte = (titre: string, fin: string) => (
    <div className="talvek-mod-ctx-bar talvek-no-print">
      <button type="button" className="talvek-btn talvek-btn-compact talvek-ctx-back" onClick={() => return_to_list(false)}>
        {icon_image('chevron-gauche', 18)} Retour
      </button>
      <span className="talvek-ctx-title" title={config.objetCentral}>
        {titre}
      </span>
      <button type="button" className="talvek-btn talvek-btn-compact talvek-ctx-end" onClick={() => return_to_list(false)}>
        {fin}
      </button>
    </div>
  );

  let contenu: ReactNode;
  if (vue === 'formulaire') {
    const edition = enEdition !== null;
    contenu = (
      <>
        {barreContexte(`${edition ? 'Modifier' : 'Nouveau'} · ${config.objetCentral}`, 'Annuler')}
        {infoCarte}
        <div className="talvek-card">
          <form
            ref={formulaire}
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', justifyContent: 'space-between', gap: 8, marginBottom: 12 }}>
              <h2 style={{ margin: 0, fontSize: 19 }}>{`${edition ? 'Modifier' : 'Enregistrer'} — ${config.objetCentral}`}</h2>
              {!edition && !modeFormation && props.onEntrainerFormulaire && (
                <button
                  type="button"
                  className="talvek-btn talvek-btn-compact"
                  onClick={() => props.onEntrainerFormulaire?.(config.id)}
                >
                  {icon_image('formation', 18)} S'entraîner sur ce formulaire
                </button>
              )}
            </div>
            <RecordFormFields module={config} valeurs={derivees} erreurs={erreurs} devise={devise} onChange={set_form_value} />
            <div className="talvek-form-actions" style={{ gap: 8, marginTop: 16 }}>
              <button type="button" className="talvek-btn" onClick={() => return_to_list(false)}>
                Annuler
              </button>
              <button type="submit" className="talvek-btn primaire" disabled={ecriture}>
                {edition ? 'Mettre à jour' : 'Enregistrer'}
              </button>
            </div>
          </form>
        </div>
      </>
    );
  } else if (vue === 'fiche') {
    contenu = (
      <>
        {barreContexte(`Fiche · ${config.objetCentral}`, 'Fermer')}
        {infoCarte}
        {fiche && (
          <RecordSheet
            module={config}
            record={fiche}
            devise={devise}
            peutEcrire={droits.peutEcrire}
            peutSupprimer={droits.peutSupprimer}
            onDelete={() => request_deletion([String(fiche.id)], `cette fiche (${config.objetCentral})`)}
            onEdit={() => open_record_edit(fiche)}
            actions={Controles && <Controles.SheetDocumentActions {...documentProps} record={fiche} structure={props.structure} />}
          />
        )}
      </>
    );
  } else {
    const tableProps = {
      module: config,
      lignes: visibles,
      devise,
      selection,
      toutCoche,
      triColonne: liste.triColonne,
      triSens: liste.triSens,
      peutEcrire: droits.peutEcrire,
      onToggleAll: () => setSelection((s) => toggle_select_all(s, visibles)),
      onToggle: (id: string) => setSelection((s) => toggle_selected(s, id)),
      onSort: (cle: string) => set_liste(toggle_sort(liste, cle)),
      onOpen: open_record_sheet,
      onEdit: open_record_edit,
    };
    let corps: ReactNode;
    if (chargement && lignes.length === 0) corps = <div className="talvek-card">Chargement des données locales...</div>;
    else if (visibles.length === 0 && lignes.length === 0) {
      corps = (
        <div className="talvek-card">
          <p>{`Aucun élément enregistré dans ${config.nom}.`}</p>
          {droits.peutEcrire && (
            <button type="button" className="talvek-btn primaire" onClick={open_new_record}>
              {icon_image('ajouter', 18)} Créer le premier élément
            </button>
          )}
        </div>
      );
    } else if (visibles.length === 0) {
      corps = (
        <div className="talvek-card">
          <p>Aucun résultat ne correspond à votre recherche ou à vos filtres.</p>
          <button type="button" className="talvek-btn" onClick={() => set_liste({ recherche: '', filtreStatut: ALL_STATUSES })}>
            Effacer les filtres
          </button>
        </div>
      );
    } else if (telephone && !modeAlignement) {
      corps = <PhoneTable {...tableProps} menuLigne={menuLigne} onRowMenu={setMenuLigne} />;
    } else corps = <DesktopTable {...tableProps} />;

    contenu = (
      <>
        <div className="talvek-mod-vur">
          <div>
            <h2 className="talvek-screen-title" style={{ marginBottom: 2 }}>
              {config.nom}
            </h2>
            <div style={{ color: 'var(--talvek-text-muted)', fontSize: 13.5 }}>{count_line(visibles, droits.peutEcrire)}</div>
          </div>
          {Controles && (
            <Controles.ListTools
              {...documentProps}
              csv={props.csv}
              alignement={props.alignement}
              visibles={visibles}
              peutEcrire={droits.peutEcrire}
              telephone={telephone}
              ouvert={outils}
              onOuvert={setOutils}
              onImported={() => {
                void recharger();
                props.onDonneesModifiees?.();
              }}
            />
          )}
        </div>
        {indicateurs.length > 0 && (
          <div className="talvek-kpi-grid">
            {indicateurs.map(({ kpi, valeur }) => (
              <div key={kpi.libelle} className="talvek-card">
                <div className="talvek-kpi-label">{kpi.libelle}</div>
                <div className="talvek-kpi-value">{indicator_text(kpi, valeur, devise)}</div>
              </div>
            ))}
          </div>
        )}
        {infoCarte}
        <div className="talvek-list-bar">
          <input
            type="search"
            className="talvek-input"
            style={{ flex: '1 1 220px', width: 'auto', minWidth: 0 }}
            aria-label={`Rechercher dans ${config.nom}`}
            placeholder="Rechercher…"
            value={liste.recherche}
            onChange={(e) => set_liste({ recherche: e.target.value })}
          />
          {statut && (statut.options?.length ?? 0) > 0 && (
            <select
              className="talvek-select"
              style={{ flex: '0 1 260px', width: 'auto', minWidth: 0 }}
              aria-label="Filtrer par statut"
              value={liste.filtreStatut}
              onChange={(e) => set_liste({ filtreStatut: e.target.value })}
            >
              <option value={ALL_STATUSES}>Tous</option>
              {statut.options!.map((o) => (
                <option key={o} value={o}>
                  {o}
                </option>
              ))}
            </select>
          )}
          {droits.peutEcrire && (
            <button
              type="button"
              className="talvek-btn-add"
              aria-label={`Ajouter ${config.objetCentral}`}
              onClick={open_new_record}
            >
              +
            </button>
          )}
        </div>
        {selection.length > 0 && (droits.peutSupprimer || props.documents) && (
          <div className="talvek-card" style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
            {droits.peutSupprimer && (
              <button
                type="button"
                className="talvek-btn destructif"
                onClick={() => request_deletion([...selection], deletion_label(selection.length))}
              >
                {icon_image('corbeille', 18)} {`Supprimer (${selection.length})`}
              </button>
            )}
            {Controles && <Controles.SelectionDocumentActions {...documentProps} n={selection.length} cibles={visibles.filter((r) => selection.includes(r.id))} />}
          </div>
        )}
        {modeAlignement && visibles.length > 0 && props.alignement?.render_alignment_toolbar(config.id)}
        {corps}
      </>
    );
  }

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      {contenu}
      {ligneMenu && (
        <div className="talvek-modal-backdrop" onClick={() => setMenuLigne(null)}>
          <div
            className="talvek-action-sheet"
            role="dialog"
            aria-modal="true"
            aria-label={`Actions — ${record_label(config, ligneMenu)}`}
            onClick={(e) => e.stopPropagation()}
          >
            <div className="talvek-drawer-bar">
              <button type="button" className="talvek-drawer-bar-btn" onClick={() => setMenuLigne(null)}>
                {icon_image('chevron-gauche', 18)} Retour
              </button>
              <span className="talvek-drawer-bar-title">{record_label(config, ligneMenu)}</span>
              <button type="button" className="talvek-drawer-bar-btn" onClick={() => setMenuLigne(null)}>
                {icon_image('fermer', 18)} Fermer
              </button>
            </div>
            <div className="talvek-action-sheet-list">
              <button type="button" className="talvek-menu-item" onClick={() => open_record_sheet(ligneMenu)}>
                {icon_image('apercu', 18)} Ouvrir la fiche détaillée
              </button>
              {droits.peutEcrire && (
                <button
                  type="button"
                  className="talvek-menu-item"
                  onClick={() => {
                    setMenuLigne(null);
                    open_record_edit(ligneMenu);
                  }}
                >
                  {icon_image('crayon', 18)} Modifier l'enregistrement
                </button>
              )}
              {Controles && <Controles.RowMenuDocumentItems {...documentProps} record={ligneMenu} onCloseMenu={() => setMenuLigne(null)} />}
              {droits.peutSupprimer && (
                <button
                  type="button"
                  className="talvek-menu-item destructif"
                  onClick={() => {
                    setMenuLigne(null);
                    request_deletion([ligneMenu.id], record_label(config, ligneMenu));
                  }}
                >
                  {icon_image('corbeille', 18)} Supprimer
                </button>
              )}
            </div>
          </div>
        </div>
      )}
      {apercu && (props.documents?.render_preview(apercu, () => setApercu(null), setInfo) as ReactNode)}
      {garde && (
        <Modal label="Modifications non enregistrées">
          <h2>Modifications non enregistrées</h2>
          <p>
            Vous avez commencé à renseigner ce formulaire. Souhaitez-vous enregistrer avant de quitter ou abandonner vos
            modifications ?
          </p>
          <div className="talvek-form-actions" style={{ flexWrap: 'wrap', gap: 8 }}>
            <button type="button" className="talvek-btn" onClick={() => setGarde(false)}>
              Continuer la saisie
            </button>
            <button type="button" className="talvek-btn destructif" onClick={() => return_to_list(true)}>
              Abandonner
            </button>
            <button type="button" className="talvek-btn primaire" disabled={ecriture} onClick={() => void save()}>
              Enregistrer
            </button>
          </div>
        </Modal>
      )}
      {attente && (
        <Modal label="Confirmer la suppression">
          <h2>Confirmer la suppression</h2>
          <p>
            Voulez-vous supprimer définitivement <strong>{attente.libelle}</strong> ? Cette opération est enregistrée dans le
            journal d'audit SHA-256.
          </p>
          <div className="talvek-form-actions" style={{ flexWrap: 'wrap', gap: 8 }}>
            <button type="button" className="talvek-btn" onClick={() => setAttente(null)}>
              Annuler
            </button>
            <button type="button" className="talvek-btn destructif" disabled={ecriture} onClick={() => void run_deletion()}>
              {icon_image('corbeille', 18)} Confirmer la suppression
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
