// The form sub-view's state and handlers: opening it on a new record (from its draft) or on an
// existing one, typing, saving, the unsaved-changes guard on the way back to the list, and the form
// with unsaved input kept across a lock of the session.
import { useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { RoleRights } from '../storage/accounts';
import { browser_storage } from '../storage/local_prefs';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { useFirstFieldFocus } from '../ui/first_field_focus';
import type { ModuleSubView } from './module_view_hooks';
import {
  MESSAGES,
  base_version_of,
  derived_values,
  draft_key,
  draft_writer,
  edit_record_values,
  new_record_values,
  read_draft,
  remove_draft,
  base_after_conflict,
  moved_since_question,
  save_failure_message,
  save_record_form,
  type FormErrors,
  type RecordWriteContext,
  type SaveConflict,
  type SaveConflictAsk,
} from './record_form';
import type { ExpectedBase } from '../storage/records';
import { forget_reopened_form, publish_unsaved_form, type UnsavedForm } from './unsaved_form';
import type { ModuleListState } from './use_module_list';
import type { RecordSheetState } from './use_record_sheet';
import type { WriteLock } from './use_write_lock';


export interface RecordFormOptions {
  config: ModuleDefinition;
  droits: RoleRights;
  ctx: RecordWriteContext;
  vue: ModuleSubView;
  setVue: (vue: ModuleSubView) => void;
  /** `conflit`: the message is about an open conflict of the record, whose dialog it leads back to. */
  setInfo: (message: string, conflit?: boolean) => void;
  /** The form left with unsaved input by a lock of this account, to show again as it was. */
  repris: UnsavedForm | null;
  list: Pick<ModuleListState, 'remember_scroll' | 'scroll_back' | 'scrollMemo' | 'setMenuLigne' | 'recharger'>;
  sheet: Pick<RecordSheetState, 'keep'>;
  lock: WriteLock;
  onDonneesModifiees?: () => void;
  onDirtyChange?: (dirty: boolean) => void;
  /** The owner's device: asks what to do when a save meets a record changed or deleted since. */
  demanderConflit?: SaveConflictAsk;
}

export function useRecordForm(o: RecordFormOptions) {
  const { config, droits, ctx, vue, setVue, setInfo, repris, list, lock } = o;
  const { modeFormation } = ctx;
  const [valeurs, setValeurs] = useState<FieldValues>(repris?.valeurs ?? {});
  const [enEdition, setEnEdition] = useState<string | null>(repris?.enEdition ?? null);
  const [baseVersion, setBaseVersion] = useState<ExpectedBase | null>(repris?.baseVersion ?? null);
  // The operation of the version the form was opened on: the owner learns what an edit was made from.
  const [baseOp, setBaseOp] = useState<string | undefined>(undefined);
  const [erreurs, setErreurs] = useState<FormErrors>({});
  const [dirty, setDirty] = useState(repris !== null);
  const [garde, setGarde] = useState(false);
  const valeursRef = useRef(valeurs);
  valeursRef.current = valeurs;
  const formulaire = useRef<HTMLFormElement>(null);
  useFirstFieldFocus(formulaire, vue === 'formulaire' ? (enEdition ?? '') : null);
  const derivees = useMemo(() => derived_values(config, valeurs), [config, valeurs]);

  const formSale = vue === 'formulaire' && dirty;
  useEffect(() => {
    o.onDirtyChange?.(formSale);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- told when the flag changes, not on each new callback of the parent
  }, [formSale]);

  useEffect(() => forget_reopened_form(), []);
  const [brouillons] = useState(() => draft_writer(browser_storage));
  // A draft waiting for a pause in the typing is written when the form or the page goes away.
  useEffect(() => {
    const partir = () => brouillons.flush();
    window.addEventListener('pagehide', partir);
    document.addEventListener('visibilitychange', partir);
    return () => {
      window.removeEventListener('pagehide', partir);
      document.removeEventListener('visibilitychange', partir);
      partir();
    };
  }, [brouillons]);
  const { scrollMemo } = list;
  useEffect(() => {
    publish_unsaved_form(formSale ? { moduleId: config.id, modeFormation, valeurs, enEdition, baseVersion, scrollY: scrollMemo.current } : null);
    return () => publish_unsaved_form(null);
  }, [formSale, config.id, modeFormation, valeurs, enEdition, baseVersion, scrollMemo]);

  const return_to_list = (force: boolean) => {
    brouillons.flush();
    if (!force && vue === 'formulaire' && dirty) {
      setGarde(true);
      return;
    }
    setDirty(false);
    setGarde(false);
    setVue('liste');
    setEnEdition(null);
    setBaseVersion(null);
    list.scroll_back();
  };

  // The last message belongs to the list: a form starts without it.
  const open_form = () => {
    setInfo('');
    setErreurs({});
    setDirty(false);
    setGarde(false);
    list.setMenuLigne(null);
    setVue('formulaire');
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  };

  const open_new_record = () => {
    if (!droits.peutEcrire) {
      setInfo(MESSAGES.creationRefusee);
      return;
    }
    list.remember_scroll();
    brouillons.flush();
    setValeurs(new_record_values(config, read_draft(browser_storage(), draft_key(config.id, modeFormation))));
    setEnEdition(null);
    setBaseVersion(null);
    open_form();
  };

  const open_record_edit = (record: FieldValues) => {
    if (!droits.peutEcrire) {
      setInfo(MESSAGES.modificationRefusee);
      return;
    }
    if (vue === 'liste') list.remember_scroll();
    setValeurs(edit_record_values(config, record));
    setEnEdition(String(record.id));
    setBaseVersion(base_version_of(record));
    setBaseOp(typeof record.op_uuid === 'string' && record.op_uuid ? record.op_uuid : undefined);
    open_form();
  };

  const set_form_value = (cle: string, valeur: unknown) => {
    const suivantes = { ...valeursRef.current, [cle]: valeur };
    valeursRef.current = suivantes;
    setValeurs(suivantes);
    setDirty(true);
    if (enEdition === null) brouillons.write(draft_key(config.id, modeFormation), suivantes);
  };

  /** `apres`: the question this save answers, which a newer one then says it follows. */
  const save = async (base: ExpectedBase | null = baseVersion, apres?: SaveConflict): Promise<void> => {
    brouillons.flush();
    if (!lock.begin_write()) return;
    let question: SaveConflict | null = null;
    try {
      const edition = enEdition;
      const r = await save_record_form(config, { valeurs: valeursRef.current, enEdition: edition, baseVersion: base, baseOp }, ctx, droits.peutEcrire);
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
      if (r.etat === 'ecart') {
        question = apres ? { ...r.conflit, precedente: { ...apres, precedente: undefined } } : r.conflit;
        return;
      }
      if (r.etat === 'refuse' || r.etat === 'echec') {
        setInfo(r.message, r.etat === 'refuse' && r.conflit);
        if (r.etat === 'refuse' && r.conflit) {
          setDirty(false);
          setEnEdition(null);
          // Off the page before the write gives its turn back: a conflict waiting for it never
          // opens over the form being closed.
          flushSync(() => setVue('liste'));
        }
        return;
      }
      if (edition === null) remove_draft(browser_storage(), draft_key(config.id, modeFormation));
      setDirty(false);
      setEnEdition(null);
      setBaseVersion(null);
      o.sheet.keep(r.record);
      // The list is read again first: the message that the record is saved comes with the list
      // that holds it, in one drawing, never before it.
      const relue = await list.recharger();
      setInfo(r.message, r.conflit === true);
      if (!relue) return;
      o.onDonneesModifiees?.();
      flushSync(() => setVue('liste'));
      list.scroll_back();
    } finally {
      lock.end_write();
      // Asked once the write is over: the dialog waits for the owner, the form keeps its input.
      if (question) void settle_conflict(question);
    }
  };

  /** The record changed or went since the form opened: the owner chooses, nothing is written before. */
  const settle_conflict = async (conflit: SaveConflict) => {
    if (!o.demanderConflit) {
      setInfo(MESSAGES.nonApplique);
      return;
    }
    const reponse = await o.demanderConflit(conflit);
    if (reponse.choix === 'reporter') return;
    if (reponse.choix === 'saisie') {
      // The form's values go over the record as the dialog showed it, and only over that.
      const base = base_after_conflict(conflit);
      setBaseVersion(base);
      await save(base, conflit);
      return;
    }
    // The record is kept as the dialog showed it, or the dialog asks again over what came since.
    let encore: SaveConflict | null;
    try {
      encore = await moved_since_question(ctx, conflit);
    } catch (e) {
      setInfo(save_failure_message(e));
      return;
    }
    if (encore) {
      void settle_conflict(encore);
      return;
    }
    return_to_list(true);
    setInfo(reponse.message);
    void list.recharger();
  };

  return {
    formulaire,
    valeurs,
    derivees,
    erreurs,
    enEdition,
    garde,
    setGarde,
    open_new_record,
    open_record_edit,
    set_form_value,
    save,
    return_to_list,
  };
}

export type RecordFormState = ReturnType<typeof useRecordForm>;
