/**
 * Standard base64 (RFC 4648 alphabet, padded) for byte strings in server messages.
 * Exports: toBase64(bytes) -> text, fromBase64(text) -> bytes.
 */

const SLICE = 0x8000

/** Padded standard base64 of the whole array; the empty array gives "". */
export function toBase64(bytes: Uint8Array): string {
  let binary = ''
  // Slices keep String.fromCharCode's argument list small for large arrays.
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE))
  }
  return btoa(binary)
}

/**
 * Forgiving-base64 decoding (HTML standard): ASCII white space is ignored and trailing "=" may be missing;
 * a character outside the alphabet or a dangling single character fails with the web view's error.
 */
export function fromBase64(text: string): Uint8Array {
  const binary = atob(text)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}
