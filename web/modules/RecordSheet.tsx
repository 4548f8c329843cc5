// The record sheet: every field of one record with its label and display text, paired in two
// columns where short, with the single-record actions.
import { useMemo, useState, type ReactNode } from 'react';
import { status_field, type FieldValues, type ModuleDefinition } from '../catalogue/catalogue_model';
import { field_labels } from './field_labels';
import { format_field_value } from './field_presentation';
import { icon_image } from '../ui/icons';
import { StatusBadge } from './ModuleList';
import { sheet_item_spans, sheet_title } from './record_sheet';
import { value_text } from '../storage/value_text';
import { waiting_of, waiting_sheet_text } from './waiting_word';
import { sheet_value, value_chunks } from './long_value';

export interface RecordSheetProps {
  module: ModuleDefinition;
  record: FieldValues;
  devise: string;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  onDelete: () => void;
  onEdit: () => void;
  /** The document actions, after edit and delete. */
  actions?: ReactNode;
}

/**
 * A value drawn in the sheet: whole when short, else its beginning and "Lire en entier", which shows
 * the whole in a box that scrolls, in blocks the browser lays out only as they come into view.
 */
function SheetValue({ cle, texte, libelle }: { cle: string; texte: string; libelle: string }) {
  const [entier, setEntier] = useState(false);
  const { shown, hidden } = sheet_value(texte);
  if (hidden === 0) return <>{texte}</>;
  return (
    <div className="talvek-valeur-longue" data-testid={`valeur-longue-${cle}`}>
      {entier ? (
        <div className="talvek-valeur-entiere" role="region" aria-label={libelle} tabIndex={0}>
          {value_chunks(texte).map((morceau, i) => (
            <div key={i} className="talvek-valeur-morceau">
              {morceau}
            </div>
          ))}
        </div>
      ) : (
        <span data-testid="valeur-longue-texte">{shown}</span>
      )}
      <button type="button" className="talvek-btn talvek-btn-compact talvek-no-print" aria-expanded={entier} onClick={() => setEntier(!entier)}>
        {entier ? 'Réduire' : `Lire en entier (${hidden.toLocaleString('fr-FR')} caractères de plus)`}
      </button>
    </div>
  );
}

export function RecordSheet({ module, record, devise, peutEcrire, peutSupprimer, onDelete, onEdit, actions }: RecordSheetProps) {
  const labels = useMemo(() => field_labels(module.champs, devise), [module, devise]);
  const textes = module.champs.map((c) => format_field_value(c, record[c.cle], devise));
  const spans = sheet_item_spans(module.champs, textes);
  const statut = status_field(module);
  const valeurStatut = statut ? value_text(record[statut.cle]).trim() : '';
  const attente = waiting_of(record);

  return (
    <div className="talvek-card">
      <div style={{ display: 'flex', alignItems: 'flex-start', justifyContent: 'space-between', gap: 8, marginBottom: 12 }}>
        <div>
          <h2 style={{ margin: 0, fontSize: 19 }}>{sheet_title(module, record)}</h2>
          <small style={{ color: 'var(--talvek-text-muted)' }}>{`Version ${value_text(record.version_enregistrement)}`}</small>
        </div>
        {valeurStatut && <StatusBadge valeur={valeurStatut} />}
      </div>
      {attente && (
        <p className="talvek-attente-patron-fiche" data-testid="attente-patron-fiche" data-attente={attente}>
          {waiting_sheet_text(attente)}
        </p>
      )}
      <dl className="talvek-fiche-grid">
        {module.champs.map((champ, i) => (
          <div key={champ.cle} className="talvek-fiche-item" data-fiche-col={spans[i]}>
            <dt style={{ fontSize: 12.5, fontWeight: 600, color: 'var(--talvek-text-muted)' }}>
              {labels[champ.cle]?.label ?? champ.libelle}
            </dt>
            <dd style={{ margin: '2px 0 0', overflowWrap: 'anywhere' }}>
              {champ.type === 'statut' && textes[i] !== '—' ? (
                <StatusBadge valeur={textes[i]} />
              ) : (
                <SheetValue cle={champ.cle} texte={textes[i]} libelle={labels[champ.cle]?.label ?? champ.libelle} />
              )}
            </dd>
          </div>
        ))}
      </dl>
      <div className="talvek-form-actions talvek-no-print" style={{ flexWrap: 'wrap', gap: 8, marginTop: 12 }}>
        {peutSupprimer && (
          <button type="button" className="talvek-btn destructif" onClick={onDelete}>
            {icon_image('corbeille', 18)} Supprimer
          </button>
        )}
        {peutEcrire && (
          <button type="button" className="talvek-btn" onClick={onEdit}>
            {icon_image('crayon', 18)} Modifier
          </button>
        )}
        {actions}
      </div>
    </div>
  );
}
