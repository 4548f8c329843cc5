// The field grid of the record form: one wrapper per field with its short label, help mark,
// input by type, hint line and validation message, placed by the adaptive layout.
import { useMemo, type CSSProperties } from 'react';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { DateField } from './DateField';
import { FieldInput } from './FieldInput';
import { field_labels, form_layout_rows, phone_field_spans } from './field_labels';
import { numeric_input_error } from './field_presentation';
import type { FormErrors } from './record_form';
import { value_text } from '../storage/value_text';

export interface RecordFormFieldsProps {
  module: ModuleDefinition;
  /** The derived values: computed fields already recomputed. */
  valeurs: FieldValues;
  erreurs: FormErrors;
  devise: string;
  onChange: (cle: string, valeur: unknown) => void;
}

export function RecordFormFields({ module, valeurs, erreurs, devise, onChange }: RecordFormFieldsProps) {
  const labels = useMemo(() => field_labels(module.champs, devise), [module, devise]);
  const disposition = useMemo(() => form_layout_rows(module.champs), [module]);
  const spans = useMemo(() => phone_field_spans(module.champs, devise), [module, devise]);

  return (
    <div className="talvek-form-grid" data-agencement-adaptatif="1">
      {module.champs.map((champ) => {
        const info = labels[champ.cle];
        const place = disposition[champ.cle];
        const ratio = place?.pourcentage ?? 25;
        const profil = place?.profil ?? 'modere';
        const ligne = place?.ligneIndex ?? 0;
        const mob = spans[champ.cle] ?? 'full';
        if (champ.type === 'date') {
          return (
            <DateField
              key={champ.cle}
              id={champ.cle}
              libelle={champ.libelle}
              libelleOptimise={info.label}
              valeur={value_text(valeurs[champ.cle])}
              obligatoire={champ.obligatoire === true}
              erreurExterne={erreurs[champ.cle] ?? null}
              ratioPct={ratio}
              profilLargeur={profil}
              ligneIndex={ligne}
              mobCol={mob}
              indice={info.hint}
              onChange={(t) => onChange(champ.cle, t)}
            />
          );
        }
        const style = { '--talvek-ratio': ratio } as CSSProperties;
        // A refused amount is named at once, not only when the form is saved.
        const erreur = erreurs[champ.cle] ?? numeric_input_error(champ.cle, champ.type, valeurs[champ.cle]);
        return (
          <div
            key={champ.cle}
            className={`talvek-field${champ.court ? ' court' : ''}`}
            style={style}
            data-ratio-pct={ratio}
            data-profil-largeur={profil}
            data-ligne-form={ligne}
            data-mob-col={mob}
          >
            <label htmlFor={`f-${champ.cle}`} title={info.tooltip}>
              {info.label}
              {champ.obligatoire ? ' *' : ''}
              <span className="talvek-help-dot" title={info.hint} aria-hidden="true">
                ?
              </span>
            </label>
            <FieldInput
              champ={{ ...champ, placeholder: info.placeholder, aide: info.hint }}
              valeurs={valeurs}
              set_form_value={onChange}
              devise={devise}
            />
            <div className="talvek-field-hint" id={`hint-${champ.cle}`}>
              {info.hint}
            </div>
            {erreur && <div className="talvek-error">{erreur}</div>}
          </div>
        );
      })}
    </div>
  );
}
