// Base64 of bytes and text, sliced so that large files never overflow the argument limit.

const SLICE = 32_768;

export function bytes_to_base64(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(start, start + SLICE) as unknown as number[]);
  }
  return btoa(binary);
}

export function text_to_base64(text: string): string {
  return bytes_to_base64(new TextEncoder().encode(text));
}

/** Throws on text that is not base64, with the decoder's own message. */
export function base64_to_bytes(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
