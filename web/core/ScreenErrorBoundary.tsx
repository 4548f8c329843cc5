// A screen that fails to draw shows a French message and a way back instead of blanking the page:
// one boundary around the current screen (the shell around it keeps working), one around the
// whole application.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { icon_image } from '../ui/icons';
import { PlainHeader } from './PlainHeader';

export const SCREEN_ERROR_MESSAGE = 'Cet écran a rencontré une erreur. Vos données sont intactes.';
export const BACK_TO_DASHBOARD = 'Retour au tableau de bord';

export interface ScreenErrorBoundaryProps {
  /** Leaves the failed screen for the dashboard; the boundary draws its content again meanwhile. */
  onRetour?: () => void;
  /** Where the message stands: in the screen's place, or alone on the page. */
  cadre?: 'ecran' | 'page';
  children: ReactNode;
}

export class ScreenErrorBoundary extends Component<ScreenErrorBoundaryProps, { enErreur: boolean }> {
  state = { enErreur: false };

  static getDerivedStateFromError(): { enErreur: boolean } {
    return { enErreur: true };
  }

  componentDidCatch(erreur: unknown, info: ErrorInfo): void {
    // The one trace the application leaves in the console: what broke, for whoever looks into it.
    console.error('TALVEK Foyora : erreur d’affichage', erreur, info.componentStack);
  }

  private retour = () => {
    this.setState({ enErreur: false });
    this.props.onRetour?.();
  };

  render(): ReactNode {
    if (!this.state.enErreur) return this.props.children;
    const message = (
      <div className="talvek-card talvek-screen-error" role="alert" data-testid="erreur-ecran">
        <p>{SCREEN_ERROR_MESSAGE}</p>
        <button type="button" className="talvek-btn primaire" onClick={this.retour}>
          {icon_image('accueil', 18)}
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
