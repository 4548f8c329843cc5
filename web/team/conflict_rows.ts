// The conflict dialog's texts and comparison table, computed without React: the local version,
// then one column per version of the other side (on the owner's device, one per member).
import { module_by_table } from '../catalogue/catalogue';
import { date_fr_of } from '../values/dates';
import type { Tombstone } from '../storage/tombstones';
import { value_text } from '../storage/value_text';
import { conflict_versions } from './conflict_store';
import {
  compared_keys,
  conflict_record_label,
  conflict_version,
  deletion_base,
  known_version,
  version_op,
  version_source,
  type ConflictChoice,
  type ConflictVersion,
  type SyncConflict,
} from './conflicts';
import { OWNER_DEVICE, type MemberNamer } from './member_names';

export interface ConflictRow {
  cle: string;
  libelle: string;
  /** The local value, then each version's, as the columns go. */
  valeurs: string[];
  differe: boolean;
}

/** Which device the dialog is shown on: the versions are named from its side. */
export type ConflictSide = 'collaborateur' | 'proprietaire';

const shown = (v: unknown): string => value_text(v) || '—';

type Compared = Pick<SyncConflict, 'table' | 'local' | 'distant' | 'auteur' | 'versions' | 'suppression_distante'>;

export function conflict_rows(c: Compared): ConflictRow[] {
  const champs = module_by_table(c.table)?.champs ?? [];
  // A record deleted on the owner has no values there any more.
  const autres = c.suppression_distante ? [{}] : conflict_versions(c).map((v) => v.record);
  // The module's fields in the form's order, then any other key as it came.
  const rang = (cle: string) => {
    const i = champs.findIndex((f) => f.cle === cle);
    return i < 0 ? champs.length : i;
  };
  const cles = autres
    .reduce<string[]>((toutes, r) => [...toutes, ...compared_keys({ local: c.local, distant: r }).filter((k) => !toutes.includes(k))], [])
    .map((cle, i) => ({ cle, i }))
    .sort((a, b) => rang(a.cle) - rang(b.cle) || a.i - b.i)
    .map((x) => x.cle);
  return cles.map((cle) => {
    const valeurs = [c.local, ...autres].map((r) => shown(r?.[cle]));
    return { cle, libelle: champs.find((f) => f.cle === cle)?.libelle ?? cle, valeurs, differe: valeurs.some((v) => v !== valeurs[0]) };
  });
}

const two = (n: number) => String(n).padStart(2, '0');

/** "le 14/12/2026 à 10:02" in local time (with the seconds when asked), or "" when the text is not a date. */
export function conflict_date(iso: unknown, secondes = false): string {
  const ms = typeof iso === 'string' ? Date.parse(iso) : NaN;
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `le ${date_fr_of(d)} à ${two(d.getHours())}:${two(d.getMinutes())}${secondes ? `:${two(d.getSeconds())}` : ''}`;
}

const modified = (r: Record<string, unknown> | undefined, repli?: string, secondes = false) => {
  const quand = conflict_date(r?.modifie_le, secondes) || conflict_date(repli, secondes);
  return quand ? `modifiée ${quand}` : 'date de modification inconnue';
};

/** One column of the comparison: its heading, whose version it is and when, and its choice. */
export interface ConflictColumn {
  entete: string;
  origine: string;
  bouton: string;
  /** The button's accessible name: its words, then which version it takes, as the column names it. */
  nom: string;
  /** Among one author's versions, what tells this one apart: number, origin, time. */
  resume?: string;
  choix: ConflictChoice;
}

/** Whose a version is on the owner's device. */
function version_origin(c: SyncConflict, v: ConflictVersion): string {
  if (v.nom || v.auteur) return `Appareil de ${v.nom || v.auteur}`;
  return c.source === 'paquet' ? 'Paquet importé' : "Appareil d'un collaborateur";
}

/** Who made a change or a deletion, by device; without a namer, this PC. */
const device_of = (appareil: MemberNamer | undefined, qui: string | undefined) => (appareil ? appareil(qui ?? '') : OWNER_DEVICE);

const deleted = (appareil: MemberNamer | undefined, m: Partial<Pick<Tombstone, 'deleted_at' | 'deleted_by'>>) =>
  [`${device_of(appareil, m.deleted_by)} · supprimée`, conflict_date(m.deleted_at)].filter(Boolean).join(' ');

/** The owner's own form, whose values are stored nowhere yet. */
const FORM_COLUMN = { entete: 'Ma saisie (formulaire)', origine: `${OWNER_DEVICE} · saisie non enregistrée` };

/**
 * On a member's phone: "<device> · <what>", the device named by its author's account, or the
 * bare "<What>" when the author is unknown, so that no device is claimed for it.
 */
function phone_origin(appareil: MemberNamer | undefined, qui: unknown, quoi: string): string {
  const device = appareil && typeof qui === 'string' && qui ? appareil(qui) : '';
  return device ? `${device} · ${quoi}` : `${quoi.charAt(0).toUpperCase()}${quoi.slice(1)}`;
}

const deleted_when = (m: Partial<Pick<Tombstone, 'deleted_at'>>) => ['supprimée', conflict_date(m.deleted_at)].filter(Boolean).join(' ');

/** " (depuis vN)" when the version a change was made from is known, else nothing. */
const since = (base: unknown) => {
  const n = known_version(base);
  return n === null ? '' : ` (depuis v${n})`;
};

/**
 * On a member's phone, her own side is headed as hers with the owner's version it was made from:
 * the number it would take once kept is no version anybody has seen.
 */
const phone_local_heading = (c: SyncConflict) => `${c.suppression_locale ? 'Ma suppression' : 'Ma version locale'}${since(c.base_version)}`;

function local_column(c: SyncConflict, cote: ConflictSide, appareil?: MemberNamer): ConflictColumn {
  if (c.formulaire) {
    const bouton = c.suppression_distante ? 'Restaurer avec ma saisie' : 'Enregistrer ma saisie';
    return { ...FORM_COLUMN, bouton, nom: `${bouton} (saisie non enregistrée)`, choix: 'local' };
  }
  const m = c.suppression_locale;
  const bouton = m ? 'Garder la suppression' : 'Garder ma version locale';
  if (cote === 'collaborateur') {
    // Of a record deleted on the owner, keeping one's version hands it to the owner, who decides.
    const transmise = c.suppression_distante && !m ? 'Transmettre ma version au patron' : bouton;
    const entete = phone_local_heading(c);
    return { entete, origine: `Cet appareil · ${m ? deleted_when(m) : modified(c.local)}`, bouton: transmise, nom: `${transmise} — ${entete}`, choix: 'local' };
  }
  const entete = m ? 'Ma version locale (supprimée)' : `Ma version locale (v${conflict_version(c.local)})`;
  const origine = m ? deleted(appareil, m) : `${OWNER_DEVICE} · ${modified(c.local)}`;
  return { entete, origine, bouton, nom: m ? `${bouton} faite sur ce poste` : `${bouton} (v${conflict_version(c.local)})`, choix: 'local' };
}

/** The record as stored now, against which the owner's form was saved. */
function stored_column(c: SyncConflict, appareil?: MemberNamer): ConflictColumn {
  if (c.suppression_distante) {
    return { entete: 'Fiche supprimée', origine: deleted(appareil, c.suppression_distante), bouton: 'Garder la suppression', nom: 'Garder la suppression de la fiche', choix: 'distant' };
  }
  const v = conflict_versions(c)[0];
  const qui = device_of(appareil, v?.auteur);
  const bouton = qui === OWNER_DEVICE || !v?.auteur ? 'Garder la version enregistrée' : `Prendre la version ${version_source(c, v)}`;
  return {
    entete: `Version enregistrée (v${conflict_version(c.distant)})`,
    origine: `${qui} · ${modified(c.distant, v?.recu_le)}`,
    bouton,
    nom: `${bouton} (v${conflict_version(c.distant)})`,
    choix: 'distant',
  };
}

/**
 * On a member's phone, the owner's side is headed by who made it, as "la version …" goes on ("du
 * poste patron", "de <name>", from `auteur`), with its version, or the version its deletion
 * removed; by the bare words of the other side when its author is unknown.
 */
function phone_version_column(c: SyncConflict, appareil?: MemberNamer, auteur?: MemberNamer): ConflictColumn {
  const qui = (id: unknown) => (auteur && typeof id === 'string' && id ? auteur(id) : '');
  const d = c.suppression_distante;
  if (d) {
    const bouton = c.suppression_locale ? 'Abandonner ma suppression' : 'Abandonner ma version';
    const par = qui(d.deleted_by);
    const entete = par ? `Suppression ${par}${since(d.version_enregistrement)}` : 'Version distante / Maître (supprimée)';
    return { entete, origine: phone_origin(appareil, d.deleted_by, deleted_when(d)), bouton, nom: `${bouton} — ${entete}`, choix: 'distant' };
  }
  const par = qui(c.distant.modifie_par);
  const version = `(v${conflict_version(c.distant)})`;
  // The column keeps the button's word « distante », so that the button finds its column.
  const distante = par ? `distante ${par} ${version}` : `distante / Maître ${version}`;
  const origine = phone_origin(appareil, c.distant.modifie_par, modified(c.distant));
  return { entete: `Version ${distante}`, origine, bouton: 'Prendre la version distante', nom: `Prendre la version ${distante}`, choix: 'distant' };
}

function version_columns(c: SyncConflict, cote: ConflictSide, appareil?: MemberNamer, auteur?: MemberNamer): ConflictColumn[] {
  if (cote === 'collaborateur') return [phone_version_column(c, appareil, auteur)];
  if (c.formulaire) return [stored_column(c, appareil)];
  const versions = conflict_versions(c);
  const verbe = c.suppression_locale ? 'Restaurer avec' : 'Prendre';
  const quand = (v: ConflictVersion, secondes: boolean) => (v.suppression ? conflict_date(v.recu_le, secondes) : modified(v.record, v.recu_le, secondes));
  // Each column names its author, the version it holds and what it was made from; an author with
  // several versions (none made from the other) has each told by its time too, to the second when
  // two share a minute, and chosen by its operation.
  return versions.map((v) => {
    const siennes = versions.filter((x) => x.auteur === v.auteur);
    const plusieurs = siennes.length > 1;
    const choix: ConflictChoice = versions.length === 1 ? 'distant' : { auteur: v.auteur, ...(plusieurs ? { op: version_op(v) } : {}) };
    const secondes = plusieurs && siennes.some((x) => x !== v && quand(x, false) === quand(v, false));
    const qui = version_source(c, v);
    if (v.suppression) {
      const base = deletion_base(v);
      const recue = conflict_date(v.recu_le, secondes);
      const entete = `Suppression ${qui}${base === null ? '' : ` (depuis v${base})`}`;
      const bouton = `Accepter la suppression ${qui}`;
      return {
        entete,
        origine: `${version_origin(c, v)} · ${recue ? `suppression reçue ${recue}` : 'suppression'}`,
        bouton,
        nom: [`${bouton}${base === null ? '' : ` (depuis v${base})`}`, plusieurs && recue ? `reçue ${recue}` : ''].filter(Boolean).join(', '),
        resume: [`suppression${base === null ? '' : ` depuis v${base}`}`, recue ? `reçue ${recue}` : ''].filter(Boolean).join(', '),
        choix,
      };
    }
    const detail = [`v${conflict_version(v.record)}`, made_from_words(v)].filter(Boolean).join(', ');
    const bouton = `${verbe} la version ${qui}`;
    const nom = `${bouton} (${detail}${plusieurs ? `, ${quand(v, secondes)}` : ''})`;
    return { entete: `Version ${qui} (${detail})`, origine: `${version_origin(c, v)} · ${quand(v, secondes)}`, bouton, nom, resume: `${detail}, ${quand(v, secondes)}`, choix };
  });
}

/**
 * Which version a member's version was made from, by whose it was: one of her own she sent before
 * (folded into this one), else one the owner's PC served. Its number is told only below the
 * version's own: the server numbers her version from what it holds, and a number her phone gave
 * the base may be one the owner never gave.
 */
export function made_from_words(v: Pick<ConflictVersion, 'record' | 'depuis' | 'base' | 'anterieures'>): string {
  const base = known_version(v.base);
  const n = base !== null && base < conflict_version(v.record) ? base : null;
  if (v.depuis && v.anterieures?.includes(v.depuis)) return n === null ? 'depuis sa version précédente' : `depuis sa v${n}`;
  if (v.depuis) return n === null ? 'depuis une version du poste patron' : `depuis la v${n} du poste patron`;
  return n === null ? '' : `depuis la v${n}`;
}

/** The owner never got a 409: its conflicts come from a member's change it pulled, or meet its own form. */
function wifi_badge(c: SyncConflict, cote: ConflictSide, suppression: boolean): string {
  if (cote === 'collaborateur') return suppression ? 'Conflit Wi-Fi (fiche supprimée)' : 'Conflit Wi-Fi (HTTP 409)';
  if (c.formulaire) return c.suppression_distante ? 'Fiche supprimée entre-temps' : 'Fiche modifiée entre-temps';
  if (suppression) return 'Conflit Wi-Fi (fiche supprimée ici)';
  return members_deletion(c) ? "Conflit Wi-Fi (suppression d'un collaborateur)" : "Conflit Wi-Fi (modification d'un collaborateur)";
}

/** On the owner's device: a member deleted the record this PC still holds. */
const members_deletion = (c: SyncConflict) => !c.formulaire && conflict_versions(c).some((v) => v.suppression);

function explanation(c: SyncConflict, suppression: boolean, plusieurs: boolean): string {
  if (!suppression && members_deletion(c)) {
    return plusieurs
      ? "Cette fiche a été modifiée ou supprimée sur d'autres appareils sans qu'ils aient vu la version de ce poste. Comparez, puis gardez votre version, prenez celle d'un autre appareil ou acceptez la suppression : rien n'est écrasé silencieusement."
      : "Cette fiche a été supprimée sur un autre appareil sans qu'il ait vu la version de ce poste. Gardez votre version ou acceptez la suppression : rien n'est écrasé silencieusement.";
  }
  if (c.formulaire) {
    return c.suppression_distante
      ? "Cette fiche a été supprimée pendant que vous la modifiiez ici. Restaurez-la avec votre saisie ou gardez la suppression : rien n'est écrasé silencieusement."
      : "Cette fiche a été modifiée depuis l'ouverture de ce formulaire. Comparez les champs ci-dessous et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement.";
  }
  if (suppression) {
    return plusieurs
      ? "Cette fiche a été supprimée sur ce poste pendant que d'autres appareils la modifiaient. Gardez la suppression ou restaurez la fiche avec la version de l'un d'eux : rien n'est écrasé silencieusement."
      : "Cette fiche a été supprimée sur ce poste pendant qu'un autre appareil la modifiait. Gardez la suppression ou restaurez la fiche avec la version de l'appareil : rien n'est écrasé silencieusement.";
  }
  return plusieurs
    ? "Cette fiche a été modifiée en parallèle sur plusieurs appareils. Comparez les champs ci-dessous et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement."
    : "Cette fiche a été modifiée en parallèle sur deux appareils. Comparez les champs ci-dessous et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement.";
}

const DELETED_ON_OWNER =
  "Cette fiche a été supprimée sur le poste patron pendant que vous la modifiiez. Transmettez votre version au patron, c'est lui qui décidera de la garder ou non, ou abandonnez-la : rien n'est écrasé silencieusement.";

function phone_explanation(c: SyncConflict, plusieurs: boolean): string {
  if (c.suppression_distante) return c.suppression_locale ? DELETED_ON_BOTH : DELETED_ON_OWNER;
  return c.suppression_locale ? DELETED_ON_PHONE : explanation(c, false, plusieurs);
}

const DELETED_ON_BOTH = 'Cette fiche a aussi été supprimée sur le poste patron : gardez la suppression pour clore ce conflit.';

const DELETED_ON_PHONE =
  "Vous avez supprimé cette fiche sur cet appareil alors qu'elle a été modifiée ailleurs. Comparez avec la version ci-dessous, puis gardez la suppression ou prenez cette version : rien n'est écrasé silencieusement.";

/** One author's versions among the other side's columns (their indices), under "Versions de <name>". */
export interface VersionGroup {
  nom: string;
  colonnes: number[];
}

/** The owner's columns grouped by author, in the order each author first comes. */
function version_groups(c: SyncConflict): VersionGroup[] {
  const groupes: (VersionGroup & { auteur: string })[] = [];
  conflict_versions(c).forEach((v, i) => {
    const g = groupes.find((x) => x.auteur === v.auteur);
    if (g) g.colonnes.push(i);
    else groupes.push({ auteur: v.auteur, nom: `Versions ${version_source(c, v)}`, colonnes: [i] });
  });
  return groupes.map(({ nom, colonnes }) => ({ nom, colonnes }));
}

/**
 * The dialog's texts; `appareil` names the device of each account's version or deletion, and on a
 * member's phone `auteur` names who made the owner's side.
 */
export function conflict_heading(c: SyncConflict, restants: number, cote: ConflictSide = 'collaborateur', appareil?: MemberNamer, auteur?: MemberNamer) {
  const suppression = cote === 'collaborateur' ? c.suppression_distante !== undefined : c.suppression_locale !== undefined;
  const versions = version_columns(c, cote, appareil, auteur);
  return {
    groupes: cote === 'proprietaire' && !c.formulaire ? version_groups(c) : [{ nom: '', colonnes: versions.map((_, i) => i) }],
    titre: `Conflit de synchronisation (${restants} restant${restants > 1 ? 's' : ''})`,
    module: module_by_table(c.table)?.nom ?? c.table,
    fiche: conflict_record_label(c),
    badge: c.source === 'paquet' ? 'Conflit paquet local (.json)' : wifi_badge(c, cote, suppression),
    texte: cote === 'collaborateur' ? phone_explanation(c, versions.length > 1) : explanation(c, suppression, versions.length > 1),
    locale: local_column(c, cote, appareil),
    versions,
  };
}
