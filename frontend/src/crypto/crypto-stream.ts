/**
 * Per-file transfer key and AES-256-GCM sealing of one chunk.
 * A chunk travels as IV (12) ‖ ciphertext ‖ tag (16); its associated data is "<fileId>_<index>", and readers
 * also accept the older "<fileId>:chunk:<index>". Argument checks fail with English texts.
 *
 * Exports: CHUNK_SIZE, TRANSFER_KEY_SALT, TRANSFER_KEY_INFO_PREFIX, chunkCount(size),
 * chunkAad(fileId, index), legacyChunkAad(fileId, index), CryptoStream.{deriveAesKey(secret, fileId),
 * importAesKey(raw), encryptChunk(data, key, fileId, index) -> {ciphertext, iv},
 * decryptChunk(data, key, iv, fileId, index) -> plaintext}.
 */
import { bufferSource as bs, isByteBuffer, isBytes, toUint8, utf8 } from './bytes'

export const CHUNK_SIZE = 5_242_880
export const IV_SIZE = 12
export const TAG_SIZE = 16
/** 25-byte HKDF salt label, the same on both sides of every transfer. */
export const TRANSFER_KEY_SALT = 'Lorvanic-Mesh-Ember-Zeta2'
export const TRANSFER_KEY_INFO_PREFIX = 'Tessavane-AES-GCM-v1:'

/** Number of chunks of a file of `size` bytes (0 for an empty file). */
export function chunkCount(size: number): number {
  return Math.ceil(size / CHUNK_SIZE)
}

function checkFileId(fileId: unknown): asserts fileId is string {
  if (typeof fileId !== 'string' || fileId.length === 0) throw new Error('fileId must be non-empty string')
}

function checkChunkIndex(index: unknown): asserts index is number {
  if (typeof index !== 'number' || !Number.isInteger(index) || index < 0) {
    throw new Error('chunkIndex must be a non-negative integer')
  }
}

function checkSecret(secret: unknown): asserts secret is Uint8Array {
  if (!isBytes(secret)) throw new Error('sharedSecret must be Uint8Array')
  if (secret.length !== 32) throw new Error(`sharedSecret must be 32 bytes for AES-256, got ${secret.length}`)
}

function checkIv(iv: unknown): asserts iv is Uint8Array {
  if (!isBytes(iv)) throw new Error('iv must be Uint8Array')
  if (iv.length !== IV_SIZE) throw new Error(`iv must be 12 bytes, got ${iv.length}`)
}

export function chunkAad(fileId: string, chunkIndex: number): Uint8Array {
  checkFileId(fileId)
  checkChunkIndex(chunkIndex)
  return utf8(`${fileId}_${chunkIndex}`)
}

export function legacyChunkAad(fileId: string, chunkIndex: number): Uint8Array {
  checkFileId(fileId)
  checkChunkIndex(chunkIndex)
  return utf8(`${fileId}:chunk:${chunkIndex}`)
}

function isAuthFailure(err: unknown): boolean {
  const e = err as { name?: unknown; message?: unknown } | null
  return e?.name === 'OperationError' || (typeof e?.message === 'string' && e.message.includes('decrypt'))
}

export class CryptoStream {
  /** HKDF-SHA-256(secret, salt label, "Tessavane-AES-GCM-v1:" + fileId) -> extractable AES-256-GCM key. */
  static async deriveAesKey(sharedSecret: Uint8Array, fileId: string): Promise<CryptoKey> {
    checkSecret(sharedSecret)
    checkFileId(fileId)
    const ikm = await crypto.subtle.importKey('raw', new Uint8Array(sharedSecret), 'HKDF', false, ['deriveBits'])
    const bits = await crypto.subtle.deriveBits(
      { name: 'HKDF', hash: 'SHA-256', salt: bs(utf8(TRANSFER_KEY_SALT)), info: bs(utf8(TRANSFER_KEY_INFO_PREFIX + fileId)) },
      ikm,
      256,
    )
    return CryptoStream.importAesKey(new Uint8Array(bits))
  }

  /** Imports exactly these 32 bytes as an extractable AES-256-GCM key for encrypting and decrypting. */
  static async importAesKey(raw: Uint8Array): Promise<CryptoKey> {
    checkSecret(raw)
    return crypto.subtle.importKey('raw', new Uint8Array(raw), { name: 'AES-GCM', length: 256 }, true, [
      'encrypt',
      'decrypt',
    ])
  }

  /** Seals one chunk under a fresh random IV; `ciphertext` holds the ciphertext followed by the tag. */
  static async encryptChunk(
    chunkData: ArrayBuffer | ArrayBufferView,
    key: CryptoKey,
    fileId: string,
    chunkIndex: number,
  ): Promise<{ ciphertext: Uint8Array; iv: Uint8Array }> {
    if (!isByteBuffer(chunkData)) throw new Error('chunkData must be ArrayBuffer')
    const iv = crypto.getRandomValues(new Uint8Array(IV_SIZE))
    const additionalData = bs(chunkAad(fileId, chunkIndex))
    const sealed = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv, additionalData, tagLength: 128 },
      key,
      bs(toUint8(chunkData)),
    )
    return { ciphertext: new Uint8Array(sealed), iv }
  }

  /** Opens one chunk (ciphertext ‖ tag, IV apart); falls back to the older associated data once. */
  static async decryptChunk(
    encryptedData: ArrayBuffer | ArrayBufferView,
    key: CryptoKey,
    iv: Uint8Array,
    fileId: string,
    chunkIndex: number,
  ): Promise<Uint8Array> {
    if (!isByteBuffer(encryptedData)) throw new Error('encryptedData must be ArrayBuffer')
    checkIv(iv)
    const data = bs(toUint8(encryptedData))
    try {
      const aad = chunkAad(fileId, chunkIndex)
      return new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bs(iv), additionalData: bs(aad), tagLength: 128 }, key, data))
    } catch (first) {
      if (!isAuthFailure(first)) throw first
      try {
        const aad = legacyChunkAad(fileId, chunkIndex)
        return new Uint8Array(
          await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bs(iv), additionalData: bs(aad), tagLength: 128 }, key, data),
        )
      } catch {
        throw first
      }
    }
  }
}
