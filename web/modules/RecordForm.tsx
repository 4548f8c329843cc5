// The form sub-view's card: its heading, the training offer, the field grid and its actions.
import { useEffect, useRef, type RefObject } from 'react';
import type { FieldValues, ModuleDefinition } from '../catalogue/catalogue_model';
import { icon_image } from '../ui/icons';
import type { FormErrors } from './record_form';
import { RecordFormFields } from './RecordFormFields';

export interface RecordFormProps {
  module: ModuleDefinition;
  devise: string;
  modeFormation: boolean;
  /** True for an existing record, false for a new one. */
  edition: boolean;
  /** The derived values: computed fields already recomputed. */
  valeurs: FieldValues;
  erreurs: FormErrors;
  ecriture: boolean;
  formulaire: RefObject<HTMLFormElement>;
  onChange: (cle: string, valeur: unknown) => void;
  onSave: () => void;
  onCancel: () => void;
  onEntrainerFormulaire?: (moduleId: string) => void;
  /** What the message line says of a change kept aside, repeated beside the actions. */
  avis?: string;
}

export function RecordForm({ module, devise, modeFormation, edition, valeurs, erreurs, ecriture, formulaire, onChange, onSave, onCancel, onEntrainerFormulaire, avis }: RecordFormProps) {
  const avisRef = useRef<HTMLParagraphElement>(null);
  // Come while she is at the actions, the notice is brought whole into view; elsewhere in the
  // form nothing moves under her (the banner above says it too).
  useEffect(() => {
    const el = avisRef.current;
    if (!el || typeof window === 'undefined') return;
    const r = el.getBoundingClientRect();
    if (r.top < window.innerHeight && r.bottom > 0 && r.bottom > window.innerHeight) el.scrollIntoView({ block: 'nearest' });
  }, [avis]);
  return (
    <div className="talvek-card">
      <form
        ref={formulaire}
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}
      >
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', justifyContent: 'space-between', gap: 8, marginBottom: 12 }}>
          <h2 style={{ margin: 0, fontSize: 19 }}>{`${edition ? 'Modifier' : 'Enregistrer'} — ${module.objetCentral}`}</h2>
          {!edition && !modeFormation && onEntrainerFormulaire && (
            <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => onEntrainerFormulaire(module.id)}>
              {icon_image('formation', 18)} S'entraîner sur ce formulaire
            </button>
          )}
        </div>
        <RecordFormFields module={module} valeurs={valeurs} erreurs={erreurs} devise={devise} onChange={onChange} />
        {avis && (
          <p ref={avisRef} className="talvek-alert-info talvek-alert-warn" role="status" data-testid="avis-mise-de-cote-formulaire" style={{ marginTop: 16 }}>
            {avis}
          </p>
        )}
        <div className="talvek-form-actions" style={{ gap: 8, marginTop: 16 }}>
          <button type="button" className="talvek-btn" onClick={onCancel}>
            Annuler
          </button>
          <button type="submit" className="talvek-btn primaire" disabled={ecriture}>
            {edition ? 'Mettre à jour' : 'Enregistrer'}
          </button>
        </div>
      </form>
    </div>
  );
}
