// The module view's own rules, apart from its list, form and sheet: the title it reports for each
// sub-view, what the list's body shows, which open layer a back request closes, and which settled
// conflict speaks on its message line.
import type { ModuleDefinition } from '../catalogue/catalogue_model';
import type { ConflictResolvedDetail, ModuleDocumentHooks, ModuleSubView, StoredCheck } from './module_view_hooks';

/** What the list says when the open sheet's record was deleted elsewhere, naming who when that is known. */
export function deleted_sheet_message(titre: string, qui: string | null): string {
  const par = qui ? `par ${qui}` : 'sur un autre appareil';
  return `« ${titre} » a été supprimée ${par} : cette fiche n'est plus enregistrée.`;
}

/** The document hooks with every print, recap and preview asking `enregistres` about its records. */
export function guarded_documents(documents: ModuleDocumentHooks, enregistres: StoredCheck): ModuleDocumentHooks {
  return {
    ...documents,
    print_module_document: (cibles, titre, orientation, kind) => documents.print_module_document(cibles, titre, orientation, kind, enregistres),
    send_record_whatsapp: (record, structure) => documents.send_record_whatsapp(record, structure, enregistres),
    render_preview: (request, on_close, on_message) => documents.render_preview(request, on_close, on_message, enregistres),
  };
}

/** The title told to the root with each sub-view. */
export function sub_view_title(module: ModuleDefinition, vue: ModuleSubView, enEdition: string | null): string {
  if (vue === 'formulaire') return `${enEdition !== null ? 'Modifier' : 'Nouveau'} — ${module.objetCentral}`;
  if (vue === 'fiche') return `Fiche — ${module.objetCentral}`;
  return module.nom;
}

export type ListBody = 'chargement' | 'vide' | 'sans_resultat' | 'telephone' | 'bureau';

export interface ListBodyState {
  chargement: boolean;
  lignes: number;
  visibles: number;
  telephone: boolean;
  modeAlignement: boolean;
}

/** What the list shows under its bars; rows already loaded stay on screen while they load again. */
export function list_body({ chargement, lignes, visibles, telephone, modeAlignement }: ListBodyState): ListBody {
  if (chargement && lignes === 0) return 'chargement';
  if (visibles === 0 && lignes === 0) return 'vide';
  if (visibles === 0) return 'sans_resultat';
  // The alignment editor works on the desktop table, so it shows even on a phone.
  return telephone && !modeAlignement ? 'telephone' : 'bureau';
}

export type BackLayer = 'menu_ligne' | 'garde' | 'outils' | 'suppression' | 'apercu' | 'sous_vue';

export interface OpenLayers {
  menuLigne: boolean;
  garde: boolean;
  outils: boolean;
  suppression: boolean;
  apercu: boolean;
  vue: ModuleSubView;
}

/** The innermost open layer, which a back request closes alone; null leaves the request to the root. */
export function back_layer(o: OpenLayers): BackLayer | null {
  if (o.menuLigne) return 'menu_ligne';
  if (o.garde) return 'garde';
  if (o.outils) return 'outils';
  if (o.suppression) return 'suppression';
  if (o.apercu) return 'apercu';
  if (o.vue !== 'liste') return 'sous_vue';
  return null;
}

/** The message of a settled conflict when it concerns this module's table, else null. */
export function conflict_message(table: string, detail: ConflictResolvedDetail | null | undefined): string | null {
  return detail && detail.table === table && detail.message ? detail.message : null;
}
