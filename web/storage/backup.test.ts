import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { backup_envelope_bytes, backup_envelope_text, decrypt_backup, encrypt_backup, encrypt_backup_bytes, type BackupEnvelope } from './backup';

// Written once by tests/fixtures/make_backup_fixture.py (hashlib + python3-cryptography).
const fixture_text = readFileSync(new URL('../../tests/fixtures/backup_envelope.talvek.json', import.meta.url), 'utf8');
const { phrase, payload } = JSON.parse(
  readFileSync(new URL('../../tests/fixtures/backup_payload.json', import.meta.url), 'utf8'),
) as { phrase: string; payload: Record<string, unknown> };
const fixture = (): BackupEnvelope => JSON.parse(fixture_text);

function with_byte_changed(cle: 'donnees' | 'iv' | 'sel'): BackupEnvelope {
  const e = fixture();
  e[cle][e[cle].length - 1] ^= 0x01;
  return e;
}

describe('backup envelope made elsewhere', () => {
  it('decrypts to the payload it was made from', async () => {
    expect(await decrypt_backup(fixture(), phrase)).toEqual(payload);
  });

  it('is reproduced byte for byte from the same salt and nonce', async () => {
    const e = fixture();
    const refait = await encrypt_backup(payload, phrase, e.iterations, {
      sel: Uint8Array.from(e.sel),
      iv: Uint8Array.from(e.iv),
    });
    expect(backup_envelope_text(refait)).toBe(fixture_text);
  });

  it('is written byte for byte as the same text straight from the bytes', async () => {
    const e = fixture();
    const refait = await encrypt_backup_bytes(payload, phrase, e.iterations, { sel: Uint8Array.from(e.sel), iv: Uint8Array.from(e.iv) });
    expect(new TextDecoder().decode(await backup_envelope_bytes(refait))).toBe(fixture_text);
  });

  it.each(['donnees', 'iv', 'sel'] as const)('fails when one byte of %s changed', async (cle) => {
    await expect(decrypt_backup(with_byte_changed(cle), phrase)).rejects.toThrow();
  });

  it('fails with a wrong passphrase', async () => {
    await expect(decrypt_backup(fixture(), `${phrase} `)).rejects.toThrow();
  });

  it('derives with 600,000 iterations when the count is missing or 0', async () => {
    const { iterations: _, ...sans } = fixture();
    expect(await decrypt_backup(sans, phrase)).toEqual(payload);
    expect(await decrypt_backup({ ...fixture(), iterations: 0 }, phrase)).toEqual(payload);
  });
});

describe('decrypt_backup refuses malformed files', () => {
  it.each<[string, unknown]>([
    ['a fractional count', 1.5],
    ['a negative count', -1],
    ['more than 10,000,000', 10_000_001],
    ['a text count', '600000'],
    ['an infinite count', Infinity],
    ['a boolean count', true],
  ])('%s', async (_, iterations) => {
    await expect(decrypt_backup({ ...fixture(), iterations }, phrase)).rejects.toThrow();
  });

  it.each<[string, (e: Record<string, unknown>) => unknown]>([
    ['no envelope', () => null],
    ['a text envelope', () => 'sauvegarde'],
    ['a salt that is not a list', (e) => ({ ...e, sel: 'abc' })],
    ['a byte above 255', (e) => ({ ...e, iv: [...(e.iv as number[]).slice(1), 256] })],
    ['no data', (e) => ({ ...e, donnees: undefined })],
    ['empty data', (e) => ({ ...e, donnees: [] })],
  ])('%s', async (_, alterer) => {
    await expect(decrypt_backup(alterer(fixture() as never), phrase)).rejects.toThrow();
  });
});

describe('encrypt_backup', () => {
  it('refuses a passphrase under six characters', async () => {
    await expect(encrypt_backup({ a: 1 }, 'abcde', 1000)).rejects.toThrow(
      'La phrase de sauvegarde doit contenir au moins 6 caractères.',
    );
    await expect(encrypt_backup({ a: 1 }, '', 1000)).rejects.toThrow('au moins 6 caractères');
  });

  it('draws a fresh salt and nonce for each backup, which decrypt back', async () => {
    const a = await encrypt_backup(payload, 'abcdef', 1000);
    const b = await encrypt_backup(payload, 'abcdef', 1000);
    expect(a).toMatchObject({ version: 1, algorithme: 'AES-256-GCM', kdf: 'PBKDF2-SHA-256', iterations: 1000 });
    expect(a.sel).toHaveLength(16);
    expect(a.iv).toHaveLength(12);
    expect(a.donnees.length).toBe(new TextEncoder().encode(JSON.stringify(payload)).length + 16);
    expect(a.sel).not.toEqual(b.sel);
    expect(a.donnees).not.toEqual(b.donnees);
    expect(await decrypt_backup(JSON.parse(backup_envelope_text(b)), 'abcdef')).toEqual(payload);
  });
});

describe('backup_envelope_bytes', () => {
  const envelope = (donnees: Uint8Array) => ({
    version: 1 as const,
    algorithme: 'AES-256-GCM' as const,
    kdf: 'PBKDF2-SHA-256' as const,
    iterations: 600000,
    sel: Uint8Array.from([0, 255, 7]),
    iv: Uint8Array.from([12]),
    donnees,
  });
  const as_text = (e: ReturnType<typeof envelope>) => JSON.stringify({ ...e, sel: Array.from(e.sel), iv: Array.from(e.iv), donnees: Array.from(e.donnees) }, null, 2);

  it.each([
    ['no byte', new Uint8Array(0)],
    ['one byte', Uint8Array.from([9])],
    ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => 255 - i)],
  ])('writes the same text as JSON with two spaces for %s', async (_n, donnees) => {
    expect(new TextDecoder().decode(await backup_envelope_bytes(envelope(donnees)))).toBe(as_text(envelope(donnees)));
  });

  it('pauses between steps of a large file, and the file reads back whole', async () => {
    // Just over one step of 512 KiB: the file is written in two, with a pause after each.
    const donnees = Uint8Array.from({ length: 600_000 }, (_, i) => (i * 7) & 0xff);
    let pauses = 0;
    const octets = await backup_envelope_bytes(envelope(donnees), async () => {
      pauses += 1;
    });
    expect(pauses).toBeGreaterThan(1);
    const relus = Buffer.from(Uint8Array.from(JSON.parse(new TextDecoder().decode(octets)).donnees));
    expect(relus.equals(Buffer.from(donnees))).toBe(true);
  });
});
