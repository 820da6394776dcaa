/**
 * ML-DSA-65 (FIPS 204) key pairs, generated and registered with the account. Signing and verification
 * are offered but no flow uses them yet. Results are fresh copies.
 *
 * Exports: DSA_SIZES, DsaEngine.{generateKeyPair() -> {publicKey, privateKey}, sign(message, privateKey),
 * verify(signature, message, publicKey) -> boolean}.
 */
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js'

export const DSA_SIZES = { publicKey: 1952, privateKey: 4032 } as const

export class DsaEngine {
  static generateKeyPair(): { publicKey: Uint8Array; privateKey: Uint8Array } {
    const seed = crypto.getRandomValues(new Uint8Array(32))
    const pair = ml_dsa65.keygen(seed)
    return { publicKey: new Uint8Array(pair.publicKey), privateKey: new Uint8Array(pair.secretKey) }
  }

  /** Pure ML-DSA signature with an empty context and fresh randomness. */
  static sign(message: Uint8Array, privateKey: Uint8Array): Uint8Array {
    const extraEntropy = crypto.getRandomValues(new Uint8Array(32))
    return new Uint8Array(ml_dsa65.sign(message, privateKey, { extraEntropy }))
  }

  static verify(signature: Uint8Array, message: Uint8Array, publicKey: Uint8Array): boolean {
    return ml_dsa65.verify(signature, message, publicKey)
  }
}
