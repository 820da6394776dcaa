/**
 * Registration: new key material made on this device, the private keys sealed for the local vault and
 * for the server's password box, the account registered, an automatic login, and the landing on /receiver.
 *
 * The local vault is written only once the server has registered the account, so that typing an id that
 * already exists (or a wrong e-mail code) never replaces the keys that this device holds for that id.
 *
 * Its operations belong to the visit of the registration screen they started in: once the user has left it,
 * an account not yet sent is not registered, a registered one still gets its record on this device, and
 * nothing more happens: no automatic login, nothing shown.
 *
 * Exports: RegisterForm, createRegisterForm(), sendRegisterCode(form), submitRegister(form, ports),
 * ALREADY_REGISTERED_TEXT.
 */
import { parseErrorDetail, readJsonObject, detailOr } from '@/api/client'
import { loginAccount, registerAccount, requestEmailCode, type RegisterBody } from '@/api/endpoints'
import { DsaEngine } from '@/crypto/dsa-engine'
import { KemEngine, toBase64 } from '@/crypto/key-storage'
import { generateMasterKey, putV2Record, sealAsymPriv, sealLocalMk, sealPasswordBox, wipeBytes } from '@/vault'
import { mayRequestCode, requestCode } from './code-request'
import { screenScope, type ScreenForm } from './flow-scope'
import { hasEmail, isFullCode, messageOf, normalizeEmail } from './form-rules'
import { ALERT_FALLBACK, type AccountPorts } from './ports'
import { storeSignIn } from './sign-in-storage'

export const ALREADY_REGISTERED_TEXT = '该账号已注册，请直接登录'

export interface RegisterForm extends ScreenForm {
  userId: string
  password: string
  confirmation: string
  email: string
  code: string
  emailPanelOpen: boolean
  busy: boolean
  status: string
  error: string
  /** The green line (with its link to /login) when the id already exists; empty otherwise. */
  alreadyRegistered: string
  countdown: number
  sending: boolean
}

export function createRegisterForm(): RegisterForm {
  return {
    userId: '',
    password: '',
    confirmation: '',
    email: '',
    code: '',
    emailPanelOpen: false,
    busy: false,
    status: '',
    error: '',
    alreadyRegistered: '',
    countdown: 0,
    sending: false,
    generation: 0,
  }
}

export async function sendRegisterCode(form: RegisterForm): Promise<void> {
  const email = normalizeEmail(form.email)
  if (!hasEmail(email)) {
    form.error = '请填写有效邮箱'
    return
  }
  if (!mayRequestCode(form)) return
  form.error = ''
  await requestCode(form, screenScope(form), () => requestEmailCode(email), '发送验证码', '验证码已发送，请查收邮件')
}

function firstCheckFailure(userId: string, password: string, confirmation: string, email: string, code: string): string {
  if (userId === '') return '请先输入账号'
  if (password === '') return '请先输入密码'
  if (password !== confirmation) return '两次输入的密码不一致'
  if (hasEmail(email) && !isFullCode(code)) return '请填写 6 位邮箱验证码'
  return ''
}

/** A refused registration: "already registered" (true) or an error carrying the server's reason. */
async function readRefusal(response: Response): Promise<{ exists: boolean; message: string }> {
  let body = ''
  try {
    body = await response.text()
  } catch {
    body = ''
  }
  let detail = ''
  try {
    const value: unknown = JSON.parse(body)
    const d = value !== null && typeof value === 'object' ? (value as { detail?: unknown }).detail : undefined
    if (typeof d === 'string') detail = d
  } catch {
    // Not JSON: no detail.
  }
  const reason = detail || response.statusText || ''
  const exists = response.status === 400 && (reason.includes('已存在') || reason.includes('已注册'))
  return { exists, message: parseErrorDetail(body) || response.statusText || '注册失败' }
}

/** Logs the new account in; the answer must carry a token. */
async function loginForToken(userId: string, password: string): Promise<string> {
  const response = await loginAccount({ user_id: userId, password })
  const body = await readJsonObject(response)
  const token = typeof body.token === 'string' ? body.token : ''
  if (!response.ok || token === '') throw new Error(detailOr(body, '登录获取 Token 失败，请手动登录'))
  return token
}

export async function submitRegister(form: RegisterForm, ports: AccountPorts): Promise<void> {
  form.status = ''
  form.error = ''
  form.alreadyRegistered = ''
  const userId = form.userId.trim()
  const password = form.password
  const email = normalizeEmail(form.email)
  const code = form.code.trim()
  const refused = firstCheckFailure(userId, password, form.confirmation, email, code)
  if (refused) {
    form.error = refused
    return
  }

  const scope = screenScope(form)
  form.busy = true
  let masterKey: Uint8Array | null = null
  try {
    form.status = '正在生成主密钥与密钥对...'
    masterKey = generateMasterKey()
    const kem = await KemEngine.generateKeyPair()
    const dsa = DsaEngine.generateKeyPair()
    if (!scope.live()) return

    form.status = '正在加密并写入本地金库...'
    const localMk = await sealLocalMk(masterKey, password, userId)
    const asymPriv = await sealAsymPriv(kem.privateKey, dsa.privateKey, masterKey)

    form.status = '正在构建密码盒...'
    const box = await sealPasswordBox(masterKey, password)
    wipeBytes(masterKey)
    if (!scope.live()) return

    form.status = '正在向服务器登记账号...'
    const body: RegisterBody = {
      user_id: userId,
      password,
      kem_public_key: toBase64(kem.publicKey),
      dsa_public_key: toBase64(dsa.publicKey),
      asym_priv_encrypted: toBase64(asymPriv),
      password_box_salt: box.saltB64,
      mk_encrypted_by_password: box.mkEncryptedB64,
    }
    if (hasEmail(email)) {
      body.email = email
      body.code = code
    }
    const response = await registerAccount(body)
    if (!response.ok) {
      const refusal = await readRefusal(response)
      if (!scope.live()) return
      if (refusal.exists) {
        form.alreadyRegistered = ALREADY_REGISTERED_TEXT
        return
      }
      throw new Error(refusal.message)
    }

    // The account now exists on the server: only now does this device's record for the id change.
    form.status = '正在加密并写入本地金库...'
    await putV2Record(userId, localMk.blob, asymPriv)
    if (!scope.live()) return

    form.status = '正在自动登录...'
    const token = await loginForToken(userId, password)
    if (!scope.live()) return
    storeSignIn(token, userId)
    ports.session.setSessionAfterLogin(token, userId, kem.privateKey, dsa.privateKey)

    form.status = '注册成功，正在进入接收舱...'
    await ports.navigate('/receiver')
  } catch (err) {
    console.error('[Register] 注册失败:', err)
    if (!scope.live()) return
    const message = messageOf(err, '注册失败')
    form.error = message
    ports.alert(message || ALERT_FALLBACK)
  } finally {
    wipeBytes(masterKey)
    form.busy = false
  }
}
