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

export async function encrypt_backup(
  objet: unknown,
  phrase: string,
  iterations = PBKDF2_ITERATIONS,
  aleas: BackupRandomness = {},
): Promise<BackupEnvelope> {
  if (!phrase || Array.from(phrase).length < 6) {
    throw new Error('La phrase de sauvegarde doit contenir au moins 6 caractères.');
  }
  const sel = aleas.sel ? own_buffer(aleas.sel) : random_bytes(16);
  const iv = aleas.iv ? own_buffer(aleas.iv) : random_bytes(12);
  const cle = await derive_backup_key(phrase, sel, iterations);
  const clair = own_buffer(utf8_bytes(JSON.stringify(objet)));
  const chiffre = await globalThis.crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, cle, clair);
  return {
    version: 1,
    algorithme: 'AES-256-GCM',
    kdf: 'PBKDF2-SHA-256',
    iterations,
    sel: Array.from(sel),
    iv: Array.from(iv),
    donnees: Array.from(new Uint8Array(chiffre)),
  };
}

/** The backup file's text: two-space indentation, every array element on its own line. */
export function backup_envelope_text(enveloppe: BackupEnvelope): string {
  return JSON.stringify(enveloppe, null, 2);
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
