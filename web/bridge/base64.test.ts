import { describe, expect, it } from 'vitest';
import { base64_to_bytes, bytes_to_base64, text_to_base64 } from './base64';

describe('base64', () => {
  it('encodes 100,000 bytes exactly as the standard encoder, across its slices', () => {
    const bytes = new Uint8Array(100_000);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919 + (i >> 8)) & 0xff;
    expect(bytes_to_base64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });

  it('pads short inputs and encodes text as UTF-8', () => {
    expect(bytes_to_base64(new Uint8Array([]))).toBe('');
    expect(bytes_to_base64(new Uint8Array([65]))).toBe('QQ==');
    expect(bytes_to_base64(new Uint8Array([65, 66]))).toBe('QUI=');
    expect(text_to_base64('Reçu « don »')).toBe(Buffer.from('Reçu « don »', 'utf8').toString('base64'));
  });

  it('decodes what it encodes and refuses what is not base64', () => {
    const bytes = new Uint8Array([0, 255, 128, 10, 13]);
    expect(Array.from(base64_to_bytes(bytes_to_base64(bytes)))).toEqual(Array.from(bytes));
    expect(() => base64_to_bytes('QU*D')).toThrow();
  });
});
