// The training screen's state: results and practice counts, the open quiz, and the title or
// quiz document being previewed.
import { useCallback, useEffect, useState } from 'react';
import type { CertificateOptions } from '../../documents/certificate';
import type { Orientation } from '../../documents/document_prefs';
import type { ModuleDefinition } from '../../catalogue/catalogue_model';
import type { FoyoraDatabase } from '../../storage/db';
import { today_fr } from '../../values/dates';
import { diploma_options, module_certificate_options, type QuizAnswers, type StoredResults, type TrainingDocumentNature } from './training';
import { load_training_state, record_quiz_attempt } from './training_store';

export interface TrainingDocumentRequest {
  nature: TrainingDocumentNature;
  module: ModuleDefinition;
}

export function useTraining(db: FoyoraDatabase, modules: readonly ModuleDefinition[], apprenant: string) {
  const [resultats, setResultats] = useState<StoredResults>({});
  const [pratique, setPratique] = useState<Record<string, number>>({});
  const [quizModule, setQuizModule] = useState<ModuleDefinition | null>(null);
  const [reponses, setReponses] = useState<QuizAnswers>({});
  const [message, setMessage] = useState('');
  const [titre, setTitre] = useState<CertificateOptions | null>(null);
  const [orientationTitre, setOrientationTitre] = useState<Orientation>('portrait');
  const [document, setDocument] = useState<TrainingDocumentRequest | null>(null);
  const [orientationDocument, setOrientationDocument] = useState<Orientation>('portrait');
  const [statut, setStatut] = useState('');

  useEffect(() => {
    let actif = true;
    load_training_state(db, modules, apprenant).then(
      (etat) => {
        if (!actif) return;
        setResultats(etat.resultats);
        setPratique(etat.pratique);
      },
      // A read failure leaves the counts shown before.
      () => undefined,
    );
    return () => {
      actif = false;
    };
  }, [db, modules, apprenant]);

  const open_quiz = useCallback((m: ModuleDefinition) => {
    setQuizModule(m);
    setReponses({});
    setMessage('');
  }, []);

  const close_quiz = useCallback(() => {
    setQuizModule(null);
    setReponses({});
  }, []);

  const answer = useCallback((question: string, option: number) => setReponses((r) => ({ ...r, [question]: option })), []);

  const grade_quiz = useCallback(async () => {
    if (!quizModule) return;
    const issue = await record_quiz_attempt(db, quizModule, apprenant, reponses, today_fr());
    if (issue.etat === 'echec') return;
    setMessage(issue.message);
    if (issue.etat === 'incomplet') return;
    setResultats((r) => ({ ...r, [quizModule.id]: issue.resultat }));
    close_quiz();
  }, [db, quizModule, apprenant, reponses, close_quiz]);

  const open_document = useCallback((nature: TrainingDocumentNature, module: ModuleDefinition) => {
    setStatut('');
    setTitre(null);
    setDocument({ nature, module });
  }, []);

  const open_certificate = useCallback(
    (module: ModuleDefinition) => {
      const options = module_certificate_options(module, resultats[module.id], apprenant, today_fr());
      if (!options) return;
      setStatut('');
      setDocument(null);
      setOrientationTitre('portrait');
      setTitre(options);
    },
    [resultats, apprenant],
  );

  const open_diploma = useCallback(() => {
    setStatut('');
    setDocument(null);
    setOrientationTitre('portrait');
    setTitre(diploma_options(apprenant, today_fr(), db.clock()));
  }, [apprenant, db]);

  const close_viewer = useCallback(() => {
    setTitre(null);
    setDocument(null);
  }, []);

  return {
    resultats,
    pratique,
    quizModule,
    reponses,
    message,
    setMessage,
    open_quiz,
    close_quiz,
    answer,
    grade_quiz,
    titre,
    orientationTitre,
    setOrientationTitre,
    document,
    orientationDocument,
    setOrientationDocument,
    statut,
    setStatut,
    open_document,
    open_certificate,
    open_diploma,
    close_viewer,
  };
}
