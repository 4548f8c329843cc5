import { active_primitives, random_bytes, sha256_sync } from './crypto_primitives';

export const PBKDF2_ITERATIONS = 600_000;

const HEX_PAIR = /^[0-9a-fA-F]{2}$/;
const encoder = new TextEncoder();

export function utf8_bytes(texte: string): Uint8Array {
  return encoder.encode(texte);
}

export function bytes_to_hex(octets: Uint8Array): string {
  let hex = '';
  for (const b of octets) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/** One byte per two characters; a pair that is not two hexadecimal digits gives 0. */
export function hex_to_bytes(texte: string): Uint8Array {
  const t = String(texte ?? '');
  const octets = new Uint8Array(Math.floor(t.length / 2));
  for (let i = 0; i < octets.length; i++) {
    const paire = t.slice(2 * i, 2 * i + 2);
    octets[i] = HEX_PAIR.test(paire) ? parseInt(paire, 16) : 0;
  }
  return octets;
}

export function random_hex(nombre = 16): string {
  return bytes_to_hex(random_bytes(nombre));
}

/** A random version 4 UUID, 36 lower-case characters. */
export function random_uuid(): string {
  return active_primitives().random_uuid();
}

export async function sha256_hex(texte: string): Promise<string> {
  return bytes_to_hex(await active_primitives().sha256(utf8_bytes(texte)));
}

/** The same digest as sha256_hex, without awaiting: safe inside a database transaction. */
export function sha256_hex_sync(texte: string): string {
  return bytes_to_hex(sha256_sync(utf8_bytes(texte)));
}

export async function pbkdf2_hex(secret: string, sel_hex: string, iterations = PBKDF2_ITERATIONS): Promise<string> {
  const cle = await active_primitives().pbkdf2_sha256(utf8_bytes(secret), hex_to_bytes(sel_hex), iterations, 32);
  return bytes_to_hex(cle);
}
