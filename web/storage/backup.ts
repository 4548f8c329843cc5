import { own_buffer, random_bytes } from './crypto_primitives';
import { PBKDF2_ITERATIONS, utf8_bytes } from './security';
import type { StructureSettings } from './settings';

/** application, exporte_le, structure, then one list of records per module table in catalogue order. */
export interface BackupPayload {
  application: string;
  exporte_le: string;
  structure: StructureSettings;
  [table: string]: unknown;
}

export interface BackupEnvelope {
  version: 1;
  algorithme: 'AES-256-GCM';
  kdf: 'PBKDF2-SHA-256';
  iterations: number;
  sel: number[];
  iv: number[];
  donnees: number[];
}

/** Fixed salt and nonce, for reproducing a known envelope; fresh random bytes otherwise. */
export interface BackupRandomness {
  sel?: Uint8Array;
  iv?: Uint8Array;
}

const MAX_ITERATIONS = 10_000_000;

export class BackupEnvelopeError extends Error {
  constructor() {
    super('Fichier de sauvegarde illisible.');
    this.name = 'BackupEnvelopeError';
  }
}

export async function derive_backup_key(
  phrase: string,
  sel: Uint8Array,
  iterations = PBKDF2_ITERATIONS,
): Promise<CryptoKey> {
  const subtle = globalThis.crypto.subtle;
  const base = await subtle.importKey('raw', own_buffer(utf8_bytes(phrase)), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: own_buffer(sel), iterations },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** The envelope with its salt, nonce and output as bytes, before they are written as numbers. */
export type BackupEnvelopeBytes = Omit<BackupEnvelope, 'sel' | 'iv' | 'donnees'> & { sel: Uint8Array; iv: Uint8Array; donnees: Uint8Array };

export async function encrypt_backup_bytes(
  objet: unknown,
  phrase: string,
  iterations = PBKDF2_ITERATIONS,
  aleas: BackupRandomness = {},
): Promise<BackupEnvelopeBytes> {
  if (!phrase || Array.from(phrase).length < 6) {
    throw new Error('La phrase de sauvegarde doit contenir au moins 6 caractères.');
  }
  const sel = aleas.sel ? own_buffer(aleas.sel) : random_bytes(16);
  const iv = aleas.iv ? own_buffer(aleas.iv) : random_bytes(12);
  const cle = await derive_backup_key(phrase, sel, iterations);
  const clair = own_buffer(utf8_bytes(JSON.stringify(objet)));
  const chiffre = await globalThis.crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, cle, clair);
  return { version: 1, algorithme: 'AES-256-GCM', kdf: 'PBKDF2-SHA-256', iterations, sel, iv, donnees: new Uint8Array(chiffre) };
}

export async function encrypt_backup(
  objet: unknown,
  phrase: string,
  iterations = PBKDF2_ITERATIONS,
  aleas: BackupRandomness = {},
): Promise<BackupEnvelope> {
  const e = await encrypt_backup_bytes(objet, phrase, iterations, aleas);
  return { ...e, sel: Array.from(e.sel), iv: Array.from(e.iv), donnees: Array.from(e.donnees) };
}

/** The backup file's text: two-space indentation, every array element on its own line. */
export function backup_envelope_text(enveloppe: BackupEnvelope): string {
  return JSON.stringify(enveloppe, null, 2);
}

/** Bytes of output written between two pauses of `backup_envelope_bytes`. */
const BYTES_PER_STEP = 1 << 19;

/**
 * The UTF-8 bytes of `backup_envelope_text`, written straight from the envelope's bytes: a file
 * of a few megabytes is tens of millions of characters, which one number per byte in memory, then
 * one long text, would hold the page for seconds to build. `pause` runs between steps, so the
 * page can answer meanwhile.
 */
export async function backup_envelope_bytes(e: BackupEnvelopeBytes, pause: () => Promise<void> = async () => undefined): Promise<Uint8Array> {
  const tete = JSON.stringify({ ...e, sel: Array.from(e.sel), iv: Array.from(e.iv), donnees: [] }, null, 2);
  // The text ends with the empty list and the closing brace: the bytes take their place.
  const debut = utf8_bytes(tete.slice(0, tete.lastIndexOf('[]')));
  const n = e.donnees.length;
  if (n === 0) return utf8_bytes(tete);
  // One line per byte: four spaces, the number, a comma (none after the last) and a line end.
  const lignes = Array.from({ length: 256 }, (_, b) => utf8_bytes(`    ${b},\n`));
  let taille = debut.length + 6;
  for (let i = 0; i < n; i += 1) taille += lignes[e.donnees[i]].length;
  const sortie = new Uint8Array(taille);
  sortie.set(debut, 0);
  let at = debut.length;
  sortie[at++] = 0x5b; // [
  sortie[at++] = 0x0a;
  for (let depart = 0; depart < n; depart += BYTES_PER_STEP) {
    const fin = Math.min(n, depart + BYTES_PER_STEP);
    for (let i = depart; i < fin; i += 1) {
      const ligne = lignes[e.donnees[i]];
      for (let k = 0; k < ligne.length; k += 1) sortie[at + k] = ligne[k];
      at += ligne.length;
    }
    await pause();
  }
  // The last line loses its comma: its line end moves back one place.
  at -= 2;
  sortie.set([0x0a, 0x20, 0x20, 0x5d, 0x0a, 0x7d], at);
  return sortie;
}

function byte_array(valeur: unknown): Uint8Array<ArrayBuffer> {
  if (!Array.isArray(valeur) || !valeur.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
    throw new BackupEnvelopeError();
  }
  return own_buffer(Uint8Array.from(valeur as number[]));
}

// A file controls the iteration count: bound it so a crafted backup cannot stall the page.
function envelope_iterations(valeur: unknown): number {
  if (valeur === undefined || valeur === null || valeur === 0) return PBKDF2_ITERATIONS;
  if (typeof valeur !== 'number' || !Number.isInteger(valeur) || valeur < 1 || valeur > MAX_ITERATIONS) {
    throw new BackupEnvelopeError();
  }
  return valeur;
}

export async function decrypt_backup(enveloppe: unknown, phrase: string): Promise<unknown> {
  if (enveloppe === null || typeof enveloppe !== 'object') throw new BackupEnvelopeError();
  const e = enveloppe as Record<string, unknown>;
  const iterations = envelope_iterations(e.iterations);
  const sel = byte_array(e.sel);
  const iv = byte_array(e.iv);
  const donnees = byte_array(e.donnees);
  const cle = await derive_backup_key(String(phrase ?? ''), sel, iterations);
  const clair = await globalThis.crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, cle, donnees);
  return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(clair));
}
