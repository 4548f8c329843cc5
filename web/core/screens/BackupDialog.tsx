// The passphrase sheet of an encrypted backup's export or restore.
import { useRef } from 'react';
import { useModalDialog } from '../../ui/modal_dialog';
import type { BackupDialogControls, BackupDialogState } from './use_backup_dialog';

function PassphraseField(p: { libelle: string; testId: string; placeholder?: string; valeur: string; onChange: (v: string) => void }) {
  return (
    <label className="talvek-field">
      <span>{p.libelle}</span>
      <input
        className="talvek-input"
        type="password"
        autoComplete="off"
        placeholder={p.placeholder}
        data-testid={p.testId}
        value={p.valeur}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </label>
  );
}

export function BackupDialog({ etat, controles }: { etat: BackupDialogState; controles: BackupDialogControls }) {
  const exporter = etat.mode === 'export';
  const boite = useRef<HTMLDialogElement>(null);
  // Escape closes the sheet only while nothing typed would be lost with it.
  const vide = etat.phrase === '' && etat.confirmation === '';
  useModalDialog(boite, vide ? controles.close : undefined);
  return (
    <dialog ref={boite} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label="Sauvegarde chiffrée AES-256-GCM" data-testid="modal-sauvegarde">
      <div className="talvek-modal-sheet" style={{ maxWidth: 460 }}>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void controles.submit_backup_dialog();
          }}
        >
          <h2 style={{ margin: '0 0 8px', fontSize: '1.17em' }}>{exporter ? 'Exporter une sauvegarde chiffrée' : 'Restaurer une sauvegarde chiffrée'}</h2>
          <p style={{ margin: '0 0 12px', fontSize: 14, color: 'var(--talvek-text-muted)' }}>
            Chiffrement local AES-256-GCM (PBKDF2 600 000 itérations). Conservez soigneusement cette phrase secrète.
          </p>
          <div className="talvek-form-grid">
            <PassphraseField libelle="Phrase secrète *" testId="input-phrase-sauvegarde" placeholder="6 caractères minimum" valeur={etat.phrase} onChange={controles.type_phrase} />
            {exporter && (
              <PassphraseField
                libelle="Confirmer la phrase secrète *"
                testId="input-phrase-sauvegarde-confirmation"
                valeur={etat.confirmation}
                onChange={controles.type_confirmation}
              />
            )}
            {etat.enCours && (
              <p role="status" data-testid="sauvegarde-en-cours" style={{ margin: 0, fontSize: 14 }}>
                {exporter ? 'Chiffrement et enregistrement en cours…' : 'Déchiffrement et restauration en cours…'}
              </p>
            )}
            {etat.erreur && (
              <div className="talvek-error" role="alert" data-testid="erreur-sauvegarde">
                {etat.erreur}
              </div>
            )}
          </div>
          <div style={{ display: 'flex', justifyContent: 'flex-end', flexWrap: 'wrap', gap: 8, marginTop: 16 }}>
            <button type="button" className="talvek-btn" onClick={controles.close}>
              Annuler
            </button>
            <button type="submit" className="talvek-btn primaire" data-testid="confirmer-sauvegarde" aria-disabled={etat.enCours} aria-busy={etat.enCours}>
              {exporter ? 'Chiffrer et enregistrer' : 'Déchiffrer et restaurer'}
            </button>
          </div>
        </form>
      </div>
    </dialog>
  );
}
