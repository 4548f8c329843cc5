// The module screen: list, form and record sheet of one module. Until those views exist it shows
// the module's name; the properties are those the root already passes.
import type { Account } from '../storage/accounts';
import type { StructureSettings } from '../storage/settings';
import type { ModuleDefinition } from './catalogue_model';

export interface ModuleViewProps {
  config: ModuleDefinition;
  utilisateur: string;
  role: Account['role'];
  devise: string;
  structure: StructureSettings;
  modeFormation: boolean;
  tablesExternes?: Record<string, unknown[]>;
  onMutationExterne?: (mutation: unknown) => void;
  onDirtyChange: (modifie: boolean) => void;
  onVueChange: (vue: 'liste' | 'formulaire' | 'fiche') => void;
  onEntrainerFormulaire: (moduleId: string) => void;
  onDonneesModifiees: () => void;
}

export function ModuleView({ config }: ModuleViewProps) {
  return <h2 className="talvek-screen-title">{config.nom}</h2>;
}
