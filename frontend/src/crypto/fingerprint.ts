/**
 * Public-key fingerprints that the receiver reads out to the sender, and the public key embedded in an
 * ML-KEM-768 private key (FIPS 203: dk = dk_PKE ‖ ek ‖ H(ek) ‖ z).
 * Exports: keyFingerprint(publicKey) -> "AB:CD:..." (47 chars for a full key),
 * embeddedKemPublicKey(privateKey) -> Uint8Array | null.
 */

const FINGERPRINT_BYTES = 16

/** First 16 bytes as upper-case hex pairs joined by ":". */
export function keyFingerprint(publicKey: Uint8Array): string {
  return Array.from(publicKey.subarray(0, FINGERPRINT_BYTES), (b) => b.toString(16).padStart(2, '0'))
    .join(':')
    .toUpperCase()
}

const KEM768_PKE_SECRET_SIZE = 1152
const KEM768_PUBLIC_KEY_SIZE = 1184
const KEM768_PRIVATE_KEY_SIZE = 2400

/** The encapsulation key carried inside an ML-KEM-768 private key, or null for a key of another size. */
export function embeddedKemPublicKey(privateKey: Uint8Array): Uint8Array | null {
  if (privateKey.length !== KEM768_PRIVATE_KEY_SIZE) return null
  return privateKey.slice(KEM768_PKE_SECRET_SIZE, KEM768_PKE_SECRET_SIZE + KEM768_PUBLIC_KEY_SIZE)
}
