// A text of tens of thousands of characters or more, edited in the form one part at a time: one box
// holding the whole would be laid out in full at each drawing and hold the page for seconds. The
// parts, joined in order, are the value; nothing of it is cut.
import { useEffect, useRef, useState } from 'react';
import { is_long_text, part_at, text_parts, with_part } from './long_value';

export interface LongTextInputProps {
  id: string;
  valeur: string;
  className: string;
  placeholder?: string;
  title?: string;
  describedBy: string;
  /** A one-line field: Enter submits the form, as in its usual input. */
  uneLigne: boolean;
  /** Where the caret stood in the whole value when its box became this one: it takes the focus there. */
  curseur?: number | null;
  onChange: (valeur: string) => void;
}

export function LongTextInput({ id, valeur, className, placeholder, title, describedBy, uneLigne, curseur, onChange }: LongTextInputProps) {
  const [parts, setParts] = useState(() => text_parts(valeur));
  const [source, setSource] = useState(valeur);
  const [depart] = useState(() => (curseur === null || curseur === undefined ? null : part_at(parts, curseur)));
  const [index, setIndex] = useState(depart?.index ?? 0);
  const boite = useRef<HTMLTextAreaElement>(null);
  // A value set from elsewhere (not typed here) is cut into parts again.
  if (valeur !== source) {
    setSource(valeur);
    if (valeur !== parts.join('')) {
      setParts(text_parts(valeur));
      setIndex(0);
    }
  }
  const courant = Math.min(index, parts.length - 1);
  useEffect(() => {
    if (boite.current) boite.current.scrollTop = 0;
  }, [courant]);
  useEffect(() => {
    if (!depart || !boite.current) return;
    boite.current.focus();
    boite.current.setSelectionRange(depart.offset, depart.offset);
  }, [depart]);
  // Where the caret goes in the part shown once a paste made its part long and the value was cut again.
  const caret = useRef<number | null>(null);
  useEffect(() => {
    if (caret.current === null || !boite.current) return;
    boite.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });

  /** The part shown now reads `partie`, the caret at `fin` in it. */
  const edit_part = (partie: string, fin: number) => {
    const suivantes = with_part(parts, courant, partie);
    const valeurEntiere = suivantes.join('');
    if (is_long_text(partie)) {
      // This part became as long as a whole long text: one box holding it would be laid out in full
      // (seconds for a long unbroken word). The value is cut again, and the part holding the caret
      // is shown, the caret where it stood.
      const position = parts.slice(0, courant).reduce((n, p) => n + p.length, 0) + fin;
      const recoupees = text_parts(valeurEntiere);
      const ou = part_at(recoupees, position);
      caret.current = ou.offset;
      setParts(recoupees);
      setIndex(ou.index);
    } else setParts(suivantes);
    onChange(valeurEntiere);
  };
  const editer = useRef(edit_part);
  editer.current = edit_part;
  // A paste or a text put in at once that would make the part long never reaches the box: laying it
  // out there (on a phone above all) holds the page for seconds before any input event. It is put
  // in the value here, and the box shows the part where it ends.
  useEffect(() => {
    const el = boite.current;
    if (!el) return;
    const avant = (e: InputEvent) => {
      // A composition's text cannot be kept from the box; it is short, and the input event cuts it again.
      if (!e.cancelable || !e.inputType.startsWith('insert')) return;
      const texte = e.data ?? e.dataTransfer?.getData('text/plain') ?? null;
      if (texte === null) return;
      const partie = `${el.value.slice(0, el.selectionStart)}${texte}${el.value.slice(el.selectionEnd)}`;
      if (!is_long_text(partie)) return;
      e.preventDefault();
      editer.current(partie, el.selectionStart + texte.length);
    };
    el.addEventListener('beforeinput', avant);
    return () => el.removeEventListener('beforeinput', avant);
  }, []);

  return (
    <div className="talvek-texte-long">
      <p className="talvek-texte-long-note">{`Texte long de ${valeur.length.toLocaleString('fr-FR')} caractères : il s'affiche et se modifie partie par partie.`}</p>
      <textarea
        ref={boite}
        id={id}
        className={`${className} talvek-texte-long-boite`}
        placeholder={placeholder}
        title={title}
        aria-describedby={describedBy}
        value={parts[courant]}
        onChange={(e) => edit_part(e.target.value, e.target.selectionEnd ?? e.target.value.length)}
        onKeyDown={(e) => {
          if (uneLigne && e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            e.currentTarget.form?.requestSubmit();
          }
        }}
      />
      <div className="talvek-texte-long-parties">
        <button type="button" className="talvek-btn talvek-btn-compact" disabled={courant === 0} onClick={() => setIndex(courant - 1)}>
          ‹ Précédente
        </button>
        <span className="talvek-texte-long-choix">
          Partie{' '}
          <select className="talvek-select" aria-label="Partie affichée" value={courant} onChange={(e) => setIndex(Number(e.target.value))}>
            {parts.map((_, i) => (
              <option key={i} value={i}>
                {i + 1}
              </option>
            ))}
          </select>{' '}
          sur {parts.length}
        </span>
        <button type="button" className="talvek-btn talvek-btn-compact" disabled={courant === parts.length - 1} onClick={() => setIndex(courant + 1)}>
          Suivante ›
        </button>
      </div>
    </div>
  );
}
