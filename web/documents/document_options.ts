// The one description of an official A4 document: the PDF builder and the print twin both render
// it, and every caller (module documents, reports, guide, training) only fills it in.
import type { StructureSettings } from '../storage/settings';
import type { Orientation } from './document_prefs';
import type { CellAlignment, Density, HorizontalAlignment } from '../modules/table_alignment';

/** A label/value box of a record sheet or a summary. */
export interface RecordSheetPair {
  libelle: string;
  valeur: string;
  estMontant: boolean;
  pleineLargeur: boolean;
}

/** A text section printed after the table. */
export interface DocumentSection {
  titre: string;
  paragraphes: string[];
  points?: string[];
  tableau?: { entetes: string[]; lignes: string[][] };
  encadre?: 'simple' | 'juridique';
}

export interface DocumentOptions {
  titre: string;
  sousTitre?: string;
  reference?: string;
  /** JJ/MM/AAAA, printed as given. */
  dateDocument: string;
  structure: StructureSettings;
  orientation?: Orientation;
  pairesFiche?: RecordSheetPair[];
  /** An empty list means no table. */
  entetes: string[];
  lignes: string[][];
  ligneTotaux?: string[];
  alignements?: HorizontalAlignment[];
  alignementsEntetes?: CellAlignment[];
  alignementsCellules?: CellAlignment[][];
  densiteTableau?: Density;
  sections?: DocumentSection[];
  /** The amount in words, without a final period. */
  mentionSommeEnLettres?: string;
  signable: boolean;
}
