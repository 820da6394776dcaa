/**
 * ML-KEM-768 (FIPS 203) for the page: key pairs, encapsulation against a receiver's public key and opening
 * of a transfer's ciphertext. Inputs are copied before they reach the engine; every result is a fresh copy.
 * Argument errors reach the caller unchanged; engine failures are wrapped in Chinese texts, the engine's
 * error kept as the cause.
 *
 * Exports: KEM_SIZES, KemEngine.{generateKeyPair() -> {publicKey, privateKey},
 * encapsulateSecret(publicKey) -> {ciphertext, sharedSecret}, decapsulateSecret(ciphertext, privateKey)
 * -> sharedSecret}; re-exports keyFingerprint, toBase64, fromBase64 and KeyStorage (the vault).
 */
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js'
import { isBytes } from './bytes'

export { keyFingerprint } from './fingerprint'
export { toBase64, fromBase64 } from './base64'
export { KeyStorage } from '@/vault/key-store'

export const KEM_SIZES = { publicKey: 1184, privateKey: 2400, ciphertext: 1088, sharedSecret: 32 } as const

// One engine for the page, made when the module loads.
const engine = ml_kem768

function checkBytes(name: string, value: unknown): asserts value is Uint8Array {
  if (!isBytes(value)) throw new Error(`${name} 必须是 Uint8Array`)
}

function checkLength(name: string, value: Uint8Array, size: number): void {
  if (value.length !== size) throw new Error(`${name} 长度非法: ${value.length}，期望 ${size} 字节`)
}

function wrapped(message: string, cause: unknown): Error {
  return new Error(message, { cause })
}

export class KemEngine {
  static async generateKeyPair(): Promise<{ publicKey: Uint8Array; privateKey: Uint8Array }> {
    try {
      const pair = engine.keygen()
      const publicKey = new Uint8Array(pair.publicKey)
      const privateKey = new Uint8Array(pair.secretKey)
      checkLength('publicKey', publicKey, KEM_SIZES.publicKey)
      checkLength('privateKey', privateKey, KEM_SIZES.privateKey)
      return { publicKey, privateKey }
    } catch (err) {
      console.error('🚨 密钥生成失败:', err)
      throw wrapped('密钥生成失败，请检查运行环境与 ML-KEM 实现的初始化', err)
    }
  }

  static async encapsulateSecret(publicKey: Uint8Array): Promise<{ ciphertext: Uint8Array; sharedSecret: Uint8Array }> {
    checkBytes('publicKey', publicKey)
    checkLength('publicKey', publicKey, KEM_SIZES.publicKey)
    try {
      const result = engine.encapsulate(new Uint8Array(publicKey))
      const ciphertext = new Uint8Array(result.cipherText)
      const sharedSecret = new Uint8Array(result.sharedSecret)
      checkLength('ciphertext', ciphertext, KEM_SIZES.ciphertext)
      checkLength('sharedSecret', sharedSecret, KEM_SIZES.sharedSecret)
      return { ciphertext, sharedSecret }
    } catch (err) {
      throw wrapped('密钥封装失败，请检查公钥格式与长度', err)
    }
  }

  static async decapsulateSecret(ciphertext: Uint8Array, privateKey: Uint8Array): Promise<Uint8Array> {
    checkBytes('ciphertext', ciphertext)
    checkBytes('privateKey', privateKey)
    checkLength('ciphertext', ciphertext, KEM_SIZES.ciphertext)
    checkLength('privateKey', privateKey, KEM_SIZES.privateKey)
    try {
      const secret = new Uint8Array(engine.decapsulate(new Uint8Array(ciphertext), new Uint8Array(privateKey)))
      checkLength('sharedSecret', secret, KEM_SIZES.sharedSecret)
      return secret
    } catch (err) {
      throw wrapped('密钥解封失败，密文可能被篡改或私钥不匹配', err)
    }
  }
}
