// First run: the owner's identifier and PIN, the country, then the organisation, in two steps.
import { useEffect, useRef, useState, type CSSProperties, type FormEvent } from 'react';
import { APP_CONFIG } from '../storage/app_config';
import { COUNTRIES } from '../storage/countries';
import { STRUCTURE_TEXT_LIMITS, type StructureSettings, type StructureTextKey } from '../storage/settings';
import { useFirstFieldFocus } from '../ui/first_field_focus';
import { useLostFocus } from '../ui/view_focus';
import { icon_image } from '../ui/icons';
import { digits_only } from './lock';
import {
  clear_wizard_draft,
  pin_confirmation_error,
  read_wizard_draft,
  wizard_error,
  type WizardError,
  type WizardField,
  wizard_structure,
  write_wizard_draft,
  type WizardDraft,
} from './owner_account';

export interface SetupWizardProps {
  onTerminer: (identifiant: string, pin: string, structure: StructureSettings) => Promise<void>;
  onRejoindreEquipe?: () => void;
}

const ratio = (pourcent: number) => ({ '--talvek-ratio': pourcent }) as CSSProperties;

export function SetupWizard({ onTerminer, onRejoindreEquipe }: SetupWizardProps) {
  const [valeurs, setValeurs] = useState<WizardDraft>(read_wizard_draft);
  const [pin, setPin] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [erreur, setErreur] = useState<WizardError | null>(null);
  const message = erreur?.message ?? '';
  // A second submit while the first account is being written would race it: it is ignored.
  const enCours = useRef(false);
  const [occupe, setOccupe] = useState(false);

  useEffect(() => write_wizard_draft(valeurs), [valeurs]);

  // A message goes as soon as the field it is about is changed.
  const effacer_pour = (champ: WizardField) => setErreur((e) => (e && e.champs.includes(champ) ? null : e));

  const changer = (cle: keyof WizardDraft) => (e: { target: { value: string } }) => {
    if (cle === 'identifiant') effacer_pour('identifiant');
    setValeurs((v) => ({ ...v, [cle]: e.target.value }));
  };

  const vers_etape_2 = () => {
    const refus = pin_confirmation_error(pin, confirmation);
    setErreur(refus);
    if (!refus) setValeurs((v) => ({ ...v, etape: 2 }));
  };

  async function soumettre(e?: FormEvent) {
    e?.preventDefault();
    if (enCours.current) return;
    const refus = wizard_error(valeurs.identifiant, pin, confirmation);
    setErreur(refus);
    if (refus) return;
    enCours.current = true;
    setOccupe(true);
    try {
      await onTerminer(valeurs.identifiant.trim(), pin, wizard_structure(valeurs));
      clear_wizard_draft();
    } catch {
      // The wizard stays with its values and its draft; the root has already shown what follows.
    } finally {
      enCours.current = false;
      setOccupe(false);
    }
  }

  const texte = (id: string, libelle: string, cle: keyof WizardDraft & StructureTextKey, part: number) => (
    <div className="talvek-field" style={ratio(part)}>
      <label htmlFor={id}>{libelle}</label>
      <input id={id} className="talvek-input" type="text" maxLength={STRUCTURE_TEXT_LIMITS[cle]} value={String(valeurs[cle])} onChange={changer(cle)} />
    </div>
  );

  const champ_pin = (id: string, libelle: string, champ: WizardField, valeur: string, changer_pin: (v: string) => void) => (
    <div className="talvek-field">
      <label htmlFor={id}>{libelle}</label>
      <input
        id={id}
        className="talvek-input"
        type="password"
        inputMode="numeric"
        pattern="[0-9]*"
        autoComplete="new-password"
        maxLength={6}
        value={valeur}
        onChange={(e) => {
          effacer_pour(champ);
          changer_pin(digits_only(e.target.value));
        }}
      />
    </div>
  );

  const etape = valeurs.etape === 2 ? 2 : 1;
  const formulaire = useRef<HTMLFormElement>(null);
  useFirstFieldFocus(formulaire, etape);
  // Where no first field takes it (a touch screen), the heading takes the focus the step's button had.
  useLostFocus(formulaire, etape);
  return (
    <main className="talvek-gate">
      <form ref={formulaire} className="talvek-card talvek-gate-card" onSubmit={soumettre} noValidate aria-busy={occupe}>
        <div className="talvek-gate-head">
          <h2 className="talvek-single-line-app">{APP_CONFIG.nom}</h2>
          <div className="talvek-gate-sub">Initialisation de l'appareil maître</div>
        </div>
        {etape === 1 ? (
          <div className="talvek-stack">
            <div className="talvek-field">
              <label htmlFor="assistant-identifiant">Identifiant du Propriétaire *</label>
              <input id="assistant-identifiant" className="talvek-input" type="text" autoComplete="username" value={valeurs.identifiant} onChange={changer('identifiant')} />
            </div>
            {champ_pin('assistant-pin', 'Code PIN personnel (6 chiffres) *', 'pin', pin, setPin)}
            {champ_pin('assistant-pin-confirmation', 'Confirmez le code PIN *', 'confirmation', confirmation, setConfirmation)}
            <div className="talvek-field">
              <label htmlFor="assistant-pays">Pays et devise (CFA / RDC hors ligne) *</label>
              <select id="assistant-pays" className="talvek-select" value={valeurs.paysCode} onChange={changer('paysCode')}>
                {COUNTRIES.map((p) => (
                  <option key={p.code} value={p.code}>{`${p.nom} (${p.indicatif} — ${p.deviseAffichee})`}</option>
                ))}
              </select>
            </div>
          </div>
        ) : (
          <div className="talvek-form-grid">
            {texte('assistant-nom', 'Nom de votre structure', 'nomOrganisme', 65)}
            {texte('assistant-ville', 'Ville de signature', 'villeSignature', 35)}
            {texte('assistant-signataire', 'Nom complet du signataire', 'signataireNom', 60)}
            {texte('assistant-fonction', 'Fonction du signataire', 'signataireFonction', 40)}
          </div>
        )}
        {message && (
          <div className="talvek-error" role="alert" style={{ marginTop: 14 }}>
            {message}
          </div>
        )}
        <div className="talvek-form-actions">
          {/* Keyed apart: each step's button goes with its step, so that its focus goes to the next step's heading. */}
          {etape === 2 ? (
            <button key="precedent" type="button" className="talvek-btn" onClick={() => setValeurs((v) => ({ ...v, etape: 1 }))}>
              Précédent
            </button>
          ) : (
            <button key="configurer" type="button" className="talvek-btn" onClick={vers_etape_2}>
              Configurer ma structure
            </button>
          )}
          <button type="submit" className="talvek-btn primaire" disabled={occupe}>
            Créer le compte et démarrer
          </button>
        </div>
        {onRejoindreEquipe && (
          <>
            <hr className="talvek-gate-sep" />
            <button type="button" className="talvek-btn talvek-btn-block" onClick={onRejoindreEquipe}>
              {icon_image('equipe')}
              Rejoindre mon équipe (Wi-Fi local)
            </button>
          </>
        )}
      </form>
    </main>
  );
}
