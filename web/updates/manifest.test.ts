import { describe, expect, it } from 'vitest';
import { APP_CONFIG } from '../storage/app_config';
import { MANIFEST_REFUSALS, base64url_to_bytes, compare_versions, signed_text, update_slug, verify_update_manifest } from './manifest';
import { TEST_DIGEST, sign_text, signed_manifest, test_public_key } from './testing';

const CLES = [test_public_key('premiere'), test_public_key('seconde')];

describe('compare_versions', () => {
  it.each([
    ['2.3.0', '2.2.0', 1],
    ['2.10.0', '2.9.9', 1],
    ['2.10.0', '2.9.0', 1],
    ['v2.2', '2.2.0', 0],
    ['V2.3', '2.2.9', 1],
    ['2.2', '2.2.0', 0],
    ['2.2.0.7', '2.2.0', 0],
    ['abc', '0.0.0', 0],
    ['', '0.0.0', 0],
    [undefined, '0.0.1', -1],
    ['2.1.9', '2.2.0', -1],
    ['2.2.0-beta', '2.2.0', 0],
    ['3rc.0.0', '2.99.99', 1],
    ['vv3', '0', 0],
  ])('%s against %s gives %s', (a, b, attendu) => {
    expect(compare_versions(a, b)).toBe(attendu);
  });
});

describe('update_slug', () => {
  it.each([
    ['com.talvek.foyora', 'foyora'],
    ['COM.Talvek.Foyora', 'foyora'],
    ['com.talvek.foyora_pro', 'foyora-pro'],
    ['com.talvek.a..b', 'a-b'],
    ['org.example.app', 'org-example-app'],
    ['com.talvek.Été 2', '-t-2'],
  ])('%s gives %s', (identifiant, slug) => {
    expect(update_slug(identifiant)).toBe(slug);
  });

  it('is "foyora" for this application', () => {
    expect(update_slug()).toBe('foyora');
  });
});

describe('base64url_to_bytes', () => {
  it('decodes unpadded base64url and refuses what is not base64', () => {
    expect(Array.from(base64url_to_bytes('-_8')!)).toEqual([0xfb, 0xff]);
    expect(base64url_to_bytes('a')).toBeNull();
    expect(base64url_to_bytes('@@@@')).toBeNull();
  });
});

describe('signed text', () => {
  it.each([
    [{ version_code: 230 }, 'foyora|2.3.0|230|' + TEST_DIGEST],
    [{ version_code: '230' }, 'foyora|2.3.0|230|' + TEST_DIGEST],
    [{ version_code: '0230.0' }, 'foyora|2.3.0|230|' + TEST_DIGEST],
    [{ version_code: undefined }, 'foyora|2.3.0|0|' + TEST_DIGEST],
    [{ version_code: null }, 'foyora|2.3.0|0|' + TEST_DIGEST],
    [{ version_code: '' }, 'foyora|2.3.0|0|' + TEST_DIGEST],
    [{ version_code: 'deux-cent' }, 'foyora|2.3.0|0|' + TEST_DIGEST],
    [{ version_code: { n: 1 } as never }, 'foyora|2.3.0|0|' + TEST_DIGEST],
    [{ sha256_binaire: `  ${TEST_DIGEST.toUpperCase()}\n` }, 'foyora|2.3.0|230|' + TEST_DIGEST],
  ])('%j', (champs, attendu) => {
    expect(signed_text({ slug: 'foyora', latest_version: '2.3.0', version_code: 230, sha256_binaire: TEST_DIGEST, ...champs })).toBe(attendu);
  });
});

describe('verify_update_manifest', () => {
  const signature_63 = sign_text('x', 'premiere').slice(0, 84);
  it.each([
    ['a manifest signed by the first key', signed_manifest(), null],
    ['a manifest signed by the second key', signed_manifest({}, 'seconde'), null],
    ['a digest in upper case with spaces, signed in lower case', signed_manifest({ sha256_binaire: ` ${TEST_DIGEST.toUpperCase()} ` }), null],
    ['no version code, signed as 0', signed_manifest({ version_code: undefined }), null],
    ['a non-numeric version code, signed as 0', signed_manifest({ version_code: 'abc' }), null],
    ['certification not exact, looked at before the digest', signed_manifest({ statut_certification: 'CERTIFIEE', sha256_binaire: 'x' }), MANIFEST_REFUSALS.certification],
    ['no certification', { ...signed_manifest(), statut_certification: undefined }, MANIFEST_REFUSALS.certification],
    ['a 63-character digest, looked at before the signature', signed_manifest({ sha256_binaire: TEST_DIGEST.slice(1), signature_ed25519_v2: '' }), MANIFEST_REFUSALS.empreinte],
    ['a digest with a non-hex character', signed_manifest({ sha256_binaire: TEST_DIGEST.slice(1) + 'g' }), MANIFEST_REFUSALS.empreinte],
    ['no signature', signed_manifest({ signature_ed25519_v2: undefined }), MANIFEST_REFUSALS.signatureTronquee],
    ['a signature of 63 bytes', signed_manifest({ signature_ed25519_v2: signature_63 }), MANIFEST_REFUSALS.signatureTronquee],
    ['a signature that is not base64', signed_manifest({ signature_ed25519_v2: '%'.repeat(86) }), MANIFEST_REFUSALS.signatureTronquee],
    ['a manifest signed by an unknown key', signed_manifest({}, 'inconnue'), MANIFEST_REFUSALS.signatureRefusee],
    ['another product of the same publisher, validly signed', signed_manifest({ slug: 'kelora' }), MANIFEST_REFUSALS.signatureRefusee],
    ['a digest changed after signing', { ...signed_manifest(), sha256_binaire: 'b'.repeat(64) }, MANIFEST_REFUSALS.signatureRefusee],
    ['a version changed after signing', { ...signed_manifest(), latest_version: '9.0.0' }, MANIFEST_REFUSALS.signatureRefusee],
    ['a version code changed after signing', { ...signed_manifest(), version_code: 231 }, MANIFEST_REFUSALS.signatureRefusee],
  ])('%s', (_cas, manifeste, raison) => {
    expect(verify_update_manifest(manifeste, CLES)).toEqual(raison === null ? { valide: true } : { valide: false, raison });
  });

  it('skips a configured key that is not 32 bytes and tries the next', () => {
    expect(verify_update_manifest(signed_manifest({}, 'seconde'), ['court', test_public_key('seconde')])).toEqual({ valide: true });
  });

  it('uses the two keys of the configuration by default', () => {
    expect(APP_CONFIG.clesPubliquesBase64Url).toEqual(CLES);
    expect(verify_update_manifest(signed_manifest({}, 'seconde'))).toEqual({ valide: true });
  });
});
