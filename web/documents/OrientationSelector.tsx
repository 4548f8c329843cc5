// The portrait or landscape choice of an A4 document, with the orientation recommended for its kind.
import { default_orientation, type DocumentKind, type Orientation } from './document_prefs';

export interface OrientationSelectorProps {
  valeur: Orientation;
  typeDocument: DocumentKind;
  onChange: (valeur: Orientation) => void;
  compact?: boolean;
  testIdPrefix?: string;
}

const CHOICES: readonly [Orientation, string][] = [
  ['portrait', 'Portrait'],
  ['landscape', 'Paysage'],
];

export function OrientationSelector({ valeur, typeDocument, onChange, compact = false, testIdPrefix = 'orientation' }: OrientationSelectorProps) {
  const hauteur = compact ? 30 : 34;
  return (
    <div
      role="radiogroup"
      aria-label="Orientation du document A4 (impression et PDF)"
      id={testIdPrefix}
      data-testid={testIdPrefix}
      style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: compact ? 4 : 8 }}
    >
      <span style={{ fontWeight: 600, fontSize: compact ? 12.5 : 13.5 }}>Orientation :</span>
      {CHOICES.map(([v, libelle]) => (
        <button
          key={v}
          type="button"
          role="radio"
          aria-checked={valeur === v}
          id={`${testIdPrefix}-${v}`}
          data-testid={`${testIdPrefix}-${v}`}
          className={`talvek-btn talvek-btn-compact${valeur === v ? ' primaire' : ''}`}
          style={{ minHeight: hauteur, height: hauteur, padding: compact ? '2px 8px' : '4px 12px' }}
          onClick={() => onChange(v)}
        >
          {libelle}
        </button>
      ))}
      {!compact && (
        <span style={{ fontSize: 12.5, color: 'var(--talvek-text-muted)' }}>
          {`(Recommandé : ${default_orientation(typeDocument) === 'landscape' ? 'Paysage' : 'Portrait'})`}
        </span>
      )}
    </div>
  );
}
