// The module view's A4 preview: the viewer over a module document, with its save, print, share
// and orientation actions and their status line.
import { useState } from 'react';
import type { ModulePreviewRequest } from '../modules/module_view_hooks';
import { DocumentViewer } from './DocumentViewer';
import { save_orientation, type Orientation } from './document_prefs';
import { export_module_pdf, module_document_options, print_module_document } from './module_document_actions';
import { module_share_file_name, type ModuleDocumentContext } from './module_documents';
import { generate_pdf_base64 } from './pdf_engine';
import { send_record_whatsapp } from './record_recap';

interface ModulePreviewProps {
  ctx: ModuleDocumentContext;
  request: ModulePreviewRequest;
  onClose: () => void;
  /** The module screen's message line. */
  onMessage?: (message: string) => void;
}

export default function ModulePreview({ ctx, request, onClose, onMessage }: ModulePreviewProps) {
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
      genererPdfBase64={() => generate_pdf_base64(module_document_options(ctx, cibles, titre, orientation, kind))}
      nomFichierPdf={module_share_file_name(ctx.module.id, kind, orientation)}
      onChangerOrientation={(o) => {
        save_orientation(kind, o);
        setOrientation(o);
      }}
      onImprimer={async () => setStatut(await print_module_document(ctx, cibles, titre, orientation, kind))}
      onTelechargerPdf={async () => setStatut(await export_module_pdf(ctx, cibles, titre, orientation, kind, false))}
      onOuvrirExterne={async () => setStatut(await export_module_pdf(ctx, cibles, titre, orientation, kind, true))}
      onPartager={
        cibles.length === 1
          ? async () => {
              // The recap's message belongs to the module screen; the preview shows it too until it is closed.
              const message = await send_record_whatsapp(ctx.module, cibles[0], ctx.structure);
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
