// What the deletion's confirmation shows when records changed between the request and the
// confirmation: each record as its sheet names it, who wrote its new version, and the values that
// differ from those the screen showed.
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { format_field_value } from './field_presentation';
import type { DeletionChange } from './record_form';
import { sheet_title } from './record_sheet';
import { stored_version } from '../storage/records';

export interface DeletionChangeView {
  id: string;
  /** The record as its sheet names it. */
  titre: string;
  /** "Version 2 enregistrée par Aline Mabika", or without a name when none is known. */
  version: string;
  /** The fields whose shown value changed: label, value shown at the request, value now. */
  lignes: { cle: string; libelle: string; avant: string; apres: string }[];
}

/** Names an account by its identifier, as the application's other messages do. */
export type AccountNamer = (identifiant: string) => string;

export function deletion_change_views(module: ModuleDefinition, changes: readonly DeletionChange[], devise: string, nommer?: AccountNamer): DeletionChangeView[] {
  return changes.map((c) => {
    const avant: FieldValues = c.avant ?? {};
    const lignes = module.champs
      .map((champ) => ({ cle: champ.cle, libelle: champ.libelle, avant: c.avant ? format_field_value(champ, avant[champ.cle], devise) : '—', apres: format_field_value(champ, c.apres[champ.cle], devise) }))
      .filter((l) => l.avant !== l.apres);
    const qui = c.auteur ? ` par ${nommer ? nommer(c.auteur) : c.auteur}` : '';
    return { id: c.id, titre: sheet_title(module, c.apres), version: `Version ${stored_version(c.apres)} enregistrée${qui}`, lignes };
  });
}

/** The confirmation's warning line over the changed records. */
export function deletion_changed_text(n: number): string {
  return n > 1
    ? `${n} fiches ont été modifiées depuis votre demande. Vérifiez leurs nouvelles valeurs : confirmer supprime ces nouvelles versions.`
    : 'Cette fiche a été modifiée depuis votre demande. Vérifiez ses nouvelles valeurs : confirmer supprime cette nouvelle version.';
}
