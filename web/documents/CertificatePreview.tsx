// A training title in the A4 viewer's certificate layout, with its print, save and open actions.
import type { StructureSettings } from '../storage/settings';
import { DocumentViewer } from './DocumentViewer';
import { action_status } from './action_status';
import {
  award_text,
  build_certificate_definition,
  certificate_file_name,
  certificate_title,
  print_certificate,
  save_certificate,
  type CertificateOptions,
} from './certificate';
import type { Orientation } from './document_prefs';
import { render_pdf_base64 } from './pdf_engine';

export interface CertificatePreviewProps {
  options: CertificateOptions;
  orientation: Orientation;
  structure: StructureSettings;
  statut: string;
  onStatut: (texte: string) => void;
  onChangerOrientation: (o: Orientation) => void;
  onFermer: () => void;
}

export function CertificatePreview({ options, orientation, structure, statut, onStatut, onChangerOrientation, onFermer }: CertificatePreviewProps) {
  const titre = { ...options, orientation };
  return (
    <DocumentViewer
      titre={certificate_title(options.typeTitre)}
      reference={options.reference}
      dateDocument={options.dateDelivrance}
      structure={structure}
      orientation={orientation}
      typeDocument="fiche"
      signable
      modeOfficielTalvek={{ apprenant: options.apprenant, corpsTexte: award_text(titre, 'apercu'), dateReussite: options.dateReussite }}
      genererPdfBase64={async () => ({ ok: true, base64: await render_pdf_base64(build_certificate_definition(titre)) })}
      nomFichierPdf={certificate_file_name(options)}
      onChangerOrientation={onChangerOrientation}
      onImprimer={async () => onStatut(await action_status(() => print_certificate(titre), 'Impression du titre officiel prête.'))}
      onTelechargerPdf={async () => onStatut(await action_status(() => save_certificate({ ...titre, ouvrirExterne: false }), 'Titre PDF enregistré.'))}
      onOuvrirExterne={async () => onStatut(await action_status(() => save_certificate({ ...titre, ouvrirExterne: true }), 'Titre PDF ouvert.'))}
      onFermer={onFermer}
      statutOperation={statut}
    />
  );
}
