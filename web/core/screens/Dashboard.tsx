// The home screen: who is working, the record counts, the examples offer and a shortcut per module.
import type { ReactNode } from 'react';
import { MODULES } from '../../catalogue/catalogue';
import { role_label, type Account, type RoleRights } from '../../storage/accounts';
import { country_by_code } from '../../storage/countries';
import type { StructureSettings } from '../../storage/settings';
import { icon_image } from '../../ui/icons';
import type { RecordCounts } from '../record_counts';
import { member_sync_label, offers_examples, total_records } from './dashboard';

export interface DashboardProps {
  structure: StructureSettings;
  compte: Account;
  droits: RoleRights;
  collaborateur: boolean;
  enLigne: boolean;
  /** The member's changes still waiting for their answer. */
  enAttente: number;
  telephone: boolean;
  compteurs: RecordCounts;
  /** The card about a newly installed version, shown first while it waits to be read. */
  carteMiseAJour?: ReactNode;
  onChargerExemples: () => void;
  onRapportSynthese: () => void;
  onGuide: () => void;
  onOuvrirModule: (id: string) => void;
}

export function Dashboard(p: DashboardProps) {
  const pays = country_by_code(p.structure.paysCode);
  const total = total_records(p.compteurs);
  const role = role_label(p.compte.role);
  return (
    <div className="talvek-stack" data-testid="ecran-accueil" style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      {p.carteMiseAJour}
      <div>
        <h2 className="talvek-screen-title" style={{ margin: 0 }}>{`Tableau de bord — ${p.structure.nomOrganisme}`}</h2>
        <div className="talvek-hide-phone" style={{ color: 'var(--talvek-text-muted)', fontSize: 14, marginTop: 4 }}>
          {`${pays.nom} · ${p.structure.devise} · Session : `}
          <strong>{p.compte.nom_complet}</strong>
          {` (${role})`}
        </div>
        <div className="talvek-phone-only talvek-session-chips" style={{ marginTop: 6 }}>
          <span className="talvek-chip">{`${pays.nom} · ${p.structure.devise}`}</span>
          <span className="talvek-chip">{`${p.compte.nom_complet} (${role})`}</span>
        </div>
      </div>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }}>
        {offers_examples(p.compteurs, p.collaborateur, p.droits) && (
          <button type="button" className="talvek-btn primaire" data-testid="btn-charger-exemples" onClick={p.onChargerExemples}>
            Charger des exemples (5 modules)
          </button>
        )}
        <button type="button" className="talvek-btn" data-testid="btn-rapport-synthese" onClick={p.onRapportSynthese}>
          {icon_image('imprimer', 18)}
          Rapport PDF / Imprimer la synthèse
        </button>
        <button type="button" className="talvek-btn" onClick={p.onGuide}>
          {icon_image('aide', 18)}
          Guide interactif
        </button>
      </div>
      <div className="talvek-kpi-grid">
        <div className="talvek-card" data-testid="kpi-total">
          <div className="talvek-kpi-label">Total enregistrements</div>
          <div className="talvek-kpi-value">{total}</div>
        </div>
        <div className="talvek-card">
          <div className="talvek-kpi-label">Modules intégrés</div>
          <div className="talvek-kpi-value">{MODULES.length}</div>
        </div>
        {p.collaborateur && (
          <div className="talvek-card">
            <div className="talvek-kpi-label">Mode collaborateur</div>
            <div className="talvek-kpi-value">{member_sync_label(p.enLigne, p.enAttente)}</div>
          </div>
        )}
      </div>
      <div>
        <h3 style={{ margin: '0 0 10px', fontSize: 16 }}>Accès rapide aux cinq modules</h3>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          {MODULES.map((m) => (
            <button
              key={m.id}
              type="button"
              className="talvek-quick-mod-btn"
              data-testid={`acces-module-${m.id}`}
              style={{ justifyContent: 'space-between', padding: '10px 12px', textAlign: 'left' }}
              onClick={() => p.onOuvrirModule(m.id)}
            >
              <span style={{ display: 'inline-flex', alignItems: 'center', gap: 10, minWidth: 0 }}>
                {icon_image(m.icone, 22)}
                <span>{p.telephone ? m.nomCourt || m.nom : m.nom}</span>
              </span>
              <span className="talvek-badge gris">{p.compteurs[m.id] ?? 0}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
