/**
 * Restoring the account's private keys on a device from the server's key backup: the password box opens
 * the master key, the master key opens the sealed private keys, and this device gets its own vault record
 * (a fresh local seal of the master key, the server's sealed keys as they came). A restore whose login attempt
 * has ended meanwhile writes neither the record nor the session.
 * Exports: restoreFromKeyBackup(token, userId, password, session, scope).
 */
import { detailOr, readJsonObject } from '@/api/client'
import { fetchKeyBackup } from '@/api/endpoints'
import { fromBase64 } from '@/crypto/base64'
import { openAsymPriv, openPasswordBox, putV2Record, sealLocalMk, wipeBytes } from '@/vault'
import type { FlowScope } from './flow-scope'
import type { SessionPort } from './ports'

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

export async function restoreFromKeyBackup(
  token: string,
  userId: string,
  password: string,
  session: SessionPort,
  scope: FlowScope,
): Promise<void> {
  const response = await fetchKeyBackup(token)
  if (!response.ok) throw new Error(detailOr(await readJsonObject(response), '拉取密钥备份失败'))
  const backup = ((await response.json()) ?? {}) as Record<string, unknown>
  const salt = text(backup.password_box_salt)
  const box = text(backup.mk_encrypted_by_password)
  if (salt === '' || box === '') throw new Error('该账号无密码盒备份，请使用忘记密码重置')

  const masterKey = await openPasswordBox(salt, box, password)
  try {
    const asymPriv = fromBase64(text(backup.asym_priv_encrypted))
    const keys = await openAsymPriv(asymPriv, masterKey)
    const localMk = await sealLocalMk(masterKey, password, userId)
    wipeBytes(masterKey)
    if (!scope.live()) return
    await putV2Record(userId, localMk.blob, asymPriv)
    if (!scope.live()) return
    session.setSessionAfterLogin(token, userId, keys.kemPrivateKey, keys.dsaPrivateKey)
  } finally {
    wipeBytes(masterKey)
  }
}
