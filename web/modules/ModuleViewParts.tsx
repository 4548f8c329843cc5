// The pieces the module view's sub-views share: the message line, the context bar of the form and
// the sheet, and the modal dialogs (unsaved changes, deletion).
import { useEffect, useRef, type ReactNode } from 'react';
import { icon_image } from '../ui/icons';
import { deletion_changed_text, type DeletionChangeView } from './deletion_changes';
import { useModalDialog } from '../ui/modal_dialog';
import { WAY_BACK_TO_CONFLICTS, way_back_drawn } from '../ui/way_back_focus';

/** `onConflit`: the message tells of a choice put off; its button shows the conflict dialog again. */
export function MessageLine({ message, onClose, onConflit }: { message: string; onClose: () => void; onConflit?: () => void }) {
  const retour = useRef<HTMLButtonElement>(null);
  const avecRetour = Boolean(message) && onConflit !== undefined;
  useEffect(() => {
    if (avecRetour) way_back_drawn(retour.current);
  }, [avecRetour]);
  if (!message) return null;
  return (
    <div className="talvek-card talvek-alert-info" role="status" style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 8, flexWrap: 'wrap' }}>
      <span>{message}</span>
      <span style={{ display: 'flex', gap: 8 }}>
        {onConflit && (
          <button type="button" className="talvek-btn talvek-btn-compact primaire" ref={retour} data-testid="btn-revoir-conflit" {...{ [WAY_BACK_TO_CONFLICTS]: 'message' }} onClick={onConflit}>
            Choisir la version
          </button>
        )}
        <button type="button" className="talvek-btn talvek-btn-compact" aria-label="Fermer le message" onClick={onClose}>
          Fermer
        </button>
      </span>
    </div>
  );
}

export interface ContextBarProps {
  titre: string;
  /** The end button's text; both buttons go back to the list. */
  fin: string;
  /** The title's tooltip. */
  objet: string;
  onBack: () => void;
}

export function ContextBar({ titre, fin, objet, onBack }: ContextBarProps) {
  return (
    <div className="talvek-mod-ctx-bar talvek-no-print">
      <button type="button" className="talvek-btn talvek-btn-compact talvek-ctx-back" onClick={onBack}>
        {icon_image('chevron-gauche', 18)} Retour
      </button>
      <span className="talvek-ctx-title" title={objet}>
        {titre}
      </span>
      <button type="button" className="talvek-btn talvek-btn-compact talvek-ctx-end" onClick={onBack}>
        {fin}
      </button>
    </div>
  );
}

/** `echap`: what Escape does, the dialog's own way out that loses nothing. */
function Modal({ label, echap, children }: { label: string; echap: () => void; children: ReactNode }) {
  const boite = useRef<HTMLDialogElement>(null);
  useModalDialog(boite, echap);
  return (
    <dialog ref={boite} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label={label}>
      <div className="talvek-modal-sheet">{children}</div>
    </dialog>
  );
}

export interface UnsavedChangesGuardProps {
  ecriture: boolean;
  onContinue: () => void;
  onAbandon: () => void;
  onSave: () => void;
}

export function UnsavedChangesGuard({ ecriture, onContinue, onAbandon, onSave }: UnsavedChangesGuardProps) {
  return (
    <Modal label="Modifications non enregistrées" echap={onContinue}>
      <h2>Modifications non enregistrées</h2>
      <p>
        Vous avez commencé à renseigner ce formulaire. Souhaitez-vous enregistrer avant de quitter ou abandonner vos
        modifications ?
      </p>
      <div className="talvek-form-actions" style={{ flexWrap: 'wrap', gap: 8 }}>
        <button type="button" className="talvek-btn" onClick={onContinue}>
          Continuer la saisie
        </button>
        <button type="button" className="talvek-btn destructif" onClick={onAbandon}>
          Abandonner
        </button>
        <button type="button" className="talvek-btn primaire" disabled={ecriture} onClick={onSave}>
          Enregistrer
        </button>
      </div>
    </Modal>
  );
}

export interface DeletionConfirmationProps {
  libelle: string;
  ecriture: boolean;
  /** Records changed since the deletion was asked for: shown, and the question asked again. */
  changements?: readonly DeletionChangeView[];
  onCancel: () => void;
  onConfirm: () => void;
}

/** What changed since the request, over the question: a confirmation never deletes a version nobody saw. */
function DeletionChanges({ changements }: { changements: readonly DeletionChangeView[] }) {
  const avis = useRef<HTMLDivElement>(null);
  // The warning takes the focus, so that a second press meant for the first question deletes nothing.
  useEffect(() => avis.current?.focus(), [changements]);
  return (
    <div ref={avis} tabIndex={-1} role="alert" className="talvek-deletion-changed" data-testid="suppression-modifiee">
      <p>{deletion_changed_text(changements.length)}</p>
      {changements.map((c) => (
        <div key={c.id} className="talvek-deletion-change">
          <p>
            <strong>{c.titre}</strong> — {c.version}.
          </p>
          {c.lignes.length > 0 && (
            <table className="talvek-table">
              <thead>
                <tr>
                  <th scope="col">Champ</th>
                  <th scope="col">À la demande</th>
                  <th scope="col">Maintenant</th>
                </tr>
              </thead>
              <tbody>
                {c.lignes.map((l) => (
                  <tr key={l.cle}>
                    <th scope="row">{l.libelle}</th>
                    <td>{l.avant}</td>
                    <td>{l.apres}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      ))}
    </div>
  );
}

export function DeletionConfirmation({ libelle, ecriture, changements, onCancel, onConfirm }: DeletionConfirmationProps) {
  return (
    <Modal label="Confirmer la suppression" echap={onCancel}>
      <h2>Confirmer la suppression</h2>
      {changements && changements.length > 0 && <DeletionChanges changements={changements} />}
      <p>
        Voulez-vous supprimer définitivement <strong>{libelle}</strong> ? Cette opération est enregistrée dans le
        journal d'audit SHA-256.
      </p>
      <div className="talvek-form-actions" style={{ flexWrap: 'wrap', gap: 8 }}>
        <button type="button" className="talvek-btn" onClick={onCancel}>
          Annuler
        </button>
        <button type="button" className="talvek-btn destructif" disabled={ecriture} onClick={onConfirm}>
          {icon_image('corbeille', 18)} Confirmer la suppression
        </button>
      </div>
    </Modal>
  );
}
