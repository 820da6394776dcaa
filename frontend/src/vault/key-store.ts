/**
 * `KeyStorage`: the signed-in user's key pair for the sending and receiving views. Private keys come from
 * the session store (or an old plain record); the public key from the server, checked against the public
 * key embedded in the local ML-KEM private key so that a swapped server key cannot pass as ours.
 *
 * Exports: KeyStorage.{getKeys(userId?) -> KeyPairInfo | null, saveKeys(id, kemPk, kemSk, dsaPk, dsaSk),
 * clearKeys(userId?)}, KeyPairInfo, PUBLIC_KEY_MISMATCH_MESSAGE, UNREACHABLE_SERVER_MESSAGE.
 */
import { ensureOk, isUnreachableServerError } from '@/api/client'
import { fetchPublicKeys, uploadPublicKeys } from '@/api/endpoints'
import { getStoredUserId } from '@/api/local-session'
import { fromBase64, toBase64 } from '@/crypto/base64'
import { equalBytes } from '@/crypto/bytes'
import { embeddedKemPublicKey, keyFingerprint } from '@/crypto/fingerprint'
import { useSessionStore } from '@/stores/session'
import { getActivePinia } from 'pinia'
import { deleteKeyRecord, getPlainRecord, putPlainRecord } from './vault-db'

export interface KeyPairInfo {
  publicKey: Uint8Array
  privateKey: Uint8Array
  fingerprint: string
  dsaPublicKey?: Uint8Array
  dsaPrivateKey?: Uint8Array
}

export const UNREACHABLE_SERVER_MESSAGE = '拉取公钥失败：无法连接后端（请确认后端已启动且 API 地址正确）'
export const PUBLIC_KEY_MISMATCH_MESSAGE = '服务器返回的公钥与本机私钥不匹配，可能已被替换，已拒绝使用该密钥'

function resolveUserId(userId?: string | null): string {
  return String(userId ?? getStoredUserId() ?? '').trim()
}

function privateKeysFromSession(id: string): { kem: Uint8Array; dsa: Uint8Array } | null {
  if (!getActivePinia()) return null
  const session = useSessionStore()
  if (session.currentUserId !== id || !session.kemPrivateKey || !session.dsaPrivateKey) return null
  return { kem: session.kemPrivateKey, dsa: session.dsaPrivateKey }
}

async function localPrivateKeys(id: string): Promise<{ kem: Uint8Array; dsa: Uint8Array } | null> {
  const fromSession = privateKeysFromSession(id)
  if (fromSession) return fromSession
  const plain = await getPlainRecord(id)
  if (!plain?.kem_private_key || !plain?.dsa_private_key) return null
  return { kem: plain.kem_private_key, dsa: plain.dsa_private_key }
}

async function pairWithServerKey(id: string, kem: Uint8Array, dsa: Uint8Array): Promise<KeyPairInfo | null> {
  const response = await fetchPublicKeys(id)
  if (response.status === 404) return null
  await ensureOk(response, '拉取公钥')
  const body = (await response.json()) as Record<string, unknown>
  if (!body || typeof body.kem_public_key !== 'string') return null
  const publicKey = fromBase64(body.kem_public_key)
  const embedded = embeddedKemPublicKey(kem)
  if (!embedded || !equalBytes(embedded, publicKey)) throw new Error(PUBLIC_KEY_MISMATCH_MESSAGE)
  const info: KeyPairInfo = { publicKey, privateKey: kem, fingerprint: keyFingerprint(publicKey) }
  if (typeof body.dsa_public_key === 'string') {
    info.dsaPublicKey = fromBase64(body.dsa_public_key)
    info.dsaPrivateKey = dsa
  }
  return info
}

async function getKeys(userId?: string | null): Promise<KeyPairInfo | null> {
  const id = resolveUserId(userId)
  if (id === '') return null
  const local = await localPrivateKeys(id)
  if (!local) return null
  try {
    return await pairWithServerKey(id, local.kem, local.dsa)
  } catch (err) {
    console.error('[KeyStorage] 拉取公钥失败（网络或后端异常）', err)
    if (isUnreachableServerError(err)) throw new Error(UNREACHABLE_SERVER_MESSAGE, { cause: err })
    throw err
  }
}

async function saveKeys(
  userId: string,
  kemPublicKey: Uint8Array,
  kemPrivateKey: Uint8Array,
  dsaPublicKey: Uint8Array,
  dsaPrivateKey: Uint8Array,
): Promise<void> {
  const id = String(userId ?? '').trim()
  if (id === '') throw new Error('userId 不能为空')
  await putPlainRecord(id, kemPrivateKey, dsaPrivateKey)
  const response = await uploadPublicKeys({
    user_id: id,
    kem_public_key: toBase64(kemPublicKey),
    dsa_public_key: toBase64(dsaPublicKey),
  })
  await ensureOk(response, '公钥登记')
}

async function clearKeys(userId?: string | null): Promise<void> {
  const id = resolveUserId(userId)
  if (id !== '') await deleteKeyRecord(id)
}

export const KeyStorage = { getKeys, saveKeys, clearKeys }
