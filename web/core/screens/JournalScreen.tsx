// The audit journal: the newest entries, the whole chain's check, and the journal as an A4 document.
import { journal_time } from '../../documents/reports';
import { icon_image } from '../../ui/icons';
import { ScrollRegion } from '../../ui/ScrollRegion';
import type { JournalScreenState } from './use_journal_screen';

export interface JournalScreenProps {
  etat: JournalScreenState;
  telephone: boolean;
  onDocument: (imprimerDirectement: boolean) => void;
}

export function JournalScreen({ etat, telephone, onDocument }: JournalScreenProps) {
  const vide = etat.entrees.length === 0;
  return (
    <div className="talvek-card" data-testid="ecran-journal" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', justifyContent: 'space-between', gap: 10 }}>
        <h2 style={{ margin: 0, fontSize: telephone ? 18 : 22, whiteSpace: 'nowrap' }}>Journal d'audit SHA-256</h2>
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
          <button type="button" className="talvek-btn" data-testid="btn-pdf-journal" disabled={vide} onClick={() => onDocument(false)}>
            {icon_image('apercu', 18)}
            Aperçu & PDF A4
          </button>
          <button type="button" className="talvek-btn" data-testid="btn-imprimer-journal" disabled={vide} onClick={() => onDocument(true)}>
            {icon_image('imprimer', 18)}
            Imprimer
          </button>
          <button type="button" className="talvek-btn primaire" data-testid="btn-verifier-journal" onClick={() => void etat.verify()}>
            Vérifier l'intégrité SHA-256
          </button>
        </div>
      </div>
      {etat.messageVerification && (
        <div className="talvek-alert-info" data-testid="resultat-journal">
          {etat.messageVerification}
        </div>
      )}
      <ScrollRegion className="talvek-table-wrap" nom="Entrées du journal d'audit">
        <table className="talvek-table">
          <thead>
            <tr>
              <th>Horodatage UTC</th>
              <th>Utilisateur</th>
              <th>Action</th>
              <th>Cible</th>
              <th style={{ textAlign: 'center' }}>Empreinte</th>
            </tr>
          </thead>
          <tbody>
            {etat.entrees.map((e) => (
              <tr key={e.id}>
                <td style={{ whiteSpace: 'nowrap' }}>{journal_time(e.horodatage)}</td>
                <td>{e.utilisateur}</td>
                <td>{e.action}</td>
                <td>{e.cible}</td>
                <td style={{ textAlign: 'center' }}>
                  <button
                    type="button"
                    className="talvek-btn talvek-btn-compact"
                    data-testid="btn-copier-hash-journal"
                    title={`Copier l'empreinte intégrale : ${e.hash_courant}`}
                    onClick={() => void etat.copy_hash(e)}
                  >
                    <code>{e.hash_courant.slice(0, 10)}</code>
                    {etat.copie === e.id ? 'Copié' : icon_image('copier', 13)}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </ScrollRegion>
    </div>
  );
}
