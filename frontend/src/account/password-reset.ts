/**
 * Password reset by the bound e-mail's code: entirely new key material, sealed under the new password, and
 * the account overwritten with it on the server. It signs nobody in.
 *
 * This device's vault record is replaced only after the server has accepted the reset; a refused reset
 * (a wrong code, say) leaves the keys that the device already holds untouched.
 *
 * Its operations belong to the visit of the login screen they started in: once the user has left it, a reset
 * not yet sent is not sent, an accepted one still writes the record (the account has the new keys now), and
 * nothing more is shown.
 *
 * Exports: ResetForm, createResetForm(), sendResetCode(form), submitReset(form, close), RESET_CLOSE_DELAY_MS.
 */
import { detailOr, readJsonObject } from '@/api/client'
import { requestEmailCode, resetPassword } from '@/api/endpoints'
import { DsaEngine } from '@/crypto/dsa-engine'
import { KemEngine, toBase64 } from '@/crypto/key-storage'
import { generateMasterKey, putV2Record, sealAsymPriv, sealLocalMk, sealPasswordBox, wipeBytes } from '@/vault'
import { mayRequestCode, requestCode } from './code-request'
import { screenScope, type ScreenForm } from './flow-scope'
import { hasEmail, isFullCode, messageOf, normalizeEmail } from './form-rules'

export const RESET_CLOSE_DELAY_MS = 1_500

export interface ResetForm extends ScreenForm {
  userId: string
  email: string
  code: string
  newPassword: string
  busy: boolean
  error: string
  status: string
  countdown: number
  sending: boolean
}

export function createResetForm(): ResetForm {
  return { userId: '', email: '', code: '', newPassword: '', busy: false, error: '', status: '', countdown: 0, sending: false, generation: 0 }
}

export async function sendResetCode(form: ResetForm): Promise<void> {
  const email = normalizeEmail(form.email)
  if (!hasEmail(email)) {
    form.error = '请填写有效邮箱'
    return
  }
  if (!mayRequestCode(form)) return
  form.error = ''
  await requestCode(form, screenScope(form), () => requestEmailCode(email, true), '发送验证码', '验证码已发送，请查收邮件')
}

function firstCheckFailure(userId: string, email: string, code: string, newPassword: string): string {
  if (userId === '') return '请填写账号 (user_id)'
  if (!hasEmail(email)) return '请填写绑定邮箱'
  if (!isFullCode(code)) return '请填写 6 位验证码'
  if (newPassword === '') return '请填写新密码'
  return ''
}

/** `close` hides the modal; it runs 1.5 s after an accepted reset, which then also empties the form. */
export async function submitReset(form: ResetForm, close: () => void): Promise<void> {
  form.error = ''
  form.status = ''
  const userId = form.userId.trim()
  const email = normalizeEmail(form.email)
  const code = form.code.trim()
  const newPassword = form.newPassword
  const refused = firstCheckFailure(userId, email, code, newPassword)
  if (refused) {
    form.error = refused
    return
  }

  const scope = screenScope(form)
  form.busy = true
  let masterKey: Uint8Array | null = null
  try {
    form.status = '正在生成全新主密钥与 ML-KEM / ML-DSA 密钥对...'
    masterKey = generateMasterKey()
    const kem = await KemEngine.generateKeyPair()
    const dsa = DsaEngine.generateKeyPair()
    if (!scope.live()) return

    form.status = '正在构建密码盒并加密私钥...'
    const box = await sealPasswordBox(masterKey, newPassword)
    const asymPriv = await sealAsymPriv(kem.privateKey, dsa.privateKey, masterKey)
    const localMk = await sealLocalMk(masterKey, newPassword, userId)
    wipeBytes(masterKey)
    if (!scope.live()) return

    const response = await resetPassword({
      user_id: userId,
      email,
      code,
      new_password: newPassword,
      new_kem_public_key: toBase64(kem.publicKey),
      new_dsa_public_key: toBase64(dsa.publicKey),
      password_box_salt: box.saltB64,
      mk_encrypted_by_password: box.mkEncryptedB64,
      asym_priv_encrypted: toBase64(asymPriv),
    })
    const body = await readJsonObject(response)
    if (!response.ok) throw new Error(detailOr(body, '重置失败'))
    await putV2Record(userId, localMk.blob, asymPriv)
    if (!scope.live()) return

    form.status = '重置成功，请使用新密码登录'
    form.error = ''
    setTimeout(() => {
      if (!scope.live()) return
      close()
      form.userId = ''
      form.email = ''
      form.code = ''
      form.newPassword = ''
      form.status = ''
    }, RESET_CLOSE_DELAY_MS)
  } catch (err) {
    console.error('[Reset] 重置失败:', err)
    if (!scope.live()) return
    form.error = messageOf(err, '重置失败')
    form.status = ''
  } finally {
    wipeBytes(masterKey)
    form.busy = false
  }
}
