// The conflict dialog's comparison table, computed without React.
import { module_by_table } from '../modules/catalogue';
import { value_text } from '../storage/value_text';
import { compared_keys, conflict_version, type SyncConflict } from './conflicts';

export interface ConflictRow {
  cle: string;
  libelle: string;
  local: string;
  distant: string;
  differe: boolean;
}

const shown = (v: unknown): string => value_text(v) || '—';

export function conflict_rows(c: Pick<SyncConflict, 'table' | 'local' | 'distant'>): ConflictRow[] {
  const champs = module_by_table(c.table)?.champs ?? [];
  return compared_keys(c).map((cle) => {
    const local = shown(c.local?.[cle]);
    const distant = shown(c.distant?.[cle]);
    return { cle, libelle: champs.find((f) => f.cle === cle)?.libelle ?? cle, local, distant, differe: local !== distant };
  });
}

export function conflict_heading(c: Pick<SyncConflict, 'table' | 'local' | 'distant' | 'source'>, restants: number) {
  return {
    titre: `Conflit de synchronisation (${restants} restant${restants > 1 ? 's' : ''})`,
    module: module_by_table(c.table)?.nom ?? c.table,
    badge: c.source === 'wifi' ? 'Conflit Wi-Fi (HTTP 409)' : 'Conflit paquet local (.json)',
    versionLocale: conflict_version(c.local),
    versionDistante: conflict_version(c.distant),
  };
}
