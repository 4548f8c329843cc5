// The training screen: progress per module, practice in training mode, the graded quiz, the quiz
// documents, the module certificates and the final diploma.
import { useEffect, useRef } from 'react';
import { CertificatePreview } from '../../documents/CertificatePreview';
import { DocumentViewer } from '../../documents/DocumentViewer';
import { action_status } from '../../documents/action_status';
import { print_official_document, save_pdf } from '../../documents/document_output';
import { generate_pdf_base64 } from '../../documents/pdf_engine';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import { APP_CONFIG } from '../../storage/app_config';
import { today_fr } from '../../values/dates';
import type { FoyoraDatabase } from '../../storage/db';
import type { StructureSettings } from '../../storage/settings';
import { icon_image } from '../../ui/icons';
import {
  build_quiz,
  is_passed,
  module_badge,
  training_document_file_name,
  training_document_options,
  training_progress,
  TRAINING_PASS_MARK,
} from './training';
import { useTraining, type TrainingDocumentRequest } from './use_training';
import './learning.css';

export interface TrainingScreenProps {
  db: FoyoraDatabase;
  modules: readonly ModuleDefinition[];
  apprenant: string;
  structure: StructureSettings;
  onDemarrerPratique: (moduleId: string) => void;
}

function QuizDocumentPreview({
  request,
  t,
  apprenant,
  structure,
}: {
  request: TrainingDocumentRequest;
  t: ReturnType<typeof useTraining>;
  apprenant: string;
  structure: StructureSettings;
}) {
  const { nature, module } = request;
  const options = () =>
    training_document_options(nature, module, t.orientationDocument, apprenant, t.resultats[module.id]?.note, structure, today_fr());
  const fichier = training_document_file_name(nature, module.id);
  return (
    <DocumentViewer
      {...options()}
      typeDocument="fiche"
      genererPdfBase64={() => generate_pdf_base64(options())}
      nomFichierPdf={fichier}
      onChangerOrientation={t.setOrientationDocument}
      onImprimer={async () => t.setStatut(await action_status(() => print_official_document(options()), 'Impression prête.'))}
      onTelechargerPdf={async () => t.setStatut(await action_status(() => save_pdf(options(), fichier, false), 'Document PDF enregistré.'))}
      onOuvrirExterne={async () => t.setStatut(await action_status(() => save_pdf(options(), fichier, true), 'Document PDF ouvert.'))}
      onFermer={t.close_viewer}
      statutOperation={t.statut}
    />
  );
}

export function TrainingScreen({ db, modules, apprenant, structure, onDemarrerPratique }: TrainingScreenProps) {
  const t = useTraining(db, modules, apprenant);
  const progression = training_progress(modules, t.resultats);
  const quiz = t.quizModule ? build_quiz(t.quizModule) : [];
  const quizRef = useRef<HTMLFormElement>(null);
  const messageRef = useRef<HTMLDivElement>(null);
  // The quiz and the marking message sit above the module cards: bring them into view.
  // Braced: recent browsers return a promise from scrollIntoView, which React would take for a cleanup.
  useEffect(() => {
    quizRef.current?.scrollIntoView?.({ block: 'start' });
  }, [t.quizModule]);
  useEffect(() => {
    messageRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [t.message]);

  return (
    <div className="talvek-card talvek-ecran-formation" data-testid="ecran-formation">
      <h2 className="talvek-screen-title">{`Formation officielle — ${APP_CONFIG.nom}`}</h2>
      <p className="talvek-formation-ligne">
        Apprenant : <strong>{apprenant}</strong> · Progression :{' '}
        <strong>{`${progression.reussis} module(s) réussi(s) sur ${progression.total}`}</strong>{' '}
        {`(seuil de réussite : ${TRAINING_PASS_MARK}/20).`}
      </p>

      {t.message && (
        <div ref={messageRef} className="talvek-card talvek-alert-info talvek-formation-message" role="status">
          <span>{t.message}</span>
          <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => t.setMessage('')}>
            Fermer
          </button>
        </div>
      )}

      {t.quizModule && (
        <form
          ref={quizRef}
          className="talvek-card talvek-quiz-formation"
          data-testid="quiz-formation"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void t.grade_quiz();
          }}
        >
          <div className="talvek-formation-entete">
            <h3>{`Évaluation vérifiée — ${t.quizModule.nom} (notée sur 20)`}</h3>
            <button type="button" className="talvek-btn talvek-btn-compact" onClick={() => t.open_document('sujet', t.quizModule!)}>
              {icon_image('imprimer', 18)} Sujet PDF / Imprimer
            </button>
          </div>
          {quiz.map((q, i) => (
            <fieldset key={q.id} className="talvek-quiz-question">
              <legend>{`Question ${i + 1}/5 — ${q.enonce}`}</legend>
              {q.options.map((o, k) => (
                <label key={k} className="talvek-quiz-option">
                  <input type="radio" name={`quiz-${q.id}`} checked={t.reponses[q.id] === k} onChange={() => t.answer(q.id, k)} />
                  <span>{o}</span>
                </label>
              ))}
            </fieldset>
          ))}
          <div className="talvek-formation-actions">
            <button type="button" className="talvek-btn" onClick={t.close_quiz}>
              Annuler
            </button>
            <button type="submit" className="talvek-btn primaire" data-testid="soumettre-quiz-formation">
              Corriger et noter (/20)
            </button>
          </div>
        </form>
      )}

      <div className="talvek-formation-modules">
        {modules.map((m) => {
          const r = t.resultats[m.id];
          const badge = module_badge(r);
          const reussi = is_passed(r);
          return (
            <div key={m.id} className="talvek-card talvek-formation-module" data-testid={`formation-${m.id}`}>
              <div className="talvek-formation-entete">
                <strong>{m.nom}</strong>
                <span className={`talvek-badge ${badge.ton}`}>{badge.libelle}</span>
              </div>
              <p className="talvek-formation-detail">
                {`Exercice guidé sur « ${m.objetCentral} » · Fiches d'entraînement créées : `}
                <strong>{t.pratique[m.id] ?? 0}</strong> · Note :{' '}
                <strong>{r?.note !== undefined ? `${r.note}/20` : 'À évaluer'}</strong>
              </p>
              <div className="talvek-formation-actions">
                <button type="button" className="talvek-btn primaire" onClick={() => onDemarrerPratique(m.id)}>
                  {icon_image('formation', 18)} S'entraîner en mode formation
                </button>
                <button type="button" className="talvek-btn" data-testid={`evaluer-${m.id}`} onClick={() => t.open_quiz(m)}>
                  Passer l'évaluation (/20)
                </button>
                <button type="button" className="talvek-btn" data-testid={`sujet-pdf-${m.id}`} onClick={() => t.open_document('sujet', m)}>
                  Sujet PDF
                </button>
                {reussi && (
                  <>
                    <button type="button" className="talvek-btn" data-testid={`corrige-pdf-${m.id}`} onClick={() => t.open_document('corrige', m)}>
                      Corrigé PDF
                    </button>
                    <button type="button" className="talvek-btn" data-testid={`certificat-${m.id}`} onClick={() => t.open_certificate(m)}>
                      {icon_image('certificat', 18)} Certificat officiel
                    </button>
                  </>
                )}
              </div>
            </div>
          );
        })}
      </div>

      {progression.tousReussis && (
        <div className="talvek-card talvek-formation-diplome">
          <strong>Diplôme officiel TALVEK de fin de formation acquis</strong>
          <p>{`Tous les 5 modules ont atteint le seuil de ${TRAINING_PASS_MARK}/20.`}</p>
          <button type="button" className="talvek-btn primaire" data-testid="ouvrir-diplome-officiel" onClick={t.open_diploma}>
            {icon_image('diplome', 18)} Ouvrir le diplôme officiel TALVEK
          </button>
        </div>
      )}

      {t.titre && (
        <CertificatePreview
          options={t.titre}
          orientation={t.orientationTitre}
          structure={structure}
          statut={t.statut}
          onStatut={t.setStatut}
          onChangerOrientation={t.setOrientationTitre}
          onFermer={t.close_viewer}
        />
      )}
      {t.document && <QuizDocumentPreview request={t.document} t={t} apprenant={apprenant} structure={structure} />}
    </div>
  );
}
