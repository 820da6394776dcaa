/**
 * The vault's sealed formats. A random 32-byte master key seals both private keys (AsymPrivBlob); the
 * master key itself is sealed under password keys, once for this device (LocalMkBlob) and once for the
 * server (PasswordBox). All seals are AES-256-GCM with a fresh 12-byte IV and a 128-bit tag.
 *
 *   LocalMkBlob (76)   salt 16 ‖ IV 12 ‖ ct 32 ‖ tag 16   PBKDF2 100k, AAD = userId + "mk_local" + "v1"
 *   PasswordBox        salt 16 apart; box (60) = IV 12 ‖ ct 32 ‖ tag 16   PBKDF2 150k, no AAD
 *   AsymPrivBlob (6464) IV 12 ‖ ct 6436 ‖ tag 16   HKDF-SHA-256(mk, no salt, "asym_priv_v1"), no AAD
 *   legacy sealed keys  ct 6436 ‖ tag 16 with salt and IV apart   page PBKDF2 100k, no AAD
 * Private-key plaintext: u32be(len kemSk) ‖ kemSk ‖ dsaSk.
 *
 * Exports: LOCAL_VAULT_ITERATIONS, PASSWORD_BOX_ITERATIONS, encodePassword(pw), derivePasswordKey(pw, salt, n),
 * generateMasterKey(), wipeBytes(bytes?), sealLocalMk(mk, pw, userId) -> {blob, salt, iv},
 * openLocalMk(blob, pw, userId) -> mk, sealPasswordBox(mk, pw) -> {saltB64, mkEncryptedB64},
 * openPasswordBox(saltB64, boxB64, pw) -> mk, sealAsymPriv(kemSk, dsaSk, mk) -> blob,
 * openAsymPriv(blob, mk) -> {kemPrivateKey, dsaPrivateKey}, sealLegacyKeys(kemSk, dsaSk, pw) -> {encrypted, salt, iv},
 * openLegacyKeys(encrypted, salt, iv, pw) -> {kemPrivateKey, dsaPrivateKey}.
 */
import { invoke } from '@/platform/core'
import { fromBase64, toBase64 } from '@/crypto/base64'
import { bufferSource as bs, concatBytes, utf8 } from '@/crypto/bytes'
import { sha256 } from '@noble/hashes/sha2.js'

export const LOCAL_VAULT_ITERATIONS = 100_000
export const PASSWORD_BOX_ITERATIONS = 150_000
const LEGACY_ITERATIONS = 100_000
const SALT_SIZE = 16
const IV_SIZE = 12
const TAG_SIZE = 16
const HMAC_BLOCK = 64
const ASYM_PRIV_INFO = 'asym_priv_v1'

export interface PrivateKeys {
  kemPrivateKey: Uint8Array
  dsaPrivateKey: Uint8Array
}

function randomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n))
}

const AES_USAGES: KeyUsage[] = ['encrypt', 'decrypt']

/** UTF-8 of the password; beyond HMAC's 64-byte block its SHA-256 (which HMAC would use anyway). */
export function encodePassword(password: string): Uint8Array {
  const bytes = utf8(password)
  return bytes.length <= HMAC_BLOCK ? bytes : sha256(bytes)
}

async function pagePbkdf2Key(passwordBytes: Uint8Array, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', bs(passwordBytes), 'PBKDF2', false, ['deriveKey'])
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: bs(salt), iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    AES_USAGES,
  )
}

async function nativePbkdf2Bytes(passwordBytes: Uint8Array, salt: Uint8Array, iterations: number): Promise<Uint8Array | null> {
  try {
    const answer = await invoke<string>('derive_key_pbkdf2', {
      passwordBase64: toBase64(passwordBytes),
      saltBase64: toBase64(salt),
      iterations,
    })
    const key = fromBase64(answer)
    // Anything but a 32-byte key would seal data that the page's own derivation could never open.
    return key.length === 32 ? key : null
  } catch {
    return null
  }
}

/**
 * PBKDF2-HMAC-SHA-256 password key as a non-extractable AES-256-GCM key. The native command computes it
 * off the page's crypto queue; outside the desktop shell, or when it fails, the page derives the same bytes.
 */
export async function derivePasswordKey(password: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const passwordBytes = encodePassword(password)
  const count = Math.max(1, Math.floor(Number(iterations) || 0))
  const native = await nativePbkdf2Bytes(passwordBytes, salt, count)
  if (native) return crypto.subtle.importKey('raw', bs(native), { name: 'AES-GCM', length: 256 }, false, AES_USAGES)
  return pagePbkdf2Key(passwordBytes, salt, count)
}

export function generateMasterKey(): Uint8Array {
  return randomBytes(32)
}

/** Overwrites key bytes with zeros once they are no longer needed. */
export function wipeBytes(bytes: Uint8Array | null | undefined): void {
  if (bytes && bytes.length > 0) bytes.fill(0)
}

async function aesEncrypt(key: CryptoKey, iv: Uint8Array, plaintext: Uint8Array, aad?: Uint8Array): Promise<Uint8Array> {
  const params: AesGcmParams = { name: 'AES-GCM', iv: bs(iv), tagLength: 128 }
  if (aad) params.additionalData = bs(aad)
  return new Uint8Array(await crypto.subtle.encrypt(params, key, bs(plaintext)))
}

async function aesDecrypt(key: CryptoKey, iv: Uint8Array, sealed: Uint8Array, aad?: Uint8Array): Promise<Uint8Array> {
  const params: AesGcmParams = { name: 'AES-GCM', iv: bs(iv), tagLength: 128 }
  if (aad) params.additionalData = bs(aad)
  return new Uint8Array(await crypto.subtle.decrypt(params, key, bs(sealed)))
}

function localMkAad(userId: string): Uint8Array {
  return utf8(`${userId}mk_localv1`)
}

export async function sealLocalMk(
  masterKey: Uint8Array,
  password: string,
  userId: string,
): Promise<{ blob: Uint8Array; salt: Uint8Array; iv: Uint8Array }> {
  const salt = randomBytes(SALT_SIZE)
  const iv = randomBytes(IV_SIZE)
  const key = await derivePasswordKey(password, salt, LOCAL_VAULT_ITERATIONS)
  const sealed = await aesEncrypt(key, iv, masterKey, localMkAad(userId))
  return { blob: concatBytes(salt, iv, sealed), salt, iv }
}

export async function openLocalMk(blob: Uint8Array, password: string, userId: string): Promise<Uint8Array> {
  if (!blob || blob.length < SALT_SIZE + IV_SIZE + TAG_SIZE) throw new Error('MK 密文格式无效')
  const salt = blob.slice(0, SALT_SIZE)
  const iv = blob.slice(SALT_SIZE, SALT_SIZE + IV_SIZE)
  const sealed = blob.slice(SALT_SIZE + IV_SIZE)
  const key = await derivePasswordKey(password, salt, LOCAL_VAULT_ITERATIONS)
  return aesDecrypt(key, iv, sealed, localMkAad(userId))
}

export async function sealPasswordBox(masterKey: Uint8Array, password: string): Promise<{ saltB64: string; mkEncryptedB64: string }> {
  const salt = randomBytes(SALT_SIZE)
  const iv = randomBytes(IV_SIZE)
  const key = await derivePasswordKey(password, salt, PASSWORD_BOX_ITERATIONS)
  const sealed = await aesEncrypt(key, iv, masterKey)
  return { saltB64: toBase64(salt), mkEncryptedB64: toBase64(concatBytes(iv, sealed)) }
}

export async function openPasswordBox(saltB64: string, mkEncryptedB64: string, password: string): Promise<Uint8Array> {
  const salt = fromBase64(saltB64)
  const box = fromBase64(mkEncryptedB64)
  if (box.length < IV_SIZE + TAG_SIZE) throw new Error('密码盒 MK 密文格式无效')
  const key = await derivePasswordKey(password, salt, PASSWORD_BOX_ITERATIONS)
  return aesDecrypt(key, box.slice(0, IV_SIZE), box.slice(IV_SIZE))
}

async function withAsymWrappingKey<T>(masterKey: Uint8Array, use: (key: CryptoKey) => Promise<T>): Promise<T> {
  const ikm = await crypto.subtle.importKey('raw', bs(masterKey), 'HKDF', false, ['deriveBits'])
  const wrapping = new Uint8Array(
    await crypto.subtle.deriveBits(
      { name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(0), info: bs(utf8(ASYM_PRIV_INFO)) },
      ikm,
      256,
    ),
  )
  try {
    const key = await crypto.subtle.importKey('raw', bs(wrapping), { name: 'AES-GCM', length: 256 }, false, AES_USAGES)
    return await use(key)
  } finally {
    wipeBytes(wrapping)
  }
}

function privateKeyPlaintext(kemPrivateKey: Uint8Array, dsaPrivateKey: Uint8Array): Uint8Array {
  const length = new Uint8Array(4)
  new DataView(length.buffer).setUint32(0, kemPrivateKey.length, false)
  return concatBytes(length, kemPrivateKey, dsaPrivateKey)
}

function splitPrivateKeys(plain: Uint8Array): PrivateKeys {
  const kemLength = new DataView(plain.buffer, plain.byteOffset, plain.byteLength).getUint32(0, false)
  return {
    kemPrivateKey: plain.slice(4, 4 + kemLength),
    dsaPrivateKey: plain.slice(4 + kemLength),
  }
}

export async function sealAsymPriv(kemPrivateKey: Uint8Array, dsaPrivateKey: Uint8Array, masterKey: Uint8Array): Promise<Uint8Array> {
  return withAsymWrappingKey(masterKey, async (key) => {
    const iv = randomBytes(IV_SIZE)
    const sealed = await aesEncrypt(key, iv, privateKeyPlaintext(kemPrivateKey, dsaPrivateKey))
    return concatBytes(iv, sealed)
  })
}

export async function openAsymPriv(blob: Uint8Array, masterKey: Uint8Array): Promise<PrivateKeys> {
  if (!blob || blob.length < IV_SIZE + TAG_SIZE) throw new Error('asym 密文格式无效')
  return withAsymWrappingKey(masterKey, async (key) => {
    const plain = await aesDecrypt(key, blob.slice(0, IV_SIZE), blob.slice(IV_SIZE))
    return splitPrivateKeys(plain)
  })
}

export async function sealLegacyKeys(
  kemPrivateKey: Uint8Array,
  dsaPrivateKey: Uint8Array,
  password: string,
): Promise<{ encrypted: Uint8Array; salt: Uint8Array; iv: Uint8Array }> {
  const salt = randomBytes(SALT_SIZE)
  const iv = randomBytes(IV_SIZE)
  const key = await pagePbkdf2Key(encodePassword(password), salt, LEGACY_ITERATIONS)
  const encrypted = await aesEncrypt(key, iv, privateKeyPlaintext(kemPrivateKey, dsaPrivateKey))
  return { encrypted, salt, iv }
}

export async function openLegacyKeys(encrypted: Uint8Array, salt: Uint8Array, iv: Uint8Array, password: string): Promise<PrivateKeys> {
  const key = await pagePbkdf2Key(encodePassword(password), salt, LEGACY_ITERATIONS)
  return splitPrivateKeys(await aesDecrypt(key, iv, encrypted))
}
