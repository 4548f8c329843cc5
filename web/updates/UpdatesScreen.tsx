// The updates screen: the check on request, the verified installation, and the release notes.
import { useEffect, useRef, useState } from 'react';
import { icon_image } from '../ui/icons';
import { on_tab_list_key, tab_stop } from '../ui/tabs';
import { focus_lost, take_focus } from '../ui/view_focus';
import { APP_CONFIG } from '../storage/app_config';
import { app_database, type FoyoraDatabase } from '../storage/db';
import { NOTES_FILTERS, filter_test_id, filtered_notes, points_label, release_notes_info, type ChangeCategory, type NotesFilter } from './release_notes';
import { last_update_check_date } from './update_storage';
import { progress_figures, progress_width, size_suffix } from './updates_screen_state';
import { useUpdatesScreen } from './use_updates_screen';
import './updates.css';

export interface UpdatesScreenProps {
  utilisateur: string;
  onRappelAcquitte: () => void;
  db?: FoyoraDatabase;
}

const NOTES_PANEL = 'journal-nouveautes';
const CATEGORY_BADGE: Record<ChangeCategory, string> = { Nouveautés: 'vert', Améliorations: 'neutre', Corrections: 'orange' };

export function UpdatesScreen({ utilisateur, onRappelAcquitte, db = app_database() }: UpdatesScreenProps) {
  const { etat, verifier, installer, lancer, reessayer } = useUpdatesScreen(db, utilisateur, onRappelAcquitte);
  const [filtre, setFiltre] = useState<NotesFilter>('Tout');
  const { garantie, notes } = release_notes_info();
  const derniere = last_update_check_date();
  const m = etat.manifeste;
  const version = m ? String(m.latest_version ?? '') : '';

  // The pressed button is disabled while its action runs, and « Réessayer » goes once pressed: the
  // focus then follows what the action says (its message, or « Réessayer » after a failure) rather
  // than falling to the page. Elsewhere in the screen, it stays where the user put it.
  const boutonVerifier = useRef<HTMLButtonElement>(null);
  const boutonInstaller = useRef<HTMLButtonElement>(null);
  const message = useRef<HTMLDivElement>(null);
  const reessai = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const actif = document.activeElement;
    const suit = focus_lost() || actif === boutonVerifier.current || actif === boutonInstaller.current || actif === message.current;
    if (suit) take_focus(reessai.current ?? message.current);
  }, [etat.verification, etat.installation, etat.statut, etat.erreur]);

  return (
    <div className="talvek-maj" data-testid="ecran-mises-a-jour">
      <section className="talvek-card">
        <div className="talvek-maj-head">
          <div>
            <h2 className="talvek-screen-title">Mises à jour &amp; Nouveautés</h2>
            <div className="talvek-maj-sub">
              Version installée : <strong data-testid="maj-version-actuelle">{APP_CONFIG.version}</strong>
              {derniere ? ` · Dernière vérification : ${derniere}` : ' · 100 % hors ligne par défaut'}
            </div>
          </div>
          <button
            ref={boutonVerifier}
            type="button"
            className="talvek-btn primaire"
            data-testid="btn-verifier-mises-a-jour"
            disabled={etat.verification || etat.installation}
            onClick={() => void verifier()}
          >
            {icon_image('rafraichir', 16)}
            <span>{etat.verification ? 'Vérification…' : 'Vérifier les mises à jour'}</span>
          </button>
        </div>
        <div className="talvek-maj-garantie" data-testid="garantie-maj-sans-perte">
          {garantie} Aucune connexion Internet automatique n'est jamais lancée sans votre accord.
        </div>
      </section>

      {etat.statut !== '' && (
        <div ref={message} className="talvek-alert-info" role="status" data-testid="statut-verification-maj">
          {etat.statut}
        </div>
      )}

      {etat.erreur !== '' && (
        <div className="talvek-error talvek-maj-erreur" role="alert" data-testid="erreur-maj">
          <span>{etat.erreur}</span>
          <button ref={reessai} type="button" className="talvek-btn talvek-btn-compact" data-testid="btn-reessayer-maj" onClick={() => void reessayer()}>
            Réessayer
          </button>
        </div>
      )}

      {m && (
        <section className="talvek-card talvek-maj-dispo" data-testid="carte-maj-disponible">
          <strong>Nouvelle version {version} prête à installer</strong>
          <div className="talvek-maj-sub">
            Empreinte vérifiée : <code>{String(m.sha256_binaire ?? '').slice(0, 16)}…</code>
            {size_suffix(m)}
          </div>
          <div>
            <button
              ref={boutonInstaller}
              type="button"
              className="talvek-btn primaire"
              data-testid="btn-installer-maj"
              disabled={etat.installation}
              onClick={() => void installer()}
            >
              {icon_image('exporter', 16)}
              <span>{etat.installation ? 'Téléchargement sécurisé…' : `Télécharger et installer v${version}`}</span>
            </button>
          </div>
          {etat.progression && (
            <div className="talvek-maj-progression" data-testid="barre-progression-maj">
              <div className="talvek-maj-progression-ligne">
                <span>{etat.progression.etape}</span>
                <span>{progress_figures(etat.progression)}</span>
              </div>
              <div className="talvek-maj-barre">
                <div style={{ width: progress_width(etat.progression.pct) }} />
              </div>
            </div>
          )}
          {etat.lancementEnAttente && (
            <div>
              <button type="button" className="talvek-btn primaire" onClick={() => void lancer()}>
                Lancer l'installation maintenant
              </button>
            </div>
          )}
        </section>
      )}

      <section className="talvek-card">
        <h3 className="talvek-maj-titre-notes">Journal des nouveautés (consultable sans Internet)</h3>
        <div className="talvek-maj-filtres" role="tablist" aria-label="Filtrer le journal des modifications" onKeyDown={on_tab_list_key}>
          {NOTES_FILTERS.map((f, i) => (
            <button
              key={f}
              id={filter_test_id(f)}
              type="button"
              role="tab"
              aria-selected={filtre === f}
              aria-controls={filtre === f ? NOTES_PANEL : undefined}
              tabIndex={tab_stop(i, NOTES_FILTERS.indexOf(filtre))}
              className={`talvek-btn talvek-btn-compact${filtre === f ? ' primaire' : ''}`}
              data-testid={filter_test_id(f)}
              onClick={() => setFiltre(f)}
            >
              {f}
            </button>
          ))}
        </div>
        <div role="tabpanel" id={NOTES_PANEL} aria-labelledby={filter_test_id(filtre)}>
          {filtered_notes(notes, filtre).map((n) => {
            const premiere = n.version === notes[0].version;
            return (
              <details key={n.version} open={premiere} className="talvek-maj-bloc" data-testid={`bloc-version-${n.version}`}>
                <summary>
                  <span>
                    Version {n.version} — {n.date}
                    {premiere ? ' (Version actuelle)' : ''}
                  </span>
                  <span className={`talvek-badge ${premiere ? 'vert' : 'gris'}`}>{points_label(n.changements.length)}</span>
                </summary>
                <p className="talvek-maj-resume">{n.resume}</p>
                <ul className="talvek-maj-changements">
                  {n.changements.map((c) => (
                    <li key={c.texte}>
                      <span className={`talvek-badge-mob ${CATEGORY_BADGE[c.categorie]}`}>{c.categorie}</span> {c.texte}
                    </li>
                  ))}
                </ul>
              </details>
            );
          })}
        </div>
      </section>
    </div>
  );
}
