// The conflict dialog's texts and comparison table, computed without React.
import { module_by_table } from '../catalogue/catalogue';
import { first_column_value, sheet_title } from '../modules/record_sheet';
import { date_fr_of } from '../values/dates';
import { value_text } from '../storage/value_text';
import { compared_keys, conflict_version, type SyncConflict } from './conflicts';

export interface ConflictRow {
  cle: string;
  libelle: string;
  local: string;
  distant: string;
  differe: boolean;
}

/** Which device the dialog is shown on: the two versions are named from its side. */
export type ConflictSide = 'collaborateur' | 'proprietaire';

const shown = (v: unknown): string => value_text(v) || '—';

export function conflict_rows(c: Pick<SyncConflict, 'table' | 'local' | 'distant'>): ConflictRow[] {
  const champs = module_by_table(c.table)?.champs ?? [];
  // The module's fields in the form's order, then any other key as it came.
  const rang = (cle: string) => {
    const i = champs.findIndex((f) => f.cle === cle);
    return i < 0 ? champs.length : i;
  };
  const cles = compared_keys(c)
    .map((cle, i) => ({ cle, i }))
    .sort((a, b) => rang(a.cle) - rang(b.cle) || a.i - b.i)
    .map((x) => x.cle);
  return cles.map((cle) => {
    const local = shown(c.local?.[cle]);
    const distant = shown(c.distant?.[cle]);
    return { cle, libelle: champs.find((f) => f.cle === cle)?.libelle ?? cle, local, distant, differe: local !== distant };
  });
}

/** The record as its sheet's title names it, from whichever version carries the value. */
export function conflict_record_label(c: Pick<SyncConflict, 'table' | 'id' | 'local' | 'distant'>): string {
  const module = module_by_table(c.table);
  if (!module) return c.id;
  const version = [c.local, c.distant].find((r) => r && first_column_value(module, r) !== null) ?? c.local ?? {};
  return sheet_title(module, { ...version, id: c.id });
}

const two = (n: number) => String(n).padStart(2, '0');

/** "le 14/12/2026 à 10:02" in local time, or "" when the text is not a date. */
export function conflict_date(iso: unknown): string {
  const ms = typeof iso === 'string' ? Date.parse(iso) : NaN;
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `le ${date_fr_of(d)} à ${two(d.getHours())}:${two(d.getMinutes())}`;
}

const modified = (r: Record<string, unknown> | undefined) => {
  const quand = conflict_date(r?.modifie_le);
  return quand ? `modifiée ${quand}` : 'date de modification inconnue';
};

/** Whose each version is, and when it was written. */
function version_owners(c: SyncConflict, cote: ConflictSide): { local: string; distant: string } {
  if (cote === 'collaborateur') return { local: `Cet appareil · ${modified(c.local)}`, distant: `Poste patron · ${modified(c.distant)}` };
  const auteur = c.source === 'paquet' ? 'Paquet importé' : c.auteur ? `Appareil de ${c.auteur}` : "Appareil d'un collaborateur";
  const m = c.suppression_locale;
  const local = m
    ? ['Ce poste patron · supprimée', conflict_date(m.deleted_at), m.deleted_by ? `par ${m.deleted_by}` : ''].filter(Boolean).join(' ')
    : `Ce poste patron · ${modified(c.local)}`;
  return { local, distant: `${auteur} · ${modified(c.distant)}` };
}

/** The owner never got a 409: its conflicts come from a member's change it pulled. */
function wifi_badge(cote: ConflictSide, suppression: boolean): string {
  if (cote === 'collaborateur') return 'Conflit Wi-Fi (HTTP 409)';
  return suppression ? 'Conflit Wi-Fi (fiche supprimée ici)' : "Conflit Wi-Fi (modification d'un collaborateur)";
}

export function conflict_heading(c: SyncConflict, restants: number, cote: ConflictSide = 'collaborateur') {
  const suppression = c.suppression_locale !== undefined;
  const versionLocale = conflict_version(c.local);
  const versionDistante = conflict_version(c.distant);
  const proprietaires = version_owners(c, cote);
  return {
    titre: `Conflit de synchronisation (${restants} restant${restants > 1 ? 's' : ''})`,
    module: module_by_table(c.table)?.nom ?? c.table,
    fiche: conflict_record_label(c),
    badge: c.source === 'paquet' ? 'Conflit paquet local (.json)' : wifi_badge(cote, suppression),
    texte: suppression
      ? "Cette fiche a été supprimée sur ce poste pendant qu'un autre appareil la modifiait. Gardez la suppression ou restaurez la fiche avec la version de l'appareil : rien n'est écrasé silencieusement."
      : "Cette fiche a été modifiée en parallèle sur deux appareils. Comparez les champs ci-dessous et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement.",
    versionLocale,
    versionDistante,
    enteteLocale: suppression ? 'Ma version locale (supprimée)' : `Ma version locale (v${versionLocale})`,
    enteteDistante: cote === 'collaborateur' ? `Version distante / Maître (v${versionDistante})` : `Version distante (v${versionDistante})`,
    origineLocale: proprietaires.local,
    origineDistante: proprietaires.distant,
    boutonLocal: suppression ? 'Garder la suppression' : 'Garder ma version locale',
    boutonDistant: suppression ? "Restaurer avec la version de l'appareil" : 'Prendre la version distante',
  };
}
