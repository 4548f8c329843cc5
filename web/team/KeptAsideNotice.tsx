// The banner's lines for the member's changes kept aside (too large for the link, or refused by
// the owner): each can be read as she saved it, sent again (too large only), closed for now, or
// dropped once she has said yes to losing it. Nothing here drops a change at one tap.
import { useRef, useState } from 'react';
import { module_by_table } from '../catalogue/catalogue';
import { TECHNICAL_KEYS } from '../catalogue/catalogue_model';
import { value_text } from '../storage/value_text';
import { useModalDialog } from '../ui/modal_dialog';
import { kept_aside_line, type KeptAsideView } from './sync_collaborator';

const TECHNIQUES = new Set<string>([...TECHNICAL_KEYS, 'id']);

/** Her kept version as it reads: each field's label and value, in the module's order, then any other key. */
export function kept_version_lines(m: Pick<KeptAsideView, 'table' | 'record'>): { libelle: string; valeur: string }[] {
  if (!m.record) return [];
  const champs = module_by_table(m.table)?.champs ?? [];
  const connus = champs.filter((c) => c.cle in m.record!).map((c) => ({ cle: c.cle, libelle: c.libelle }));
  const autres = Object.keys(m.record)
    .filter((k) => !champs.some((c) => c.cle === k))
    .map((k) => ({ cle: k, libelle: k }));
  return [...connus, ...autres].filter((c) => !TECHNIQUES.has(c.cle)).map((c) => ({ libelle: c.libelle, valeur: value_text(m.record![c.cle]) || '—' }));
}

/** The question « Abandonner » asks first. */
export const drop_question = (libelle: string) => `Abandonner la modification de « ${libelle} » ?`;
export const DROP_CONSEQUENCE = 'Elle sera perdue et ne partira pas au poste patron.';

function KeptVersion({ m }: { m: KeptAsideView }) {
  const lignes = kept_version_lines(m);
  return (
    // Focusable so that a keyboard can scroll a long version; its text can be selected and copied.
    <div className="talvek-kept-version" data-testid="version-mise-de-cote" role="region" aria-label={`Ma version gardée de « ${m.libelle} »`} tabIndex={0}>
      {m.type === 'delete' ? (
        <p>Suppression de cette fiche.</p>
      ) : (
        <dl>
          {lignes.map((l) => (
            <div key={l.libelle}>
              <dt>{l.libelle}</dt>
              <dd>{l.valeur}</dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}

function DropQuestion({ libelle, garder, abandonner }: { libelle: string; garder: () => void; abandonner: () => void }) {
  const boite = useRef<HTMLDialogElement>(null);
  // Escape keeps the change: only the explicit button loses it.
  useModalDialog(boite, garder);
  const titre = drop_question(libelle);
  return (
    <dialog ref={boite} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label={titre} data-testid="question-abandon-mise-de-cote">
      <div className="talvek-modal-sheet talvek-modal-sheet-court">
        <h2>{titre}</h2>
        <p>{DROP_CONSEQUENCE}</p>
        <div className="talvek-form-actions" style={{ flexWrap: 'wrap', gap: 8 }}>
          <button type="button" className="talvek-btn" onClick={garder}>
            Garder
          </button>
          <button type="button" className="talvek-btn destructif" data-testid="btn-confirmer-abandon" onClick={abandonner}>
            Abandonner
          </button>
        </div>
      </div>
    </dialog>
  );
}

export interface KeptAsideNoticesProps {
  misesDeCote: readonly KeptAsideView[];
  onRenvoyer: (op_uuid: string) => void;
  onAbandonner: (op_uuid: string) => void;
}

export function KeptAsideNotices({ misesDeCote, onRenvoyer, onAbandonner }: KeptAsideNoticesProps) {
  // Closed for now only: the change stays kept, and the count below brings its line back.
  const [fermees, setFermees] = useState<ReadonlySet<string>>(() => new Set());
  const [ouvertes, setOuvertes] = useState<ReadonlySet<string>>(() => new Set());
  const [question, setQuestion] = useState<KeptAsideView | null>(null);
  const basculer = (set: ReadonlySet<string>, op: string) => {
    const n = new Set(set);
    if (!n.delete(op)) n.add(op);
    return n;
  };
  const montrees = misesDeCote.filter((m) => !fermees.has(m.op_uuid));
  const cachees = misesDeCote.length - montrees.length;
  return (
    <>
      {montrees.map((m) => {
        const ouverte = ouvertes.has(m.op_uuid);
        const idVersion = `version-mise-de-cote-${m.op_uuid}`;
        return (
          <div key={m.op_uuid} className="talvek-banner-wifi-injoignable talvek-kept-aside" data-testid="message-mise-de-cote" role="status">
            <span>{kept_aside_line(m).texte}</span>{' '}
            <span className="talvek-kept-aside-actions">
              <button
                type="button"
                className="talvek-btn talvek-btn-compact"
                aria-expanded={ouverte}
                aria-controls={ouverte ? idVersion : undefined}
                onClick={() => setOuvertes((s) => basculer(s, m.op_uuid))}
              >
                {ouverte ? 'Masquer ma version' : 'Voir ma version'}
              </button>
              {kept_aside_line(m).renvoyable && (
                <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-renvoyer-mise-de-cote" onClick={() => onRenvoyer(m.op_uuid)}>
                  Renvoyer
                </button>
              )}
              <button type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-abandonner-mise-de-cote" onClick={() => setQuestion(m)}>
                Abandonner
              </button>
              <button
                type="button"
                className="talvek-btn talvek-btn-compact"
                data-testid="btn-fermer-mise-de-cote"
                aria-label={`Fermer ce message : la modification de « ${m.libelle} » reste gardée`}
                onClick={() => setFermees((s) => basculer(s, m.op_uuid))}
              >
                Fermer
              </button>
            </span>
            {ouverte && (
              <div id={idVersion}>
                <KeptVersion m={m} />
              </div>
            )}
          </div>
        );
      })}
      {cachees > 0 && (
        <button type="button" className="talvek-banner-wifi-conflits" data-testid="btn-revoir-mises-de-cote" onClick={() => setFermees(new Set())}>
          {cachees === 1 ? '1 modification gardée sur cet appareil : la revoir' : `${cachees} modifications gardées sur cet appareil : les revoir`}
        </button>
      )}
      {question && (
        <DropQuestion
          libelle={question.libelle}
          garder={() => setQuestion(null)}
          abandonner={() => {
            setQuestion(null);
            onAbandonner(question.op_uuid);
          }}
        />
      )}
    </>
  );
}
