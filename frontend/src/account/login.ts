/**
 * Login. A known device (one with a sealed vault record for the id) opens its own vault with the password;
 * a device without one restores the keys from the server's key backup, either at once when the server
 * answers with a session token, or after the e-mail code that a login challenge asks for.
 *
 * A login starts by removing any stored session token: a new login ends the sign-in stored before it. The
 * challenge calls and the key backup name their own bearer, which goes out whatever is stored.
 *
 * A known device whose record no longer opens with the password that the server accepted (the password
 * was changed or reset on another device) signs in as a new device instead: the server's key backup,
 * with the e-mailed code when the server asks for one, rewrites the record under the current password.
 *
 * The new-device panel and its challenge always belong together: a later submission replaces them only
 * once its own code is on its way, so a refused second code request leaves the earlier challenge usable.
 *
 * Each submission and each confirmation is an attempt of its own, and the latest one decides: it ends the
 * attempts before it, as leaving the screen does (`endFlows`). An attempt that has ended stops at its next
 * step without storing, showing or navigating anything; a confirmation uses only the id, password and
 * challenge that it started with. An attempt that had already stored its token and id when it ended takes
 * them back, unless a later sign-in has been stored over them.
 *
 * Exports: LoginForm, createLoginForm(), submitLogin(form, ports), confirmNewDevice(form, ports),
 * VAULT_PASSWORD_ERROR; restoreFromKeyBackup comes from ./key-restore.
 */
import { detailOr, readJsonObject } from '@/api/client'
import { removeStoredToken } from '@/api/local-session'
import { loginAccount, requestNewDeviceCode, verifyNewDeviceCode } from '@/api/endpoints'
import { getLegacyRecord, getV2Record, openAsymPriv, openLegacyKeys, openLocalMk, wipeBytes, type PrivateKeys } from '@/vault'
import { newAttempt, type FlowScope, type ScreenForm } from './flow-scope'
import { isFullCode, messageOf } from './form-rules'
import { restoreFromKeyBackup } from './key-restore'
import { ALERT_FALLBACK, type AccountPorts } from './ports'
import { clearSignIn, storeSignIn } from './sign-in-storage'

export { restoreFromKeyBackup }

export const VAULT_PASSWORD_ERROR = '本地凭证解密失败，密码错误'
const NO_CODE_SENT = '发送验证码失败，请确认账号已绑定邮箱'

export interface LoginForm extends ScreenForm {
  userId: string
  password: string
  busy: boolean
  error: string
  /** The login challenge, kept in memory from the server's answer until its code is accepted. */
  challengeToken: string | null
  pendingUserId: string
  pendingPassword: string
  panelShown: boolean
  code: string
  panelBusy: boolean
  panelError: string
}

export function createLoginForm(): LoginForm {
  return {
    userId: '',
    password: '',
    busy: false,
    error: '',
    challengeToken: null,
    pendingUserId: '',
    pendingPassword: '',
    panelShown: false,
    code: '',
    panelBusy: false,
    panelError: '',
    generation: 0,
  }
}

type LocalRecord =
  | { kind: 'v2'; mkEncryptedLocal: Uint8Array; asymPrivEncrypted: Uint8Array }
  | { kind: 'legacy'; encrypted: Uint8Array; salt: Uint8Array; iv: Uint8Array }

async function findLocalRecord(userId: string): Promise<LocalRecord | null> {
  const v2 = await getV2Record(userId)
  if (v2) return { kind: 'v2', ...v2 }
  const legacy = await getLegacyRecord(userId)
  return legacy ? { kind: 'legacy', ...legacy } : null
}

async function openLocalRecord(record: LocalRecord, password: string, userId: string): Promise<PrivateKeys> {
  if (record.kind === 'legacy') return openLegacyKeys(record.encrypted, record.salt, record.iv, password)
  const masterKey = await openLocalMk(record.mkEncryptedLocal, password, userId)
  try {
    return await openAsymPriv(record.asymPrivEncrypted, masterKey)
  } finally {
    wipeBytes(masterKey)
  }
}

/** The AES-GCM failure of a sealed record means the password does not open it. */
function isVaultPasswordFailure(err: unknown): boolean {
  const name = err !== null && typeof err === 'object' ? (err as { name?: unknown }).name : undefined
  const message = messageOf(err, '')
  return name === 'OperationError' || message.includes('decrypt') || message.includes('password')
}

function vaultErrorText(err: unknown): string {
  return isVaultPasswordFailure(err) ? VAULT_PASSWORD_ERROR : messageOf(err, '解密失败')
}

function tokenOf(body: Record<string, unknown>, member: string): string {
  const value = body[member]
  return typeof value === 'string' ? value : ''
}

async function signInKnownDevice(
  form: LoginForm,
  ports: AccountPorts,
  scope: FlowScope,
  record: LocalRecord,
  token: string,
  userId: string,
  password: string,
) {
  const stored = storeSignIn(token, userId)
  let keys: PrivateKeys
  try {
    keys = await openLocalRecord(record, password, userId)
  } catch (err) {
    if (!scope.live()) return stored.undo()
    clearSignIn()
    if (isVaultPasswordFailure(err) && (await signInOverStaleRecord(form, ports, scope, userId, password))) return
    if (!scope.live()) return
    failKnownDevice(form, ports, err)
    return
  }
  if (!scope.live()) return stored.undo()
  try {
    ports.session.setSessionAfterLogin(token, userId, keys.kemPrivateKey, keys.dsaPrivateKey)
    await ports.navigate('/receiver')
  } catch (err) {
    failKnownDevice(form, ports, err)
  }
}

/** The sign-in is undone completely; the record stays as it was. */
function failKnownDevice(form: LoginForm, ports: AccountPorts, err: unknown): void {
  ports.session.resetAll()
  clearSignIn()
  form.error = vaultErrorText(err)
  ports.alert(form.error || ALERT_FALLBACK)
}

/**
 * The record does not open with a password that the server accepted: log in again as a new device and
 * restore from the key backup. True when nothing is left to do: that signed the user in, opened the code
 * panel, or the attempt ended meanwhile; false when it failed too, and the caller then shows the vault error.
 */
async function signInOverStaleRecord(form: LoginForm, ports: AccountPorts, scope: FlowScope, userId: string, password: string): Promise<boolean> {
  try {
    const response = await loginAccount({ user_id: userId, password, is_new_device: true })
    const body = await readJsonObject(response)
    if (!scope.live()) return true
    if (!response.ok) throw new Error(detailOr(body, '登录失败'))
    const token = tokenOf(body, 'token')
    if (token !== '') {
      await restoreAndEnter(ports, scope, token, userId, password)
      return true
    }
    const challengeToken = tokenOf(body, 'login_challenge_token')
    if (challengeToken === '') throw new Error('新设备登录时服务端未返回 login_challenge_token 或 token')
    await requestChallengeCode(challengeToken)
    if (scope.live()) openChallenge(form, challengeToken, userId, password)
    return true
  } catch (err) {
    console.error('[Login] 本地金库无法打开，密钥恢复也失败:', err)
    return false
  }
}

/**
 * Restores the keys with a session token and lands on /receiver; a failure leaves nothing stored. Once the
 * attempt has ended it stops quietly, taking back only what it stored itself.
 */
async function restoreAndEnter(ports: AccountPorts, scope: FlowScope, token: string, userId: string, password: string): Promise<void> {
  const stored = storeSignIn(token, userId)
  try {
    await restoreFromKeyBackup(token, userId, password, ports.session, scope)
    if (!scope.live()) return stored.undo()
    await ports.navigate('/receiver')
  } catch (err) {
    if (!scope.live()) return stored.undo()
    clearSignIn()
    throw err
  }
}

async function signInWithRestore(form: LoginForm, ports: AccountPorts, scope: FlowScope, token: string, userId: string, password: string) {
  try {
    await restoreAndEnter(ports, scope, token, userId, password)
  } catch (err) {
    console.error('[Login] 恢复失败:', err)
    form.error = messageOf(err, '恢复失败')
  }
}

/** Asks the server to e-mail the new-device code; a refusal counts as a failure with the server's reason. */
async function requestChallengeCode(challengeToken: string): Promise<void> {
  const response = await requestNewDeviceCode(challengeToken)
  if (!response.ok) throw new Error(detailOr(await readJsonObject(response), NO_CODE_SENT))
}

/** Shows the panel for this challenge and the credentials of the submission that asked for its code. */
function openChallenge(form: LoginForm, challengeToken: string, userId: string, password: string): void {
  form.challengeToken = challengeToken
  form.pendingUserId = userId
  form.pendingPassword = password
  form.panelShown = true
  form.code = ''
  form.panelError = ''
}

/** A refused code request leaves an earlier panel and its challenge as they were, still usable. */
async function startChallenge(form: LoginForm, scope: FlowScope, challengeToken: string, userId: string, password: string) {
  try {
    await requestChallengeCode(challengeToken)
  } catch (err) {
    if (scope.live()) form.error = messageOf(err, NO_CODE_SENT)
    return
  }
  if (scope.live()) openChallenge(form, challengeToken, userId, password)
}

export async function submitLogin(form: LoginForm, ports: AccountPorts): Promise<void> {
  if (form.busy) return
  const userId = form.userId.trim()
  const password = form.password
  if (userId === '') {
    form.error = '请输入账号'
    return
  }
  if (password === '') {
    form.error = '请输入密码'
    return
  }
  form.error = ''
  form.busy = true
  const scope = newAttempt(form)
  removeStoredToken()
  try {
    const record = await findLocalRecord(userId)
    if (!scope.live()) return
    const response = await loginAccount({ user_id: userId, password, is_new_device: record === null })
    const body = await readJsonObject(response)
    if (!scope.live()) return
    if (!response.ok) throw new Error(detailOr(body, '登录失败'))
    const token = tokenOf(body, 'token')

    if (record) {
      if (token === '') throw new Error('服务端未返回 Token')
      await signInKnownDevice(form, ports, scope, record, token, userId, password)
    } else if (token !== '') {
      await signInWithRestore(form, ports, scope, token, userId, password)
    } else {
      const challengeToken = tokenOf(body, 'login_challenge_token')
      if (challengeToken === '') throw new Error('新设备登录时服务端未返回 login_challenge_token 或 token')
      await startChallenge(form, scope, challengeToken, userId, password)
    }
  } catch (err) {
    console.error('[Login] 登录失败:', err)
    if (!scope.live()) return
    form.error = messageOf(err, '登录失败')
    ports.alert(form.error || ALERT_FALLBACK)
  } finally {
    form.busy = false
  }
}

export async function confirmNewDevice(form: LoginForm, ports: AccountPorts): Promise<void> {
  if (form.panelBusy) return
  const code = form.code.trim()
  const userId = form.pendingUserId
  const password = form.pendingPassword
  if (!isFullCode(code) || userId === '' || password === '') {
    form.panelError = '请填写 6 位验证码'
    return
  }
  const challengeToken = form.challengeToken
  if (!challengeToken) {
    form.panelError = '登录已失效，请重新登录'
    return
  }
  form.panelError = ''
  form.panelBusy = true
  const scope = newAttempt(form)
  try {
    const response = await verifyNewDeviceCode(challengeToken, code)
    const body = await readJsonObject(response)
    if (!scope.live()) return
    if (!response.ok) throw new Error(detailOr(body, '验证码错误或已过期'))
    const token = tokenOf(body, 'token')
    if (token === '') throw new Error('服务端未返回 JWT')

    // No submission has started since this confirmation did, so the challenge held is still this one.
    form.challengeToken = null
    const stored = storeSignIn(token, userId)
    try {
      await restoreFromKeyBackup(token, userId, password, ports.session, scope)
    } catch (err) {
      if (!scope.live()) return stored.undo()
      // Nothing half-signed-in stays behind: a new attempt starts from a clean slate.
      clearSignIn()
      throw err
    }
    if (!scope.live()) return stored.undo()
    form.panelShown = false
    form.pendingUserId = ''
    form.pendingPassword = ''
    form.code = ''
    await ports.navigate('/receiver')
  } catch (err) {
    console.error('[Login] 新设备恢复失败:', err)
    if (!scope.live()) return
    form.panelError = messageOf(err, '恢复失败')
  } finally {
    form.panelBusy = false
  }
}
