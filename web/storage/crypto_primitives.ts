// Two interchangeable implementations of the few primitives the front end needs: the platform's
// Web Crypto, and a portable one for pages that are not a secure context (a collaborator's
// browser over plain http on the local network has no crypto.subtle and no randomUUID).
import { sha256 } from '@noble/hashes/sha256';

export interface CryptoPrimitives {
  sha256(donnees: Uint8Array): Promise<Uint8Array>;
  pbkdf2_sha256(secret: Uint8Array, sel: Uint8Array, iterations: number, octets: number): Promise<Uint8Array>;
  random_uuid(): string;
}

/** A copy over a plain ArrayBuffer, which every Web Crypto signature accepts. */
export function own_buffer(octets: Uint8Array): Uint8Array<ArrayBuffer> {
  const copie = new Uint8Array(new ArrayBuffer(octets.length));
  copie.set(octets);
  return copie;
}

export function random_bytes(nombre: number): Uint8Array<ArrayBuffer> {
  const octets = new Uint8Array(new ArrayBuffer(nombre));
  globalThis.crypto.getRandomValues(octets);
  return octets;
}

export const web_crypto_primitives: CryptoPrimitives = {
  async sha256(donnees) {
    return new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', own_buffer(donnees)));
  },
  async pbkdf2_sha256(secret, sel, iterations, octets) {
    const subtle = globalThis.crypto.subtle;
    const cle = await subtle.importKey('raw', own_buffer(secret), 'PBKDF2', false, ['deriveBits']);
    const bits = await subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt: own_buffer(sel), iterations },
      cle,
      octets * 8,
    );
    return new Uint8Array(bits);
  },
  random_uuid() {
    return globalThis.crypto.randomUUID();
  },
};

export const portable_primitives: CryptoPrimitives = {
  async sha256(donnees) {
    return sha256(donnees);
  },
  async pbkdf2_sha256(secret, sel, iterations, octets) {
    // Only a page without Web Crypto derives keys this way: its code loads with the first derivation.
    const { pbkdf2Async } = await import('@noble/hashes/pbkdf2');
    return pbkdf2Async(sha256, secret, sel, { c: iterations, dkLen: octets });
  },
  random_uuid() {
    const o = random_bytes(16);
    o[6] = (o[6] & 0x0f) | 0x40;
    o[8] = (o[8] & 0x3f) | 0x80;
    const h = Array.from(o, (b) => b.toString(16).padStart(2, '0')).join('');
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  },
};

export function has_web_crypto(): boolean {
  const c = globalThis.crypto as Crypto | undefined;
  return typeof c?.subtle?.deriveBits === 'function' && typeof c.randomUUID === 'function';
}

/** Web Crypto where the page may use it, the portable primitives elsewhere. */
export function active_primitives(): CryptoPrimitives {
  return has_web_crypto() ? web_crypto_primitives : portable_primitives;
}

/** SHA-256 computed synchronously, for use inside database transactions that must not await anything else. */
export function sha256_sync(donnees: Uint8Array): Uint8Array {
  return sha256(donnees);
}
