// The date input of record forms: masked JJ/MM/AAAA typing with live checks, segment selection
// for quick corrections on touch screens, and a calendar with direct year and decade choice.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { iso_to_date_fr, parse_date_fr, today_fr } from '../values/dates';
import {
  MONTH_NAMES_FR,
  WEEKDAY_HEADERS_FR,
  calendar_day_text,
  calendar_month_grid,
  calendar_position,
  calendar_years,
  check_date_on_leave,
  check_date_while_typing,
  date_fr_to_iso,
  date_segment_at,
  mask_date_input,
  shift_decade,
} from './date_input';
import { field_label_info } from './field_labels';
import { icon_image } from '../ui/icons';

export interface DateFieldProps {
  /** The field key; the text input is "f-<key>" like every form input. */
  id: string;
  libelle: string;
  libelleOptimise?: string;
  valeur: string;
  obligatoire?: boolean;
  erreurExterne?: string | null;
  ratioPct?: number;
  profilLargeur?: string;
  ligneIndex?: number;
  mobCol?: string;
  /** The hint line under the input; the form gives the field's hint. */
  indice?: string;
  onChange: (texte: string) => void;
}

const DOUBLE_TAP_MS = 320;

export function DateField(props: DateFieldProps) {
  const {
    id,
    libelle,
    valeur,
    obligatoire = false,
    erreurExterne,
    ratioPct = 25,
    profilLargeur = 'modere',
    ligneIndex = 0,
    mobCol = 'full',
    onChange,
  } = props;
  const info = field_label_info({ cle: id, libelle, type: 'date', obligatoire, court: true });
  const label = props.libelleOptimise || info.label;
  const indice = props.indice ?? info.hint;

  const [message, setMessage] = useState<string | null>(null);
  const [ouvert, setOuvert] = useState(false);
  const [position, setPosition] = useState(() => calendar_position(valeur));
  const dernierToucher = useRef(0);
  const cadre = useRef<HTMLDivElement>(null);
  const saisie = useRef<HTMLInputElement>(null);
  const natif = useRef<HTMLInputElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [decalage, setDecalage] = useState(0);

  // A field near the right edge opens its calendar leftwards, so it stays inside the window.
  useLayoutEffect(() => {
    if (!ouvert) {
      setDecalage(0);
      return;
    }
    const boite = popover.current?.getBoundingClientRect();
    if (!boite) return;
    const depasse = boite.right - decalage - (window.innerWidth - 8);
    setDecalage(depasse > 0 ? -Math.min(depasse, Math.max(0, boite.left - decalage - 8)) : 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- measured as the calendar opens; the offset it sets is taken out of the measure
  }, [ouvert]);

  useEffect(() => {
    if (!ouvert) return undefined;
    const fermer = () => setOuvert(false);
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') fermer();
    };
    const pression = (e: MouseEvent) => {
      if (cadre.current && !cadre.current.contains(e.target as Node)) fermer();
    };
    window.addEventListener('talvek-back-cal', fermer);
    window.addEventListener('keydown', touche);
    window.addEventListener('mousedown', pression);
    return () => {
      window.removeEventListener('talvek-back-cal', fermer);
      window.removeEventListener('keydown', touche);
      window.removeEventListener('mousedown', pression);
    };
  }, [ouvert]);

  const choisir = (texte: string) => {
    const r = parse_date_fr(texte);
    setMessage(r.valide ? null : r.erreur);
    onChange(texte);
    if (natif.current && r.valide) natif.current.value = r.iso;
    setOuvert(false);
  };

  const selectionner_segment = () => {
    const el = saisie.current;
    if (!el) return;
    const [debut, fin] = date_segment_at(el.selectionStart ?? 0);
    el.setSelectionRange(debut, Math.min(fin, el.value.length));
  };

  const basculer_calendrier = () => {
    const iso = date_fr_to_iso(valeur);
    if (natif.current && iso) natif.current.value = iso;
    setPosition(calendar_position(valeur));
    setOuvert((o) => !o);
  };

  const ouvrir_systeme = () => {
    const el = natif.current as (HTMLInputElement & { showPicker?: () => void }) | null;
    if (!el) return;
    try {
      if (typeof el.showPicker === 'function') el.showPicker();
      else el.click();
    } catch {
      el.click();
    }
  };

  const affiche = message ?? erreurExterne ?? null;
  const valide = parse_date_fr(valeur);
  const grille = calendar_month_grid(position.annee, position.mois);
  const style = { '--talvek-ratio': ratioPct } as CSSProperties;

  return (
    <div
      ref={cadre}
      className="talvek-field court"
      style={style}
      data-ratio-pct={ratioPct}
      data-profil-largeur={profilLargeur}
      data-ligne-form={ligneIndex}
      data-mob-col={mobCol}
    >
      <label htmlFor={`f-${id}`} title={info.tooltip}>
        {label}
        {obligatoire ? ' *' : ''}
        <span className="talvek-help-dot" title={indice} aria-hidden="true">
          ?
        </span>
      </label>
      <div className="talvek-date-box">
        <input
          ref={saisie}
          id={`f-${id}`}
          className="talvek-input"
          type="text"
          inputMode="numeric"
          maxLength={10}
          autoComplete="off"
          placeholder="JJ/MM/AAAA"
          title={indice}
          aria-describedby={`hint-${id}`}
          aria-invalid={affiche ? true : undefined}
          value={valeur}
          onChange={(e) => {
            const texte = mask_date_input(e.target.value);
            onChange(texte);
            const r = check_date_while_typing(texte, obligatoire);
            setMessage(r.valide ? null : (r.erreur ?? null));
          }}
          onBlur={() => setMessage(check_date_on_leave(valeur, obligatoire))}
          onDoubleClick={selectionner_segment}
          onTouchEnd={() => {
            const maintenant = Date.now();
            if (maintenant - dernierToucher.current < DOUBLE_TAP_MS) setTimeout(selectionner_segment, 0);
            dernierToucher.current = maintenant;
          }}
        />
        <button
          type="button"
          className="talvek-date-cal-btn talvek-btn talvek-btn-compact"
          title="Choisir dans le calendrier (sélection directe année / décennie)"
          aria-label={`Ouvrir le calendrier pour ${libelle}`}
          aria-expanded={ouvert}
          onClick={basculer_calendrier}
        >
          {icon_image('calendrier', 18)}
        </button>
        <input
          ref={natif}
          type="date"
          tabIndex={-1}
          aria-hidden="true"
          style={{ position: 'absolute', width: 1, height: 1, opacity: 0, pointerEvents: 'none', right: 0, bottom: 0 }}
          onChange={(e) => {
            if (e.target.value) choisir(iso_to_date_fr(e.target.value));
          }}
        />
        {ouvert && (
          <div
            className="talvek-cal-popover"
            role="dialog"
            aria-label={`Calendrier ${libelle}`}
            ref={popover}
            style={{ top: 'calc(100% + 4px)', left: decalage }}
          >
            <div className="talvek-cal-nav-row">
              <button
                type="button"
                className="talvek-cal-step"
                title="Reculer de 10 ans"
                onClick={() => setPosition((p) => ({ ...p, annee: shift_decade(p.annee, -1) }))}
              >
                -10a
              </button>
              <select
                className="talvek-cal-select"
                aria-label="Mois"
                value={position.mois}
                onChange={(e) => setPosition((p) => ({ ...p, mois: Number(e.target.value) }))}
              >
                {MONTH_NAMES_FR.map((nom, i) => (
                  <option key={nom} value={i}>
                    {nom}
                  </option>
                ))}
              </select>
              <select
                className="talvek-cal-select"
                aria-label="Année"
                value={position.annee}
                onChange={(e) => setPosition((p) => ({ ...p, annee: Number(e.target.value) }))}
              >
                {calendar_years(position.annee).map((a) => (
                  <option key={a} value={a}>
                    {a}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="talvek-cal-step"
                title="Avancer de 10 ans"
                onClick={() => setPosition((p) => ({ ...p, annee: shift_decade(p.annee, 1) }))}
              >
                +10a
              </button>
            </div>
            <div className="talvek-cal-weekdays">
              {WEEKDAY_HEADERS_FR.map((j) => (
                <span key={j}>{j}</span>
              ))}
            </div>
            <div className="talvek-cal-days">
              {Array.from({ length: grille.casesVides }, (_, i) => (
                <span key={`vide-${i}`} />
              ))}
              {Array.from({ length: grille.jours }, (_, i) => {
                const jour = i + 1;
                const texte = calendar_day_text(position.annee, position.mois, jour);
                const actif = valide.valide && valide.iso === date_fr_to_iso(texte);
                return (
                  <button
                    key={jour}
                    type="button"
                    className={`talvek-cal-day${actif ? ' actif' : ''}`}
                    onClick={() => choisir(texte)}
                  >
                    {jour}
                  </button>
                );
              })}
            </div>
            <div className="talvek-cal-foot">
              <button
                type="button"
                className="talvek-btn talvek-btn-compact"
                onClick={() => {
                  onChange(today_fr());
                  setMessage(null);
                  setOuvert(false);
                }}
              >
                Aujourd'hui
              </button>
              <button type="button" className="talvek-btn talvek-btn-compact" title="Sélecteur système" onClick={ouvrir_systeme}>
                Système
              </button>
              <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => setOuvert(false)}>
                Fermer
              </button>
            </div>
          </div>
        )}
      </div>
      <div className="talvek-field-hint" id={`hint-${id}`}>
        {indice}
      </div>
      {affiche && <div className="talvek-error">{affiche}</div>}
    </div>
  );
}
