// A report in the A4 viewer, with its orientation, print, save and open actions.
import { DocumentViewer } from './DocumentViewer';
import type { Orientation } from './document_prefs';
import { generate_pdf_base64 } from './pdf_engine';
import { print_report, save_report } from './report_actions';
import { report_file_name, type ReportPreview } from './reports';

export interface ReportViewerProps {
  apercu: ReportPreview;
  statut: string;
  onStatut: (message: string) => void;
  onOrientation: (orientation: Orientation) => void;
  onFermer: () => void;
}

export default function ReportViewer({ apercu, statut, onStatut, onOrientation, onFermer }: ReportViewerProps) {
  const options = apercu.construireOptions(apercu.orientation);
  return (
    <DocumentViewer
      {...options}
      orientation={apercu.orientation}
      typeDocument={options.entetes.length > 0 ? 'liste' : 'fiche'}
      genererPdfBase64={() => generate_pdf_base64(apercu.construireOptions(apercu.orientation))}
      nomFichierPdf={report_file_name(apercu)}
      onChangerOrientation={onOrientation}
      onImprimer={async () => onStatut(await print_report(apercu))}
      onTelechargerPdf={async () => onStatut(await save_report(apercu, false))}
      onOuvrirExterne={async () => onStatut(await save_report(apercu, true))}
      onFermer={onFermer}
      statutOperation={statut}
    />
  );
}
