import { afterEach, describe, expect, it, vi } from 'vitest';
import { OWNER_IDLE_LIMIT_MS, owner_idle_elapsed, pin_matches, rights_for_role, role_label } from './accounts';
import { has_web_crypto, portable_primitives, web_crypto_primitives, type CryptoPrimitives } from './crypto_primitives';
import { bytes_to_hex, hex_to_bytes, pbkdf2_hex, random_hex, random_uuid, sha256_hex, sha256_hex_sync, utf8_bytes } from './security';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const hex = (o: Uint8Array) => bytes_to_hex(o);

// A page that is not a secure context: random values only, no subtle, no randomUUID.
function as_insecure_page() {
  const getRandomValues = globalThis.crypto.getRandomValues.bind(globalThis.crypto);
  vi.stubGlobal('crypto', { getRandomValues });
}

afterEach(() => vi.unstubAllGlobals());

describe.each<[string, CryptoPrimitives]>([
  ['Web Crypto', web_crypto_primitives],
  ['portable fallback', portable_primitives],
])('%s primitives', (_, p) => {
  it.each([
    [1, '120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b'],
    [4096, 'c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a'],
  ])('PBKDF2-HMAC-SHA-256 of "password"/"salt" with c=%d', async (c, attendu) => {
    expect(hex(await p.pbkdf2_sha256(utf8_bytes('password'), utf8_bytes('salt'), c, 32))).toBe(attendu);
  });

  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ])('SHA-256 of %j', async (texte, attendu) => {
    expect(hex(await p.sha256(utf8_bytes(texte)))).toBe(attendu);
  });

  it('draws version 4 UUIDs', () => {
    const a = p.random_uuid();
    expect(a).toMatch(UUID_V4);
    expect(p.random_uuid()).not.toBe(a);
  });
});

describe('the two implementations agree', () => {
  it('on PIN hashes with non-ASCII secrets and real salts', async () => {
    for (const [secret, sel] of [['123456', '00112233445566778899aabbccddeeff'], ['Phrasé « sûre » ✓', random_hex()]]) {
      const a = await web_crypto_primitives.pbkdf2_sha256(utf8_bytes(secret), hex_to_bytes(sel), 2000, 32);
      const b = await portable_primitives.pbkdf2_sha256(utf8_bytes(secret), hex_to_bytes(sel), 2000, 32);
      expect(hex(b)).toBe(hex(a));
    }
  });

  it('on digests, which the synchronous digest also gives', async () => {
    const texte = `${'0'.repeat(64)}|2026-01-01T00:00:00.000Z|proprietaire|CREATION|t:1|version=1 — é`;
    const a = await web_crypto_primitives.sha256(utf8_bytes(texte));
    expect(hex(await portable_primitives.sha256(utf8_bytes(texte)))).toBe(hex(a));
    expect(sha256_hex_sync(texte)).toBe(hex(a));
  });
});

describe('on a page without Web Crypto', () => {
  it('falls back for pbkdf2_hex, sha256_hex and random_uuid with identical results', async () => {
    const sel = '0102030405060708090a0b0c0d0e0f10';
    const attendu = await pbkdf2_hex('654321', sel, 1000);
    const digest = await sha256_hex('abc');
    as_insecure_page();
    expect(has_web_crypto()).toBe(false);
    expect(await pbkdf2_hex('654321', sel, 1000)).toBe(attendu);
    expect(await sha256_hex('abc')).toBe(digest);
    expect(random_uuid()).toMatch(UUID_V4);
    expect(random_hex()).toMatch(/^[0-9a-f]{32}$/);
  });
});

describe('hexadecimal', () => {
  it.each<[string, number[]]>([
    ['00ff10Ab', [0, 255, 16, 171]],
    ['1g', [0]],
    ['g1zz7f', [0, 0, 127]],
    [' 1', [0]],
    ['+1', [0]],
    ['', []],
    ['abc', [171]],
  ])('hex_to_bytes(%j)', (texte, octets) => {
    expect([...hex_to_bytes(texte)]).toEqual(octets);
  });

  it('round-trips with bytes_to_hex in lower case', () => {
    expect(bytes_to_hex(hex_to_bytes('00FFa0'))).toBe('00ffa0');
    expect(random_hex(4)).toMatch(/^[0-9a-f]{8}$/);
    expect(random_hex()).not.toBe(random_hex());
  });
});

describe('PIN hashes', () => {
  it('depend on the salt and are stable', async () => {
    const [s1, s2] = ['000102030405060708090a0b0c0d0e0f', 'f0e0d0c0b0a090807060504030201000'];
    const h = await pbkdf2_hex('123456', s1, 1000);
    expect(h).toMatch(/^[0-9a-f]{64}$/);
    expect(await pbkdf2_hex('123456', s1, 1000)).toBe(h);
    expect(await pbkdf2_hex('123456', s2, 1000)).not.toBe(h);
  });

  it('check a typed PIN against the account', async () => {
    const sel_hex = random_hex();
    const compte = { sel_hex, pin_hash_hex: await pbkdf2_hex('246810', sel_hex) };
    expect(await pin_matches(compte, '246810')).toBe(true);
    expect(await pin_matches(compte, '246811')).toBe(false);
  });
});

describe('roles', () => {
  it.each<[string | undefined | null, string, boolean[]]>([
    ['proprietaire', 'Propriétaire', [true, true, true, true, true]],
    ['gestionnaire', 'Gestionnaire', [true, true, false, false, true]],
    ['operateur', 'Opérateur', [true, false, false, false, false]],
    ['lecteur', 'Lecteur', [false, false, false, false, false]],
    ['administrateur', 'Lecteur', [false, false, false, false, false]],
    ['toString', 'Lecteur', [false, false, false, false, false]],
    [undefined, 'Lecteur', [false, false, false, false, false]],
    [null, 'Lecteur', [false, false, false, false, false]],
  ])('%s', (role, libelle, droits) => {
    const r = rights_for_role(role);
    expect([r.peutEcrire, r.peutSupprimer, r.peutGererEquipe, r.peutGererParametres, r.peutVoirAudit]).toEqual(droits);
    expect(role_label(role)).toBe(libelle);
  });

  it('hands out copies that cannot change the table', () => {
    rights_for_role('lecteur').peutEcrire = true;
    expect(rights_for_role('lecteur').peutEcrire).toBe(false);
  });
});

describe('owner_idle_elapsed', () => {
  it.each<[number | null | undefined, number, boolean]>([
    [undefined, 10_000_000, false],
    [null, 10_000_000, false],
    [1_000_000, 1_000_000 + OWNER_IDLE_LIMIT_MS, true],
    [1_000_000, 1_000_000 + OWNER_IDLE_LIMIT_MS - 1, false],
  ])('%s at %d', (moment, now, attendu) => {
    expect(owner_idle_elapsed(moment, now)).toBe(attendu);
  });
});
