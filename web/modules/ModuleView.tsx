// The one screen of the five record modules: its list, its create and edit form, and its record
// sheet, all driven by the module's catalogue definition. Each sub-view's state and handlers live
// in a hook beside it; the view composes them.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { rights_for_role } from '../storage/accounts';
import { app_database, type FoyoraDatabase } from '../storage/db';
import type { StructureSettings } from '../storage/settings';
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import type {
  ModuleAlignmentHooks,
  ModuleCsvHooks,
  ModuleDocumentControls,
  ModuleDocumentHooks,
  ModuleSubView,
} from './module_view_hooks';
import type { MutationHook, RecordWriteContext, SaveConflictAsk } from './record_form';
import { deletion_change_views, type AccountNamer } from './deletion_changes';
import { ListRowMenu, ModuleListView, type ModuleListViewProps } from './ModuleListView';
import { ContextBar, DeletionConfirmation, MessageLine, UnsavedChangesGuard } from './ModuleViewParts';
import { RecordForm } from './RecordForm';
import { RecordSheet } from './RecordSheet';
import { deleted_sheet_message, guarded_documents } from './module_view';
import { sheet_title } from './record_sheet';
import { peek_reopened_form } from './unsaved_form';
import { useModuleList } from './use_module_list';
import { useRecordDeletion } from './use_record_deletion';
import { useRecordForm } from './use_record_form';
import { useRecordSheet } from './use_record_sheet';
import { useBackRequests, useConflictMessages, useKeptAsideMessages, useSubViewFocus, useSubViewReport } from './use_view_events';
import { useWriteLock } from './use_write_lock';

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
  /** Owner device: grows each time the team's changes were written into the local tables. */
  revisionDonnees?: number;
  /** Collaborator device: its changes never go into the local tables outside training. */
  collaborateur?: boolean;
  /** Collaborator device only: sends a change to the owner device. */
  onMutationExterne?: MutationHook;
  /** Owner device: asks what to do when a save meets a record changed or deleted since the form opened. */
  onConflitEnregistrement?: SaveConflictAsk;
  /** Collaborator device: shows the conflict dialog again, from a message about a choice put off. */
  onRevoirConflits?: () => void;
  /** Names an account by its identifier (the member who changed a record), as other messages do. */
  nommerCompte?: AccountNamer;
  /** Who deleted a record, as the messages name people (its deletion marker's account); null when unknown. */
  auteurSuppression?: (table: string, id: string) => Promise<string | null>;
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

/** A change of module or of training mode starts the view afresh. */
export function ModuleView(props: ModuleViewProps) {
  return <ModuleViewBody key={`${props.config.id}|${props.modeFormation ? 'formation' : 'operationnel'}`} {...props} />;
}

function ModuleViewBody(props: ModuleViewProps) {
  const { config, devise, modeFormation, controles: Controles } = props;
  const db = props.db ?? app_database();
  const droits = rights_for_role(props.role ?? 'proprietaire');

  // A form left with unsaved input by a lock of this account comes back as it was.
  const [repris] = useState(() => peek_reopened_form(config.id, modeFormation));
  const [vue, setVue] = useState<ModuleSubView>(repris ? 'formulaire' : 'liste');
  const [info, setInfoTexte] = useState('');
  // The message is about an open conflict: it offers the way back to the choice.
  const [infoConflit, setInfoConflit] = useState(false);
  const setInfo = useCallback((message: string, conflit = false) => {
    setInfoTexte(message);
    setInfoConflit(conflit);
  }, []);
  const lock = useWriteLock();
  const ctx: RecordWriteContext = { db, utilisateur: props.utilisateur, modeFormation, collaborateur: props.collaborateur, onMutationExterne: props.onMutationExterne };

  // A sheet whose record was deleted elsewhere gives way to the list, which says so and by whom.
  const sheet = useRecordSheet({
    vue,
    setVue,
    setInfo,
    onSupprimee: (record) => {
      const titre = sheet_title(config, record);
      const auteur = props.auteurSuppression?.(config.table, String(record.id)) ?? Promise.resolve(null);
      void auteur.then(
        (qui) => setInfo(deleted_sheet_message(titre, qui)),
        () => setInfo(deleted_sheet_message(titre, null)),
      );
    },
  });
  const list = useModuleList({
    config,
    db,
    modeFormation,
    tablesExternes: props.tablesExternes,
    revisionDonnees: props.revisionDonnees,
    scrollRepris: repris?.scrollY,
    alignement: props.alignement !== undefined,
    sheet,
  });
  const form = useRecordForm({
    config,
    droits,
    ctx,
    vue,
    setVue,
    setInfo,
    repris,
    list,
    sheet,
    lock,
    onDonneesModifiees: props.onDonneesModifiees,
    onDirtyChange: props.onDirtyChange,
    demanderConflit: props.onConflitEnregistrement,
  });
  const deletion = useRecordDeletion({ ctx, table: config.table, droits, setInfo, list, sheet, lock, onDonneesModifiees: props.onDonneesModifiees });
  useSubViewReport(config, vue, form.enEdition, props.onVueChange);
  useBackRequests({ vue, list, form, deletion, sheet });
  useConflictMessages(config.table, setInfo);
  // Once a change of hers is kept aside, the line says so in place of "it will be sent", and an
  // open form repeats it beside its actions, where she is.
  const [avisMiseDeCote, setAvisMiseDeCote] = useState('');
  const kept_aside = useCallback(
    (m: string) => {
      setInfo(m);
      setAvisMiseDeCote(m);
    },
    [setInfo],
  );
  useKeptAsideMessages(config.table, kept_aside);
  const racine = useRef<HTMLDivElement>(null);
  useSubViewFocus(racine, {
    vue,
    fiche: sheet.fiche ? String(sheet.fiche.id) : null,
    enEdition: form.enEdition,
    message: info,
    suppression: deletion.attente !== null,
    garde: form.garde,
    apercu: sheet.apercu !== null,
  });

  const { nommerCompte } = props;
  const changes = deletion.attente?.changements;
  const changementsVus = useMemo(() => changes && deletion_change_views(config, changes, devise, nommerCompte), [config, changes, devise, nommerCompte]);

  // Every document action first asks whether its records are still stored.
  const documents = props.documents && guarded_documents(props.documents, list.still_stored);
  const documentProps = { module: config, documents, onPreview: list.open_preview, onMessage: setInfo };
  const revoir = infoConflit ? props.onRevoirConflits : undefined;
  const message = <MessageLine message={info} onClose={() => setInfo('')} onConflit={revoir} />;
  const retour = () => form.return_to_list(false);
  const listProps: ModuleListViewProps = {
    config,
    devise,
    droits,
    list,
    message,
    documentProps,
    controles: Controles,
    documents,
    csv: props.csv,
    alignement: props.alignement,
    onNew: form.open_new_record,
    onEdit: form.open_record_edit,
    onDelete: deletion.request_deletion,
    onImported: () => {
      void list.recharger();
      props.onDonneesModifiees?.();
    },
  };

  const avisFormulaire = info !== '' && info === avisMiseDeCote;
  let contenu: ReactNode;
  if (vue === 'formulaire') {
    const edition = form.enEdition !== null;
    contenu = (
      <>
        <ContextBar titre={`${edition ? 'Modifier' : 'Nouveau'} · ${config.objetCentral}`} fin="Annuler" objet={config.objetCentral} onBack={retour} />
        {/* Said beside the actions instead: where she is, and nothing above her moves. */}
        {!avisFormulaire && message}
        <RecordForm
          module={config}
          devise={devise}
          modeFormation={modeFormation}
          edition={edition}
          valeurs={form.derivees}
          erreurs={form.erreurs}
          ecriture={lock.ecriture}
          formulaire={form.formulaire}
          onChange={form.set_form_value}
          onSave={() => void form.save()}
          onCancel={retour}
          onEntrainerFormulaire={props.onEntrainerFormulaire}
          avis={avisFormulaire ? info : undefined}
        />
      </>
    );
  } else if (vue === 'fiche') {
    const fiche = sheet.fiche;
    contenu = (
      <>
        <ContextBar titre={`Fiche · ${config.objetCentral}`} fin="Fermer" objet={config.objetCentral} onBack={retour} />
        {message}
        {fiche && (
          <RecordSheet
            module={config}
            record={fiche}
            devise={devise}
            peutEcrire={droits.peutEcrire}
            peutSupprimer={droits.peutSupprimer}
            onDelete={() => deletion.request_deletion([String(fiche.id)], `cette fiche (${config.objetCentral})`)}
            onEdit={() => form.open_record_edit(fiche)}
            actions={Controles && <Controles.SheetDocumentActions {...documentProps} record={fiche} structure={props.structure} />}
          />
        )}
      </>
    );
  } else contenu = <ModuleListView {...listProps} />;

  return (
    <div ref={racine} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      {contenu}
      <ListRowMenu {...listProps} />
      {sheet.apercu && (documents?.render_preview(sheet.apercu, () => sheet.setApercu(null), setInfo) as ReactNode)}
      {form.garde && (
        <UnsavedChangesGuard
          ecriture={lock.ecriture}
          onContinue={() => form.setGarde(false)}
          onAbandon={() => form.return_to_list(true)}
          onSave={() => void form.save()}
        />
      )}
      {deletion.attente && (
        <DeletionConfirmation
          libelle={deletion.attente.libelle}
          changements={changementsVus}
          ecriture={lock.ecriture}
          onCancel={() => deletion.setAttente(null)}
          onConfirm={() => void deletion.run_deletion()}
        />
      )}
    </div>
  );
}
