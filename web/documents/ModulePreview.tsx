// The module view's A4 preview: the viewer over a module document, with its save, print, share
// and orientation actions and their status line.
import { useState } from 'react';
import type { ModulePreviewRequest, StoredCheck } from '../modules/module_view_hooks';
import { DocumentViewer } from './DocumentViewer';
import { save_orientation, type Orientation } from './document_prefs';
import { export_module_pdf, module_document_options, print_module_document } from './module_document_actions';
import { module_share_file_name, type ModuleDocumentContext } from './module_documents';
import { generate_pdf_base64 } from './pdf_engine';
import { send_record_whatsapp } from './record_recap';
import { still_stored } from './stored_check';

interface ModulePreviewProps {
  ctx: ModuleDocumentContext;
  request: ModulePreviewRequest;
  onClose: () => void;
  /** The module screen's message line. */
  onMessage?: (message: string) => void;
  /** Whether the shown records are still stored: nothing leaves the preview of one deleted meanwhile. */
  enregistres?: StoredCheck;
}

export default function ModulePreview({ ctx, request, onClose, onMessage, enregistres }: ModulePreviewProps) {
  const [orientation, setOrientation] = useState<Orientation>(request.orientation);
  const [statut, setStatut] = useState('');
  const { cibles, titre, typeDocument: kind } = request;
  // Rebuilt on every render, so alignment and density changes show at once.
  const options = module_document_options(ctx, cibles, titre, orientation, kind);
  return (
    <DocumentViewer
      {...options}
      titre={titre}
      orientation={orientation}
      typeDocument={kind}
      genererPdfBase64={async () => {
        // Asked before and after the build: a PDF shared is of records still stored.
        if (!(await still_stored(cibles, enregistres))) return { ok: false };
        const pdf = await generate_pdf_base64(module_document_options(ctx, cibles, titre, orientation, kind));
        return (await still_stored(cibles, enregistres)) ? pdf : { ok: false };
      }}
      nomFichierPdf={module_share_file_name(ctx.module.id, kind, orientation)}
      onChangerOrientation={(o) => {
        save_orientation(kind, o);
        setOrientation(o);
      }}
      onImprimer={async () => setStatut(await print_module_document(ctx, cibles, titre, orientation, kind, enregistres))}
      onTelechargerPdf={async () => setStatut(await export_module_pdf(ctx, cibles, titre, orientation, kind, false, undefined, enregistres))}
      onOuvrirExterne={async () => setStatut(await export_module_pdf(ctx, cibles, titre, orientation, kind, true, undefined, enregistres))}
      onPartager={
        cibles.length === 1
          ? async () => {
              // The recap's message belongs to the module screen; the preview shows it too until it is closed.
              const message = await send_record_whatsapp(ctx.module, cibles[0], ctx.structure, enregistres);
              setStatut(message);
              onMessage?.(message);
            }
          : undefined
      }
      onFermer={onClose}
      statutOperation={statut}
    />
  );
}
