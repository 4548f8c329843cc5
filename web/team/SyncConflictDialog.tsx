// The dialog that shows the first synchronisation conflict field by field, a column per version,
// and carries out the user's choice; nothing is overwritten without it. With one other version its
// two choices stay in view at the sheet's foot; with several, each choice sits under its column's
// heading and the comparison scrolls sideways, so that every version's values can be read. At a
// phone's width several versions are compared one at a time, picked from a list grouped by author,
// so that no column lies out of view.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { icon_image } from '../ui/icons';
import { ScrollRegion } from '../ui/ScrollRegion';
import { useModalDialog } from '../ui/modal_dialog';
import { useNarrowScreen } from '../ui/narrow_screen';
import { focus_lost, take_focus } from '../ui/view_focus';
import { focus_way_back_to_conflicts } from '../ui/way_back_focus';
import { same_record } from './conflict_store';
import type { ConflictChoice, SyncConflict } from './conflicts';
import { ConflictValue } from './ConflictValue';
import { arrival_notice, arrived_since } from './owner_choices';
import { conflict_heading, conflict_rows, type ConflictColumn, type ConflictSide } from './conflict_rows';
import type { MemberNamer } from './member_names';
import './team.css';

/** The first version's element keeps the plain name; the next ones are numbered from 2. */
const testid = (nom: string, i: number) => (i === 0 ? nom : `${nom}-${i + 1}`);

export interface SyncConflictDialogProps {
  conflits: readonly SyncConflict[];
  /** The device the dialog is shown on, which names the two versions. */
  cote: ConflictSide;
  /** Names the device of each account's version or deletion. */
  appareil?: MemberNamer;
  /** On a member's phone: names who made the owner's side ("du poste patron", "de <name>"). */
  auteur?: MemberNamer;
  resoudre: (c: SyncConflict, choix: ConflictChoice) => Promise<void>;
  reporter: () => void;
}

export function SyncConflictDialog({ conflits, cote, appareil, auteur, resoudre, reporter }: SyncConflictDialogProps) {
  const [occupe, setOccupe] = useState(false);
  const boite = useRef<HTMLDialogElement>(null);
  // Escape is "Reporter": the conflict waits, nothing is chosen.
  useModalDialog(boite, occupe ? undefined : reporter);
  // Closed once its opener is gone (the form whose save met the conflict): the focus goes to the
  // way back to the choice, never to the page itself; checked once every closing step has run.
  useEffect(() => () => void setTimeout(focus_way_back_to_conflicts, 0), []);
  const c = conflits[0] as SyncConflict | undefined;
  // The record's conflict as the dialog first showed it: what comes while it is open is said.
  const [vu, setVu] = useState(c);
  // The version compared at a phone's width, by its index among the other side's columns; another
  // record's conflict starts again from its first.
  const [comparee, setComparee] = useState(0);
  if (c && (!vu || !same_record(vu, c))) {
    setVu(c);
    setComparee(0);
  }
  const arrivees = c && vu && cote === 'proprietaire' && same_record(vu, c) ? arrived_since(vu, c) : [];
  const avis = c?.arrivee ?? (arrivees.length > 0 ? arrival_notice(arrivees) : null);
  const ligneAvis = useRef<HTMLParagraphElement>(null);
  // Taking the focus, the line keeps a second press meant for the dialog as it was from choosing.
  useEffect(() => {
    if (avis) ligneAvis.current?.focus();
  }, [avis]);
  // Each choice carried out (or failed): the chosen button, disabled meanwhile, has lost the focus
  // or holds it over another conflict now. The heading of what the dialog shows takes it, where a
  // second press of the key cannot choose again; a notice of what came keeps it.
  const titre = useRef<HTMLHeadingElement>(null);
  const [choixFaits, setChoixFaits] = useState(0);
  const etroit = useNarrowScreen();
  useEffect(() => {
    const d = boite.current;
    if (choixFaits === 0 || !d) return;
    const ici = document.activeElement;
    if (ici !== ligneAvis.current && (focus_lost() || d.contains(ici))) take_focus(titre.current);
  }, [choixFaits]);
  if (!c) return null;
  const tete = conflict_heading(c, conflits.length, cote, appareil, auteur);
  const une_a_la_fois = etroit && tete.versions.length > 1;
  const k = Math.min(comparee, tete.versions.length - 1);
  // The columns shown, by their index among all (0: the local side).
  const montrees = une_a_la_fois ? [0, k + 1] : [0, ...tete.versions.map((_, i) => i + 1)];
  const toutes = [tete.locale, ...tete.versions];
  const colonnes = montrees.map((i) => toutes[i]);
  const plusieurs = colonnes.length > 2;
  // Each choice under its column when several versions are shown or picked: nothing pinned covers a value.
  const choix_en_tete = plusieurs || une_a_la_fois;
  const choisir = async (choix: ConflictChoice) => {
    setOccupe(true);
    try {
      await resoudre(c, choix);
    } catch {
      // The conflict stays first in the list: the user can choose again.
    } finally {
      setOccupe(false);
      setChoixFaits((n) => n + 1);
    }
  };
  /** The choice of column `i` (0: the local side). */
  const bouton = (col: ConflictColumn, i: number) => (
    <button
      key={i}
      type="button"
      className={`talvek-btn${i === 0 ? ' primaire' : ''}`}
      data-testid={i === 0 ? 'conflit-garder-local' : testid('conflit-prendre-distant', i - 1)}
      disabled={occupe}
      aria-label={col.nom}
      onClick={() => void choisir(col.choix)}
    >
      {col.bouton}
    </button>
  );
  return (
    <dialog ref={boite} className="talvek-modal-backdrop" role="dialog" aria-modal="true" aria-label="Résolution de conflit de synchronisation" data-testid="modal-conflits-sync">
      <div className={`talvek-modal-sheet talvek-conflict-sheet${plusieurs ? ' talvek-conflict-many' : ''}${une_a_la_fois ? ' talvek-conflict-one' : ''}`} style={{ '--talvek-conflict-columns': colonnes.length } as CSSProperties}>
        <div className="talvek-conflict-head">
          <h3 ref={titre} tabIndex={-1}>
            {tete.titre}
          </h3>
          <button type="button" className="talvek-btn talvek-btn-compact" onClick={reporter} disabled={occupe}>
            {icon_image('fermer')}
            Reporter
          </button>
        </div>
        <p className="talvek-conflict-line">
          Module : <strong>{tete.module}</strong> · <strong data-testid="conflit-fiche">{tete.fiche}</strong> ·{' '}
          <span className="talvek-badge orange">{tete.badge}</span>
        </p>
        <p className="talvek-team-text talvek-conflict-text">{tete.texte}</p>
        {avis && (
          <p ref={ligneAvis} tabIndex={-1} role="alert" className="talvek-conflict-arrivee" data-testid="conflit-arrivee">
            {avis}
          </p>
        )}
        {une_a_la_fois && (
          <label className="talvek-conflict-pick">
            <span>Version comparée ({tete.versions.length})</span>
            <select className="talvek-input" data-testid="conflit-version-comparee" value={k} disabled={occupe} onChange={(e) => setComparee(Number(e.target.value))}>
              {tete.groupes.map((g) => (
                <optgroup key={g.nom} label={`${g.nom} (${g.colonnes.length})`}>
                  {g.colonnes.map((i) => (
                    <option key={i} value={i}>
                      {tete.versions[i].resume ?? tete.versions[i].entete}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </label>
        )}
        <ScrollRegion className="talvek-table-wrap talvek-conflict-table" nom="Comparaison des versions">
          <table className="talvek-table">
            <thead>
              <tr>
                <th>Champ</th>
                {colonnes.map((col, j) => (
                  <th key={montrees[j]}>
                    {col.entete}
                    <span className="talvek-conflict-origin" data-testid={j === 0 ? 'conflit-origine-locale' : testid('conflit-origine-distante', montrees[j] - 1)}>
                      {col.origine}
                    </span>
                  </th>
                ))}
              </tr>
              {choix_en_tete && (
                // With several versions each choice sits under its column and scrolls with it, so
                // no row of buttons ever covers the values.
                <tr className="talvek-conflict-choices">
                  <td>Choix</td>
                  {colonnes.map((col, j) => (
                    <td key={montrees[j]}>{bouton(col, montrees[j])}</td>
                  ))}
                </tr>
              )}
            </thead>
            <tbody>
              {conflict_rows(c).map((r) => {
                // Highlighted when the versions shown differ, whatever the others hold.
                const differe = montrees.some((i) => r.valeurs[i] !== r.valeurs[0]);
                return (
                  <tr key={r.cle} className={differe ? 'talvek-conflict-diff' : undefined} data-differe={differe ? '1' : undefined}>
                    <td>{r.libelle}</td>
                    {montrees.map((i, j) => (
                      <td key={i}>
                        <ConflictValue texte={r.valeurs[i]} nom={`${r.libelle} — ${colonnes[j]?.entete ?? ''}`} />
                      </td>
                    ))}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </ScrollRegion>
        {!choix_en_tete && (
          <div className="talvek-conflict-actions">
            {montrees.slice(1).map((i) => bouton(toutes[i], i))}
            {bouton(tete.locale, 0)}
          </div>
        )}
      </div>
    </dialog>
  );
}
