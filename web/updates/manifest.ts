// The update manifest: versions, the signed text and its Ed25519 verification against the
// configured public keys. A manifest is trusted only when every check below passes.
import nacl from 'tweetnacl';
import { base64_to_bytes } from '../bridge/base64';
import { APP_CONFIG } from '../storage/app_config';

export interface UpdateManifest {
  ok?: boolean;
  message?: string;
  latest_version?: string;
  version_code?: number | string | null;
  slug?: string;
  sha256_binaire?: string;
  signature_ed25519_v2?: string;
  statut_certification?: string;
  download_url?: string;
  filename?: string;
  size_bytes?: number;
  platform?: string;
  [cle: string]: unknown;
}

export type ManifestCheck = { valide: true } | { valide: false; raison: string };

export const CERTIFIED_STATUS = 'CERTIFIEE_100_POURCENT';

export const MANIFEST_REFUSALS = {
  certification: "Cette version n'est pas encore certifiée à 100 % par TALVEK.",
  empreinte: 'Empreinte de sécurité SHA-256 absente ou invalide.',
  signatureTronquee: 'Signature numérique Ed25519 absente ou tronquée.',
  signatureRefusee: 'Signature numérique Ed25519 refusée par votre application.',
} as const;

/** The product name the update service knows this application by: "foyora". */
export function update_slug(identifiantPaquet: string = APP_CONFIG.identifiantPaquet): string {
  return identifiantPaquet
    .replace(/^com\.talvek\./i, '')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .toLowerCase();
}

export { compare_versions } from './versions';

export function base64url_to_bytes(texte: string): Uint8Array | null {
  let standard = texte.replace(/-/g, '+').replace(/_/g, '/');
  while (standard.length % 4 !== 0) standard += '=';
  try {
    return base64_to_bytes(standard);
  } catch {
    return null;
  }
}

/** UTF-8 bytes in this realm's Uint8Array, the only kind tweetnacl accepts. */
export const utf8_bytes = (texte: string) => Uint8Array.from(new TextEncoder().encode(texte));

const as_text = (valeur: unknown) => (valeur === undefined || valeur === null ? '' : String(valeur));

export const normalised_digest = (valeur: unknown) => as_text(valeur).trim().toLowerCase();

// Anything that does not read as a finite number is signed as 0, never as "NaN".
function version_code_text(valeur: unknown): string {
  const nombre = typeof valeur === 'number' || typeof valeur === 'string' ? Number(valeur) : 0;
  return Number.isFinite(nombre) ? String(nombre) : '0';
}

/** slug|latest_version|version_code|sha256, the exact text the publisher signs. */
export function signed_text(manifeste: UpdateManifest): string {
  return [
    as_text(manifeste.slug),
    as_text(manifeste.latest_version),
    version_code_text(manifeste.version_code),
    normalised_digest(manifeste.sha256_binaire),
  ].join('|');
}

export function verify_update_manifest(
  manifeste: UpdateManifest,
  cles: readonly string[] = APP_CONFIG.clesPubliquesBase64Url,
  slug: string = update_slug(),
): ManifestCheck {
  if (manifeste.statut_certification !== CERTIFIED_STATUS) return { valide: false, raison: MANIFEST_REFUSALS.certification };
  if (!/^[0-9a-f]{64}$/.test(normalised_digest(manifeste.sha256_binaire))) {
    return { valide: false, raison: MANIFEST_REFUSALS.empreinte };
  }
  const signature = base64url_to_bytes(as_text(manifeste.signature_ed25519_v2).trim());
  if (!signature || signature.length !== nacl.sign.signatureLength) {
    return { valide: false, raison: MANIFEST_REFUSALS.signatureTronquee };
  }
  // A genuine manifest of another product of the same publisher must not install here.
  if (as_text(manifeste.slug) !== slug) return { valide: false, raison: MANIFEST_REFUSALS.signatureRefusee };
  const message = utf8_bytes(signed_text(manifeste));
  for (const cle of cles) {
    const publique = base64url_to_bytes(cle);
    if (!publique || publique.length !== nacl.sign.publicKeyLength) continue;
    if (nacl.sign.detached.verify(message, signature, publique)) return { valide: true };
  }
  return { valide: false, raison: MANIFEST_REFUSALS.signatureRefusee };
}
