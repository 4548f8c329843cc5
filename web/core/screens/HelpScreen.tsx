// The help screen: the essentials, one tab per module, and the user guide on A4.
import { useState } from 'react';
import { DocumentViewer } from '../../documents/DocumentViewer';
import { action_status } from '../../documents/action_status';
import { print_official_document, save_pdf } from '../../documents/document_output';
import type { Orientation } from '../../documents/document_prefs';
import { generate_pdf_base64 } from '../../documents/pdf_engine';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import { APP_CONFIG, CERTIFICATE_ISSUER } from '../../storage/app_config';
import { today_fr } from '../../values/dates';
import type { StructureSettings } from '../../storage/settings';
import { icon_image } from '../../ui/icons';
import { on_tab_list_key, tab_stop } from '../../ui/tabs';
import { help_guide_options, help_tab_document, help_tab_required_labels, HELP_GUIDE_FILE_NAME } from './help_guide';
import './learning.css';

export interface HelpScreenProps {
  modules: readonly ModuleDefinition[];
  structure: StructureSettings;
  onOuvrirModule: (id: string) => void;
  onOuvrirFormation: () => void;
  /** Not given in collaborator mode. */
  onOuvrirMisesAJour?: () => void;
}

const DEMARRAGE = 'demarrage';
const PANEL = 'rubrique-aide';

function GettingStarted({ onOuvrirMisesAJour }: { onOuvrirMisesAJour?: () => void }) {
  return (
    <div className="talvek-aide-cartes">
      <div className="talvek-card">
        <h3>1. Travail 100 % hors ligne et données locales</h3>
        <p>
          Toutes vos données sont enregistrées directement sur votre appareil. Aucune connexion Internet n'est requise pour saisir,
          rechercher, filtrer, imprimer ou exporter vos documents PDF et CSV.
        </p>
      </div>
      <div className="talvek-card">
        <h3>2. Mises à jour ponctuelles et journal des nouveautés</h3>
        <p>
          Dans <strong>Mises à jour &amp; Nouveautés</strong>, consultez à tout moment sans Internet ce que chaque version apporte en
          français simple. Lorsque vous cliquez sur <strong>Vérifier les mises à jour</strong>, vos données sont intégralement préservées.
        </p>
        {onOuvrirMisesAJour && (
          <button type="button" className="talvek-btn" onClick={onOuvrirMisesAJour}>
            {icon_image('rafraichir', 18)} Ouvrir Mises à jour &amp; Nouveautés
          </button>
        )}
      </div>
      <div className="talvek-card">
        <h3>3. Sauvegardes chiffrées et sécurité</h3>
        <p>
          Dans <strong>Paramètres</strong>, exportez régulièrement une sauvegarde chiffrée protégée par votre phrase secrète. Verrouillez
          votre session en un clic avec le bouton cadenas dans la barre supérieure.
        </p>
      </div>
    </div>
  );
}

function ModuleHelp({ module: m, onOuvrirModule }: { module: ModuleDefinition; onOuvrirModule: (id: string) => void }) {
  return (
    <div className="talvek-card">
      <h3>{`Module : ${m.nom}`}</h3>
      <p>
        Objet géré : <strong>{m.objetCentral}</strong> · Document associé : <strong>{help_tab_document(m)}</strong>.
      </p>
      <ol className="talvek-aide-etapes">
        <li>
          Touchez le bouton carré <strong>« + »</strong> en haut à droite de la liste pour ouvrir le formulaire de création.
        </li>
        <li>
          Renseignez les champs obligatoires : <strong>{help_tab_required_labels(m)}</strong>.
        </li>
        <li>
          Ouvrez n'importe quelle ligne pour consulter la fiche complète, modifier, partager sur WhatsApp, afficher{' '}
          <strong>Aperçu &amp; PDF A4</strong> ou <strong>Imprimer</strong>.
        </li>
        <li>
          Utilisez <strong>Fiche vierge</strong> en tête de liste pour imprimer un relevé papier à remplir sur le terrain puis reporter sans
          doublon, ou <strong>CSV</strong> pour exporter / importer vos tableaux.
        </li>
      </ol>
      <button type="button" className="talvek-btn primaire" onClick={() => onOuvrirModule(m.id)}>
        {icon_image(m.icone, 18)} {`Ouvrir ${m.nom}`}
      </button>
    </div>
  );
}

export function HelpScreen({ modules, structure, onOuvrirModule, onOuvrirFormation, onOuvrirMisesAJour }: HelpScreenProps) {
  const [onglet, setOnglet] = useState(DEMARRAGE);
  const [guideOuvert, setGuideOuvert] = useState(false);
  const [orientation, setOrientation] = useState<Orientation>('portrait');
  const [statut, setStatut] = useState('');
  // Rebuilt on each action from the current catalogue, settings and orientation.
  const guide = () => help_guide_options(orientation, modules, structure, today_fr());
  const module_courant = modules.find((m) => m.id === onglet);
  const onglets = [{ id: DEMARRAGE, icone: 'aide', libelle: 'Prise en main' }, ...modules.map((m) => ({ id: m.id, icone: m.icone, libelle: m.nomCourt || m.nom }))];
  const save = (ouvrir: boolean) => action_status(() => save_pdf(guide(), HELP_GUIDE_FILE_NAME, ouvrir), 'Guide PDF enregistré.', "Échec de l'export PDF.");

  return (
    <div className="talvek-card talvek-ecran-aide" data-testid="ecran-aide">
      <div className="talvek-aide-entete">
        <div>
          <h2 className="talvek-screen-title">{`Aide interactive hors ligne — ${APP_CONFIG.nom}`}</h2>
          <p>
            Guide pas-à-pas disponible sans Internet · Assistance WhatsApp : <strong>{CERTIFICATE_ISSUER.telephoneSupport}</strong>
          </p>
        </div>
        <div className="talvek-formation-actions">
          <button
            type="button"
            className="talvek-btn"
            data-testid="btn-pdf-aide"
            onClick={() => {
              setStatut('');
              setGuideOuvert(true);
            }}
          >
            {icon_image('exporter', 18)} Guide PDF / Imprimer
          </button>
          <button type="button" className="talvek-btn primaire" onClick={onOuvrirFormation}>
            {icon_image('formation', 18)} Ouvrir la Formation
          </button>
        </div>
      </div>

      <div className="talvek-aide-onglets" role="tablist" aria-label="Rubriques d'aide" onKeyDown={on_tab_list_key}>
        {onglets.map((o, i) => (
          <button
            key={o.id}
            id={`onglet-aide-${o.id}`}
            type="button"
            role="tab"
            aria-selected={onglet === o.id}
            aria-controls={onglet === o.id ? PANEL : undefined}
            tabIndex={tab_stop(i, onglets.findIndex((x) => x.id === onglet))}
            className={`talvek-btn talvek-btn-compact${onglet === o.id ? ' primaire' : ''}`}
            onClick={() => setOnglet(o.id)}
          >
            {o.id !== DEMARRAGE && icon_image(o.icone, 16)} {o.libelle}
          </button>
        ))}
      </div>

      <div role="tabpanel" id={PANEL} aria-labelledby={`onglet-aide-${onglet}`}>
        {module_courant ? <ModuleHelp module={module_courant} onOuvrirModule={onOuvrirModule} /> : <GettingStarted onOuvrirMisesAJour={onOuvrirMisesAJour} />}
      </div>

      {guideOuvert && (
        <DocumentViewer
          {...guide()}
          typeDocument="fiche"
          signable={false}
          genererPdfBase64={() => generate_pdf_base64(guide())}
          nomFichierPdf={HELP_GUIDE_FILE_NAME}
          onChangerOrientation={setOrientation}
          onImprimer={async () => setStatut(await action_status(() => print_official_document(guide()), 'Impression prête.', 'Impression impossible.'))}
          onTelechargerPdf={async () => setStatut(await save(false))}
          onOuvrirExterne={async () => setStatut(await save(true))}
          onFermer={() => setGuideOuvert(false)}
          statutOperation={statut}
        />
      )}
    </div>
  );
}
