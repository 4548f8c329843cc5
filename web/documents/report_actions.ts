// What the report preview's buttons do; each returns the text of the preview's status line.
import { error_text } from '../bridge/platform';
import { print_official_document, save_pdf } from './document_output';
import { report_file_name, type ReportPreview } from './reports';

export async function print_report(apercu: ReportPreview): Promise<string> {
  try {
    const resultat = await print_official_document(apercu.construireOptions(apercu.orientation));
    return resultat.message || 'Impression prête.';
  } catch (erreur) {
    return error_text(erreur);
  }
}

export async function save_report(apercu: ReportPreview, ouvrirApres: boolean): Promise<string> {
  try {
    const resultat = await save_pdf(apercu.construireOptions(apercu.orientation), report_file_name(apercu), ouvrirApres);
    return resultat.message || (ouvrirApres ? 'PDF ouvert.' : 'PDF enregistré.');
  } catch (erreur) {
    return error_text(erreur);
  }
}
