// A screen that fails to draw shows a French message and a way back instead of blanking the page:
// one boundary around the current screen (the shell around it keeps working), one around the
// whole application. On a member's page a screen whose code did not come says that the owner's
// PC, which serves it, cannot be reached now.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { page_has_host_meta } from '../team/client';
import { icon_image } from '../ui/icons';
import { ChunkUnavailable } from '../ui/preloadable';
import { PlainHeader } from './PlainHeader';

export const SCREEN_ERROR_MESSAGE = 'Cet écran a rencontré une erreur. Vos données sont intactes.';
export const OWNER_UNREACHABLE_SCREEN_MESSAGE =
  "Cet écran n'a pas pu être chargé : le poste patron est injoignable pour le moment. Vos données sont intactes. Choisissez de nouveau cet écran dès son retour.";
export const BACK_TO_DASHBOARD = 'Retour au tableau de bord';


export interface ScreenErrorBoundaryProps {
  /** Leaves the failed screen for the dashboard; the boundary draws its content again meanwhile. */
  onRetour?: () => void;
  /** Where the message stands: in the screen's place, or alone on the page. */
  cadre?: 'ecran' | 'page';
  children: ReactNode;
}

interface BoundaryState {
  enErreur: boolean;
  /** The screen's code could not be fetched, rather than failing to draw. */
  codeAbsent: boolean;
}

export class ScreenErrorBoundary extends Component<ScreenErrorBoundaryProps, BoundaryState> {
  state = { enErreur: false, codeAbsent: false };

  static getDerivedStateFromError(erreur: unknown): BoundaryState {
    return { enErreur: true, codeAbsent: erreur instanceof ChunkUnavailable };
  }

  componentDidCatch(erreur: unknown, info: ErrorInfo): void {
    // The one trace the application leaves in the console: what broke, for whoever looks into it.
    console.error('TALVEK Foyora : erreur d’affichage', erreur, info.componentStack);
  }

  private retour = () => {
    this.setState({ enErreur: false, codeAbsent: false });
    this.props.onRetour?.();
  };

  render(): ReactNode {
    if (!this.state.enErreur) return this.props.children;
    const message = (
      <div className="talvek-card talvek-screen-error" role="alert" data-testid="erreur-ecran">
        <p>{this.state.codeAbsent && page_has_host_meta() ? OWNER_UNREACHABLE_SCREEN_MESSAGE : SCREEN_ERROR_MESSAGE}</p>
        <button type="button" className="talvek-btn primaire" onClick={this.retour}>
          {/* Not on a member's page: the owner's PC, which serves the icons, may be what failed. */}
          {page_has_host_meta() ? null : icon_image('accueil', 18)}
          {BACK_TO_DASHBOARD}
        </button>
      </div>
    );
    if (this.props.cadre !== 'page') return message;
    return (
      <div className="talvek-shell">
        <PlainHeader />
        <main className="talvek-gate">{message}</main>
      </div>
    );
  }
}
