// The input of one field in the record form, by type. Labels, hints and placement belong to the
// form's layout; the date input is given by the caller.
import { useLayoutEffect, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import type { FieldDefinition, FieldValues } from '../catalogue/catalogue_model';
import { amount_input_display, format_field_value, numeric_input_value } from './field_presentation';
import { value_text } from '../storage/value_text';
import { is_long_text } from './long_value';
import { LongTextInput } from './LongTextInput';

export interface FieldInputProps {
  champ: FieldDefinition & { placeholder?: string; aide?: string };
  valeurs: FieldValues;
  set_form_value: (cle: string, valeur: unknown) => void;
  devise?: string;
  /** The date field, which has its own input and calendar. */
  champDate?: (id: string) => ReactNode;
}

const NUMERIC_TYPES = ['entier', 'decimal', 'montant'];

export function FieldInput({ champ, valeurs, set_form_value, devise = 'FCFA', champDate }: FieldInputProps) {
  const [focus, setFocus] = useState(false);
  const champNumerique = useRef<HTMLInputElement>(null);
  const parPointeur = useRef(false);
  const toutSelectionner = useRef(false);
  // Focusing re-formats the text (12 500 -> 12500), which drops the browser's selection: a field
  // entered by the keyboard, or whose whole text was selected, gets the whole new text selected, so
  // typing replaces the amount instead of appending to it.
  useLayoutEffect(() => {
    if (focus && toutSelectionner.current) champNumerique.current?.select();
    toutSelectionner.current = false;
  }, [focus]);
  const id = `f-${champ.cle}`;
  const commun = { id, title: champ.aide, 'aria-describedby': `hint-${champ.cle}` };
  const valeur = valeurs[champ.cle];
  // Chosen when the field appears, and as soon as a paste or a key makes its text long: the box
  // holding the whole would be laid out in full at the next drawing. The caret goes on where it was.
  const [enParties, setEnParties] = useState(() => is_long_text(value_text(valeur)));
  const [curseur, setCurseur] = useState<number | null>(null);
  const texteLong = champ.type === 'textarea' || champ.type === 'texte';
  // Once long, the field stays in parts while the form is open, even if the text shrinks.
  const long = texteLong && is_long_text(value_text(valeur));
  if (long && !enParties) setEnParties(true);
  if (texteLong && (enParties || long)) {
    return (
      <LongTextInput
        id={id}
        valeur={value_text(valeur)}
        className={champ.type === 'textarea' ? 'talvek-textarea' : 'talvek-input'}
        placeholder={champ.placeholder}
        title={champ.aide}
        describedBy={commun['aria-describedby']}
        uneLigne={champ.type === 'texte'}
        curseur={curseur}
        onChange={(v) => set_form_value(champ.cle, v)}
      />
    );
  }
  const changer_texte = (e: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    const v = e.target.value;
    if (is_long_text(v)) setCurseur(e.target.selectionEnd ?? v.length);
    set_form_value(champ.cle, v);
  };

  if (champ.type === 'date') return <>{champDate?.(id)}</>;

  if (champ.type === 'select' || champ.type === 'statut') {
    return (
      <select {...commun} className="talvek-select" value={value_text(valeur)} onChange={(e) => set_form_value(champ.cle, e.target.value)}>
        <option value="">Sélectionner...</option>
        {(champ.options ?? []).map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }

  if (champ.type === 'textarea') {
    return (
      <textarea
        {...commun}
        className="talvek-textarea"
        placeholder={champ.placeholder}
        value={value_text(valeur)}
        onChange={changer_texte}
      />
    );
  }

  if (champ.type === 'calcule') {
    return <input {...commun} className="talvek-input talvek-input-calcule" type="text" readOnly value={format_field_value(champ, valeur, devise)} />;
  }

  if (NUMERIC_TYPES.includes(champ.type)) {
    const decimal = champ.type === 'decimal';
    return (
      <input
        {...commun}
        className="talvek-input"
        type="text"
        inputMode={decimal ? 'decimal' : 'numeric'}
        placeholder={champ.placeholder}
        ref={champNumerique}
        value={amount_input_display(valeur, champ.type, focus)}
        onPointerDown={() => {
          parPointeur.current = true;
        }}
        onFocus={(e) => {
          const el = e.currentTarget;
          const tout = el.value.length > 0 && el.selectionStart === 0 && el.selectionEnd === el.value.length;
          toutSelectionner.current = el.value.length > 0 && (tout || !parPointeur.current);
          parPointeur.current = false;
          setFocus(true);
        }}
        onBlur={() => setFocus(false)}
        onChange={(e) => set_form_value(champ.cle, numeric_input_value(champ.cle, champ.type, e.target.value))}
      />
    );
  }

  const telephone = /telephone|tel|whatsapp/iu.test(champ.cle);
  return (
    <input
      {...commun}
      className={`talvek-input${champ.auto ? ' talvek-input-auto' : ''}`}
      type={telephone ? 'tel' : 'text'}
      inputMode={telephone ? 'tel' : undefined}
      placeholder={champ.placeholder}
      value={value_text(valeur)}
      onChange={champ.type === 'texte' ? changer_texte : (e) => set_form_value(champ.cle, e.target.value)}
    />
  );
}
