// The owner's settings: identity, document visuals, orientations, form sizes, backups and examples.
import { useMemo, type CSSProperties, type ReactNode } from 'react';
import { COUNTRIES } from '../../storage/countries';
import { picture_verdict, type PictureKey } from '../../storage/pictures';
import { STRUCTURE_TEXT_LIMITS, type StructureSettings, type StructureTextKey } from '../../storage/settings';
import type { FormDisplayPrefs } from '../display_prefs';
import { FilePickerButton } from '../FilePickerButton';
import { OrientationSelector } from '../../documents/OrientationSelector';
import { icon_image } from '../../ui/icons';
import { on_tab_list_key, tab_stop } from '../../ui/tabs';
import { PICTURE_NAMES, quoted } from './backup_rules';
import { IMAGE_ACCEPT, SETTINGS_MESSAGES, choose_country, type ImageFlag, type ImageKey, type SettingsTab } from './settings';
import type { BackupDialogControls } from './use_backup_dialog';
import type { SettingsState } from './use_settings';

export interface SettingsScreenProps {
  etat: SettingsState;
  sauvegarde: BackupDialogControls;
  structure: StructureSettings;
  modifierStructure: (s: StructureSettings) => void;
  formPrefs: FormDisplayPrefs;
  telephone: boolean;
  rappelMiseAJour: boolean;
  onOuvrirMisesAJour: () => void;
}

const TABS: readonly [Exclude<SettingsTab, 'tous'>, string][] = [
  ['identite', 'Identité'],
  ['visuels', 'Visuels A4'],
  ['orientation', 'Orientation'],
  ['affichage', 'Affichage'],
];

const VISUALS: readonly { bouton: string; case: string; cle: ImageKey; drapeau: ImageFlag; alt: string; largeurMax: number }[] = [
  { bouton: 'Importer mon logo', case: 'Afficher mon logo sur les PDF', cle: 'logoDataUrl', drapeau: 'afficherLogo', alt: 'Aperçu logo', largeurMax: 80 },
  { bouton: 'Importer ma signature', case: 'Apposer ma signature', cle: 'signatureDataUrl', drapeau: 'apposerSignature', alt: 'Aperçu signature', largeurMax: 80 },
  { bouton: 'Importer mon cachet', case: 'Apposer mon cachet', cle: 'cachetDataUrl', drapeau: 'apposerCachet', alt: 'Aperçu cachet', largeurMax: 44 },
];

const ORIENTATIONS: readonly [string, 'fiche' | 'liste' | 'vierge'][] = [
  ['Fiches individuelles', 'fiche'],
  ['États récapitulatifs & tableaux', 'liste'],
  ['Fiches vierges terrain (PDF)', 'vierge'],
];

const SLIDERS = [
  { cle: 'hauteurChampPx', libelle: 'Hauteur', min: 40, max: 56, testId: 'slider-hauteur-champs' },
  { cle: 'espacementLibellePx', libelle: 'Écart libellé', min: 2, max: 16, testId: 'slider-espacement-libelle' },
] as const;

const row: CSSProperties = { display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 10 };
const heading: CSSProperties = { margin: '0 0 12px', fontSize: 16 };

/** Shown once a text reaches its limit, so typing that stops there is understood. */
function LengthLimit({ valeur, max }: { valeur: string; max: number }) {
  return valeur.length >= max ? <span className="talvek-field-limit">{`${max} caractères au plus.`}</span> : null;
}

function TextField(p: { libelle: string; valeur: string; cle: StructureTextKey; onChange: (v: string) => void; testId?: string; court?: boolean }) {
  const max = STRUCTURE_TEXT_LIMITS[p.cle];
  return (
    <label className={`talvek-field${p.court ? ' court' : ''}`}>
      <span>{p.libelle}</span>
      <input className="talvek-input" type="text" maxLength={max} value={p.valeur} data-testid={p.testId} onChange={(e) => p.onChange(e.target.value)} />
      <LengthLimit valeur={p.valeur} max={max} />
    </label>
  );
}

/** Stored pictures the application did not draw: the start draws them again, so those left could not be drawn. */
function pictures_to_choose_again(images: Record<PictureKey, string | undefined>): PictureKey[] {
  return (Object.keys(images) as PictureKey[]).filter((cle) => !!images[cle] && picture_verdict(images[cle]) !== 'garder');
}

function PicturesToChooseAgain({ cles }: { cles: PictureKey[] }) {
  const un = cles.length === 1;
  const [nom, accord, pronom] = un ? ['Visuel', '', 'le'] : ['Visuels', 's', 'les'];
  return (
    <div className="talvek-alert-info talvek-alert-warn" role="status" data-testid="visuels-a-reprendre">
      <strong>{`${nom} à importer de nouveau : ${quoted(cles.map((c) => PICTURE_NAMES[c]))}.`}</strong>{' '}
      {`Enregistré${accord} par une version précédente, ${un ? 'il est illisible, trop lourd' : 'ils sont illisibles, trop lourds'} (plus de 1\u00A0600\u00A0px ou de 512\u00A0Kio) ou ${un ? 'trop long' : 'trop longs'} à lire, et ${un ? "n'a" : "n'ont"} pas pu être redessiné${accord} : les appareils de votre équipe ne ${pronom} reçoivent pas et vos documents ne peuvent pas ${un ? "l'imprimer" : 'les imprimer'}. Importez-${pronom} de nouveau dans « Visuels A4 ».`}
    </div>
  );
}

const tab_id = (t: SettingsTab) => `onglet-parametres-${t}`;
const panel_id = (t: SettingsTab) => `rubrique-parametres-${t}`;

/** A section of the screen, the panel its tab shows. */
function SettingsPanel({ onglet, children }: { onglet: SettingsTab; children: ReactNode }) {
  return (
    <div role="tabpanel" id={panel_id(onglet)} aria-labelledby={tab_id(onglet)}>
      {children}
    </div>
  );
}

export function SettingsScreen(p: SettingsScreenProps) {
  const { etat, structure: s, modifierStructure: set } = p;
  const montre = (t: SettingsTab) => etat.onglet === 'tous' || etat.onglet === t;
  const unite = p.telephone ? 'dp' : 'px';
  const aReprendre = useMemo(
    () => pictures_to_choose_again({ logoDataUrl: s.logoDataUrl, signatureDataUrl: s.signatureDataUrl, cachetDataUrl: s.cachetDataUrl }),
    [s.logoDataUrl, s.signatureDataUrl, s.cachetDataUrl],
  );
  return (
    <div data-testid="ecran-parametres" style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <h2 className="talvek-visually-hidden">Paramètres</h2>
      <div className="talvek-param-tabs">
        <div className="talvek-param-tabs" role="tablist" aria-label="Rubriques des paramètres" onKeyDown={on_tab_list_key}>
          {TABS.map(([t, libelle], i) => (
            <button
              key={t}
              id={tab_id(t)}
              type="button"
              role="tab"
              aria-selected={etat.onglet === t}
              aria-controls={montre(t) ? panel_id(t) : undefined}
              tabIndex={tab_stop(i, TABS.findIndex(([o]) => o === etat.onglet))}
              className={`talvek-param-tab${etat.onglet === t ? ' actif' : ''}`}
              data-testid={`param-tab-${t}`}
              onClick={() => etat.choisirOnglet(t)}
            >
              {libelle}
            </button>
          ))}
        </div>
        {/* Not a tab: it shows every section at once. */}
        {etat.onglet !== 'tous' && (
          <button type="button" className="talvek-param-tab" data-testid="param-tab-tous" onClick={etat.toutAfficher}>
            Tout afficher
          </button>
        )}
      </div>

      {etat.message && (
        <div className="talvek-alert-info" data-testid="message-parametres" style={{ ...row, justifyContent: 'space-between' }}>
          <span style={{ whiteSpace: 'pre-line' }}>{etat.message}</span>
          <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => etat.setMessage('')}>
            Fermer
          </button>
        </div>
      )}

      {aReprendre.length > 0 && <PicturesToChooseAgain cles={aReprendre} />}

      {montre('identite') && (
        <SettingsPanel onglet="identite">
          <form
            className="talvek-card"
            onSubmit={(e) => {
              e.preventDefault();
              void etat.save_structure_settings(s);
            }}
          >
            <h2 style={heading}>Identité de votre entreprise et documents A4</h2>
            <div className="talvek-form-grid">
              <TextField libelle="Entreprise *" cle="nomOrganisme" valeur={s.nomOrganisme} testId="param-nom-org" onChange={(v) => set({ ...s, nomOrganisme: v })} />
              <label className="talvek-field">
                <span>Pays & devise</span>
                <select className="talvek-select" data-testid="param-pays" value={s.paysCode} onChange={(e) => set(choose_country(s, e.target.value))}>
                  {COUNTRIES.map((c) => (
                    <option key={c.code} value={c.code}>{`${c.nom} (${c.indicatif} — ${c.deviseAffichee})`}</option>
                  ))}
                </select>
              </label>
              <TextField libelle="Ville signature" cle="villeSignature" court valeur={s.villeSignature} onChange={(v) => set({ ...s, villeSignature: v })} />
              <TextField libelle="Fonction" cle="signataireFonction" court valeur={s.signataireFonction} onChange={(v) => set({ ...s, signataireFonction: v })} />
              <TextField libelle="Signataire" cle="signataireNom" valeur={s.signataireNom} onChange={(v) => set({ ...s, signataireNom: v })} />
              <label className="talvek-field">
                <span>Mentions en-tête A4</span>
                <textarea
                  className="talvek-textarea"
                  rows={3}
                  maxLength={STRUCTURE_TEXT_LIMITS.mentionsDroite}
                  data-testid="param-mentions"
                  value={s.mentionsDroite}
                  onChange={(e) => set({ ...s, mentionsDroite: e.target.value })}
                />
                <LengthLimit valeur={s.mentionsDroite} max={STRUCTURE_TEXT_LIMITS.mentionsDroite} />
              </label>
            </div>
            <div style={{ marginTop: 12 }}>
              <button type="submit" className="talvek-btn primaire" data-testid="btn-sauver-structure">
                Enregistrer l'identité
              </button>
            </div>
          </form>
        </SettingsPanel>
      )}

      {montre('visuels') && (
        <SettingsPanel onglet="visuels">
          <div className="talvek-card">
            <h2 style={heading}>Logo, signature et cachet client sur vos documents A4 (UNI-17)</h2>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
              {VISUALS.map((v) => {
                const lecture = etat.lectures.includes(v.cle);
                return (
                  <div key={v.cle} style={row}>
                    <FilePickerButton
                      libelle={v.bouton}
                      icone="importer"
                      accept={IMAGE_ACCEPT}
                      testId={`import-${v.cle}`}
                      occupe={lecture}
                      onChange={(e) => void etat.import_settings_image(e, v.cle, v.drapeau)}
                    />
                    <label style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
                      <input
                        type="checkbox"
                        className="talvek-checkbox"
                        data-testid={`case-${v.drapeau}`}
                        checked={s[v.drapeau] === true}
                        onChange={(e) => void etat.save_structure_settings({ ...s, [v.drapeau]: e.target.checked })}
                      />
                      {v.case}
                    </label>
                    {aReprendre.includes(v.cle) ? (
                      <span className="talvek-field-limit" data-testid={`a-reprendre-${v.cle}`}>
                        À importer de nouveau
                      </span>
                    ) : s[v.cle] && (
                      <img
                        src={s[v.cle]}
                        alt={v.alt}
                        style={{ height: 34, maxWidth: v.largeurMax, objectFit: 'contain', background: '#fff', border: '1px solid var(--talvek-border)', padding: 2, borderRadius: 4 }}
                      />
                    )}
                    {/* Always present, and outside the busy button, so that the words said while the picture is read are announced. */}
                    <span role="status" className="talvek-picture-reading" data-testid={`lecture-${v.cle}`}>
                      {lecture && (
                        <>
                          <span className="talvek-picture-reading-mark" aria-hidden="true" />
                          Lecture de l'image…
                        </>
                      )}
                    </span>
                  </div>
                );
              })}
              <div>
                <button
                  type="button"
                  className="talvek-btn"
                  onClick={() =>
                    void etat.save_structure_settings(
                      { ...s, apposerSignature: false, apposerCachet: false },
                      SETTINGS_MESSAGES.manuscrit,
                    )
                  }
                >
                  Retour au manuscrit
                </button>
              </div>
            </div>
          </div>
        </SettingsPanel>
      )}

      {montre('orientation') && (
        <SettingsPanel onglet="orientation">
          <div className="talvek-card" data-testid="bloc-orientation-parametres">
            <h2 style={heading}>Orientation par défaut des impressions et exports PDF</h2>
            <p style={{ margin: '0 0 12px', color: 'var(--talvek-text-muted)', fontSize: 14 }}>
              Choisissez l'orientation mémorisée (Portrait ou Paysage) pour vos impressions directes et fichiers PDF. Vous pouvez aussi la modifier à
              tout moment juste avant d'imprimer ou d'exporter.
            </p>
            <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
              {ORIENTATIONS.map(([libelle, kind]) => (
                <div key={kind} style={row}>
                  <strong style={{ minWidth: 220 }}>{libelle}</strong>
                  <OrientationSelector
                    valeur={etat.orientations[kind]}
                    typeDocument={kind}
                    testIdPrefix={`param-orientation-${kind}`}
                    onChange={(o) => etat.change_orientation(kind, o)}
                  />
                </div>
              ))}
              <div>
                <button type="button" className="talvek-btn" data-testid="btn-reset-orientation" onClick={etat.restore_orientations}>
                  Rétablir les recommandations (Portrait / Paysage)
                </button>
              </div>
            </div>
          </div>
        </SettingsPanel>
      )}

      {montre('affichage') && (
        <SettingsPanel onglet="affichage">
          <div className="talvek-card">
            <h2 style={heading}>Affichage des formulaires, sauvegardes chiffrées et mises à jour</h2>
            <div style={{ ...row, gap: 20 }}>
              {SLIDERS.map((r) => (
                <label key={r.cle} style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
                  <span>{`${r.libelle} (${p.formPrefs[r.cle]} ${unite})`}</span>
                  <input
                    type="range"
                    min={r.min}
                    max={r.max}
                    step={1}
                    data-testid={r.testId}
                    value={p.formPrefs[r.cle]}
                    onChange={(e) => etat.change_form_prefs({ ...p.formPrefs, [r.cle]: Number(e.target.value) })}
                  />
                </label>
              ))}
            </div>
            <div data-testid="apercu-reglages-form" className="talvek-alert-info" style={{ margin: '12px 0' }}>
              <div style={{ fontWeight: 700, marginBottom: 8 }}>Aperçu immédiat (mémorisé pour votre compte)</div>
              <label className="talvek-field" style={{ gap: p.formPrefs.espacementLibellePx }}>
                <span>Exemple de libellé</span>
                <input
                  className="talvek-input"
                  readOnly
                  style={{ height: p.formPrefs.hauteurChampPx }}
                  value={p.telephone ? 'Saisie 40 dp / 2 dp — compacte et confortable' : 'Saisie confortable 16 px — hauteur et espacement appliqués'}
                />
              </label>
            </div>
            <div style={{ ...row, gap: 8 }}>
              <button type="button" className="talvek-btn" data-testid="btn-reset-reglages-form" onClick={etat.reset_form_prefs}>
                {p.telephone ? 'Rétablir (40 dp / 2 dp)' : 'Rétablir les valeurs par défaut'}
              </button>
              <button type="button" className="talvek-btn" data-testid="param-ouvrir-mises-a-jour" onClick={p.onOuvrirMisesAJour}>
                {icon_image('rafraichir', 18)}
                Mises à jour & Nouveautés
                {p.rappelMiseAJour && <span className="talvek-maj-dot" aria-hidden="true" />}
              </button>
              <button type="button" className="talvek-btn primaire" data-testid="btn-exporter-sauvegarde" onClick={p.sauvegarde.open_backup_export}>
                {icon_image('exporter', 18)}
                Exporter sauvegarde AES-256-GCM
              </button>
              <FilePickerButton
                libelle="Restaurer sauvegarde"
                icone="importer"
                accept="application/json,.json"
                testId="input-restaurer-sauvegarde"
                onChange={(e) => void p.sauvegarde.pick_backup_file(e)}
              />
              <button type="button" className="talvek-btn" data-testid="btn-generer-exemples" onClick={() => void etat.generate_examples()}>
                Générer des exemples
              </button>
              <button type="button" className="talvek-btn destructif" data-testid="btn-effacer-exemples" onClick={() => void etat.erase_examples()}>
                Effacer les exemples
              </button>
            </div>
          </div>
        </SettingsPanel>
      )}
    </div>
  );
}
