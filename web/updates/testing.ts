// Test support: manifests signed with the key pairs kept for tests, never with a publisher's key.
import nacl from 'tweetnacl';
import keys from '../../tests/fixtures/update_test_keys.json';
import { signed_text, utf8_bytes, type UpdateManifest } from './manifest';

export type TestKeyName = 'premiere' | 'seconde' | 'inconnue';

const hex_bytes = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16));
const base64url = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

export function test_public_key(nom: TestKeyName): string {
  return keys.cles.find((k) => k.nom === nom)!.clePubliqueBase64Url;
}

export function sign_text(texte: string, nom: TestKeyName): string {
  const graine = hex_bytes(keys.cles.find((k) => k.nom === nom)!.graineHex);
  const paire = nacl.sign.keyPair.fromSeed(graine);
  return base64url(nacl.sign.detached(utf8_bytes(texte), paire.secretKey));
}

export const TEST_DIGEST = 'a'.repeat(16) + '0123456789abcdef'.repeat(3);

/** A certified 2.3.0 manifest for this application, signed with the given key over its own fields. */
export function signed_manifest(champs: Partial<UpdateManifest> = {}, nom: TestKeyName = 'premiere'): UpdateManifest {
  const manifeste: UpdateManifest = {
    ok: true,
    latest_version: '2.3.0',
    version_code: 230,
    slug: 'foyora',
    sha256_binaire: TEST_DIGEST,
    statut_certification: 'CERTIFIEE_100_POURCENT',
    download_url: 'https://www.talvek.invalid/telechargements/foyora-2.3.0.exe',
    platform: 'windows',
    ...champs,
  };
  // A case may give its own signature, even none, in place of the genuine one.
  const signature = 'signature_ed25519_v2' in champs ? champs.signature_ed25519_v2 : sign_text(signed_text(manifeste), nom);
  return { ...manifeste, signature_ed25519_v2: signature };
}

/** A Map-backed local storage; `refuse` makes every access throw, as a locked-down browser does. */
export function memory_storage(refuse = false) {
  const valeurs = new Map<string, string>();
  const garde = () => {
    if (refuse) throw new Error('SecurityError');
  };
  return {
    valeurs,
    getItem: (k: string) => (garde(), valeurs.has(k) ? valeurs.get(k)! : null),
    setItem: (k: string, v: string) => (garde(), void valeurs.set(k, String(v))),
    removeItem: (k: string) => (garde(), void valeurs.delete(k)),
  };
}
