// Asked before leaving a form that holds unsaved input.
import { useRef } from 'react';
import { useModalDialog } from '../ui/modal_dialog';

export function UnsavedDialog({ rester, quitter }: { rester: () => void; quitter: () => void }) {
  const boite = useRef<HTMLDialogElement>(null);
  // Escape stays on the form: nothing typed is lost.
  useModalDialog(boite, rester);
  return (
    <dialog ref={boite} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label="Quitter le formulaire en cours">
      <div className="talvek-modal-sheet" style={{ maxWidth: 440 }}>
        <h3 style={{ marginBottom: 8 }}>Modifications non enregistrées</h3>
        <p style={{ marginTop: 0 }}>
          Un formulaire en cours comporte des modifications non enregistrées. Voulez-vous rester sur ce formulaire ou quitter sans enregistrer ?
        </p>
        <div className="talvek-form-actions">
          <button type="button" className="talvek-btn primaire" onClick={rester}>
            Continuer la saisie
          </button>
          <button type="button" className="talvek-btn destructif" onClick={quitter}>
            Quitter sans enregistrer
          </button>
        </div>
      </div>
    </dialog>
  );
}
