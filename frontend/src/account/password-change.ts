/**
 * Changing the password of the signed-in account with a code sent to its bound e-mail.
 *
 * The device's vault record is opened with the current password first (a wrong one stops here, before the
 * server changes anything), sealed anew under the new password in memory, and written only after the
 * server has accepted the change. A V2 record also yields the master key, which goes to the server as a
 * fresh password box under the new password, so that key restore on a new device keeps working.
 *
 * Each operation belongs to the session it started in. A change that the server accepts after that session
 * ended still re-seals the record (the account's password has changed), but signs nobody out and shows
 * nothing: the next person at the window is not that account's user.
 *
 * Exports: ChangeForm, createChangeForm(), openChangePassword(form, session), sendChangePasswordCode(form, session),
 * submitChangePassword(form, ports, close).
 */
import { ensureOk } from '@/api/client'
import { getStoredUserId } from '@/api/local-session'
import { requestChangePasswordCode } from '@/api/endpoints'
import {
  getLegacyRecord,
  getV2Record,
  openLegacyKeys,
  openLocalMk,
  putLegacyRecord,
  putV2Record,
  sealLegacyKeys,
  sealLocalMk,
  sealPasswordBox,
  wipeBytes,
} from '@/vault'
import { requestPasswordChange, type PasswordBoxFields } from './change-password-request'
import { mayRequestCode, requestCode } from './code-request'
import { sessionScope, type FlowScope, type SessionCounter } from './flow-scope'
import { isFullCode, messageOf } from './form-rules'
import { readOwnAccount } from './own-account'
import type { AccountPorts } from './ports'

export interface ChangeForm {
  currentPassword: string
  code: string
  newPassword: string
  confirmation: string
  showNewPassword: boolean
  showConfirmation: boolean
  /** The bound address as the server masks it; null until /api/auth/me answers. */
  maskedEmail: string | null
  busy: boolean
  error: string
  status: string
  countdown: number
  sending: boolean
}

export function createChangeForm(): ChangeForm {
  return {
    currentPassword: '',
    code: '',
    newPassword: '',
    confirmation: '',
    showNewPassword: false,
    showConfirmation: false,
    maskedEmail: null,
    busy: false,
    error: '',
    status: '',
    countdown: 0,
    sending: false,
  }
}

/** Clears the fields (not the countdown or the eye buttons) and learns the masked address in the background. */
export function openChangePassword(form: ChangeForm, session: SessionCounter): Promise<void> {
  const scope = sessionScope(session)
  form.currentPassword = ''
  form.code = ''
  form.newPassword = ''
  form.confirmation = ''
  form.error = ''
  form.status = ''
  form.maskedEmail = null
  return readOwnAccount().then((body) => {
    if (!body || !scope.live()) return // No answer: the line reads without an address.
    form.maskedEmail = typeof body.email_masked === 'string' ? body.email_masked : null
  })
}

export async function sendChangePasswordCode(form: ChangeForm, session: SessionCounter): Promise<void> {
  if (!mayRequestCode(form)) return
  form.error = ''
  form.status = ''
  await requestCode(form, sessionScope(session), () => requestChangePasswordCode(), '发送验证码', '验证码已发送，请查收邮箱')
}

function firstCheckFailure(form: ChangeForm, code: string): string {
  if (form.currentPassword === '') return '请输入当前密码'
  if (!isFullCode(code)) return '请输入 6 位验证码'
  if (form.newPassword === '') return '请输入新密码'
  if (form.newPassword !== form.confirmation) return '两次输入的新密码不一致'
  return ''
}

/** The device's record sealed under the new password, ready to be written once the server agrees. */
interface Rewrap {
  box: PasswordBoxFields | null
  commit(): Promise<void>
}

async function prepareRewrap(form: ChangeForm, scope: FlowScope, userId: string, currentPassword: string, newPassword: string): Promise<Rewrap | null> {
  const v2 = await getV2Record(userId)
  if (!scope.live()) return null
  if (v2) {
    form.status = '正在用新密码重加密本地金库...'
    const masterKey = await openLocalMk(v2.mkEncryptedLocal, currentPassword, userId)
    try {
      const localMk = await sealLocalMk(masterKey, newPassword, userId)
      const box = await sealPasswordBox(masterKey, newPassword)
      return { box, commit: () => putV2Record(userId, localMk.blob, v2.asymPrivEncrypted) }
    } finally {
      wipeBytes(masterKey)
    }
  }
  const legacy = await getLegacyRecord(userId)
  if (!scope.live()) return null
  if (legacy) {
    form.status = '正在用新密码重加密本地金库...'
    const keys = await openLegacyKeys(legacy.encrypted, legacy.salt, legacy.iv, currentPassword)
    const sealed = await sealLegacyKeys(keys.kemPrivateKey, keys.dsaPrivateKey, newPassword)
    return { box: null, commit: () => putLegacyRecord(userId, sealed.encrypted, sealed.salt, sealed.iv) }
  }
  return null
}

/** `close` hides the modal after an accepted change, which also signs the user out and goes to /login. */
export async function submitChangePassword(form: ChangeForm, ports: AccountPorts, close: () => void): Promise<void> {
  form.error = ''
  form.status = ''
  const code = form.code.trim()
  const refused = firstCheckFailure(form, code)
  if (refused) {
    form.error = refused
    return
  }
  const userId = (ports.session.currentUserId || getStoredUserId() || '').trim()
  if (userId === '') {
    form.error = '无法获取当前用户，请重新登录'
    return
  }
  const currentPassword = form.currentPassword
  const newPassword = form.newPassword
  const scope = sessionScope(ports.session)

  form.busy = true
  try {
    const rewrap = await prepareRewrap(form, scope, userId, currentPassword, newPassword)
    // Sent now, the request would carry whatever token the next session stored.
    if (!scope.live()) return
    await ensureOk(await requestPasswordChange(code, newPassword, rewrap?.box), '修改密码')
    await rewrap?.commit()
    if (!scope.live()) return
    ports.alert('密码修改成功，请使用新密码重新登录')
    ports.session.resetAll()
    close()
    await ports.navigate('/login')
  } catch (err) {
    console.error('[ChangePassword] 修改密码失败:', err)
    if (!scope.live()) return
    form.error = messageOf(err, '修改密码失败')
  } finally {
    form.busy = false
  }
}
