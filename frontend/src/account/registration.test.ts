import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { fromBase64 } from '@/crypto/base64'
import { useSessionStore } from '@/stores/session'
import { getV2Record, openAsymPriv, openLocalMk, openPasswordBox, putV2Record } from '@/vault'
import { ALREADY_REGISTERED_TEXT, createRegisterForm, sendRegisterCode, submitRegister, type RegisterForm } from './registration'
import { fakePorts, makeTestAccount } from './testing/account-fixture'
import { freshDevice, restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json, type Handler } from './testing/fake-server'

// Every master key the flows make, so that the tests can see it overwritten afterwards.
const madeMasterKeys = vi.hoisted(() => [] as Uint8Array[])
vi.mock('@/vault/sealing', async (importOriginal) => {
  const { recordingKeys } = await import('./testing/key-recorder')
  return recordingKeys(await importOriginal<typeof import('@/vault/sealing')>(), ['generateMasterKey'], madeMasterKeys)
})

const REGISTER = '/api/auth/register'
const LOGIN = '/api/auth/login'
const SEND_CODE = '/api/auth/send-code'

function filledForm(overrides: Partial<RegisterForm> = {}): RegisterForm {
  return Object.assign(createRegisterForm(), { userId: ' alice ', password: ' pass word1 ', confirmation: ' pass word1 ' }, overrides)
}

function serverWith(register: Handler = () => json({ ok: true }), login: Handler = () => json({ token: 'tok-1' })) {
  return installFakeServer({ [REGISTER]: register, [LOGIN]: login, [SEND_CODE]: () => json({ ok: true }) })
}

let ports: ReturnType<typeof fakePorts>
beforeEach(() => {
  freshDevice()
  ports = fakePorts(useSessionStore())
  madeMasterKeys.length = 0
})
afterEach(restoreGlobals)

const allZero = (bytes: Uint8Array) => bytes.every((b) => b === 0)

describe('submitRegister', () => {
  it('registers new keys, seals them for this device and the server, logs in and lands on /receiver', async () => {
    const server = serverWith()
    const form = filledForm()
    await submitRegister(form, ports)

    const [register] = server.to(REGISTER)
    expect(register.keys).toEqual([
      'user_id',
      'password',
      'kem_public_key',
      'dsa_public_key',
      'asym_priv_encrypted',
      'password_box_salt',
      'mk_encrypted_by_password',
    ])
    const body = register.body as Record<string, string>
    expect(body.user_id).toBe('alice')
    expect(body.password).toBe(' pass word1 ')
    expect(fromBase64(body.kem_public_key)).toHaveLength(1184)
    expect(fromBase64(body.dsa_public_key)).toHaveLength(1952)
    expect(fromBase64(body.asym_priv_encrypted)).toHaveLength(6464)
    expect(fromBase64(body.password_box_salt)).toHaveLength(16)
    expect(fromBase64(body.mk_encrypted_by_password)).toHaveLength(60)
    expect(server.to(LOGIN)[0].body).toEqual({ user_id: 'alice', password: ' pass word1 ' })

    // The device record and the server's box both open to one master key that opens the sent keys.
    const record = await getV2Record('alice')
    const mk = await openLocalMk(record!.mkEncryptedLocal, ' pass word1 ', 'alice')
    expect(await openPasswordBox(body.password_box_salt, body.mk_encrypted_by_password, ' pass word1 ')).toEqual(mk)
    expect(record!.asymPrivEncrypted).toEqual(fromBase64(body.asym_priv_encrypted))
    const keys = await openAsymPriv(record!.asymPrivEncrypted, mk)
    const session = useSessionStore()
    expect(session.currentUserId).toBe('alice')
    expect(session.kemPrivateKey).toEqual(keys.kemPrivateKey)
    expect(session.dsaPrivateKey).toEqual(keys.dsaPrivateKey)

    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('tok-1')
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('alice')
    expect(ports.navigate).toHaveBeenCalledWith('/receiver')
    expect(form).toMatchObject({ status: '注册成功，正在进入接收舱...', error: '', busy: false })
    expect(ports.alert).not.toHaveBeenCalled()
    expect(madeMasterKeys).toHaveLength(1)
    expect(allZero(madeMasterKeys[0])).toBe(true)
  })

  it('sends the e-mail trimmed and lower-cased with the trimmed code, also from a collapsed panel', async () => {
    const server = serverWith()
    await submitRegister(filledForm({ email: '  Alice@Example.COM ', code: ' 123456 ', emailPanelOpen: false }), ports)
    const [register] = server.to(REGISTER)
    expect(register.keys.slice(-2)).toEqual(['email', 'code'])
    expect(register.body).toMatchObject({ email: 'alice@example.com', code: '123456' })
  })

  it('treats an address without "@" as no address: no code asked, none sent', async () => {
    const server = serverWith()
    await submitRegister(filledForm({ email: 'not-an-address', code: '' }), ports)
    expect(server.to(REGISTER)[0].keys).not.toContain('email')
    expect(server.to(REGISTER)[0].keys).not.toContain('code')
  })

  it.each([
    [{ userId: '   ' }, '请先输入账号'],
    [{ password: '', confirmation: '' }, '请先输入密码'],
    [{ confirmation: 'other' }, '两次输入的密码不一致'],
    [{ email: 'a@b.c', code: '12345' }, '请填写 6 位邮箱验证码'],
  ])('check %j stops with %s before anything is made or sent', async (overrides, message) => {
    const server = serverWith()
    const form = filledForm(overrides)
    await submitRegister(form, ports)
    expect(form.error).toBe(message)
    expect(server.requests).toHaveLength(0)
    expect(madeMasterKeys).toHaveLength(0)
    expect(form.busy).toBe(false)
  })

  it('an existing id shows the "already registered" line, no error or alert, and keeps this device\'s record', async () => {
    const existing = await makeTestAccount('alice', 'old-password')
    await putV2Record('alice', existing.localMk, existing.asymPriv)
    madeMasterKeys.length = 0
    const server = serverWith(() => json({ detail: '用户 alice 已注册' }, 400))
    const form = filledForm()
    await submitRegister(form, ports)

    expect(form.alreadyRegistered).toBe(ALREADY_REGISTERED_TEXT)
    expect(form.error).toBe('')
    expect(ports.alert).not.toHaveBeenCalled()
    expect(server.to(LOGIN)).toHaveLength(0)
    const record = await getV2Record('alice')
    expect(record).toEqual({ mkEncryptedLocal: existing.localMk, asymPrivEncrypted: existing.asymPriv })
    expect(allZero(madeMasterKeys[0])).toBe(true)
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
  })

  it.each([
    [json({ detail: '账号已存在' }, 400), 'already'],
    [json({ detail: '验证码错误' }, 400), '验证码错误'],
    [new Response('', { status: 500, statusText: 'Internal Server Error' }), 'Internal Server Error'],
    [new Response('', { status: 500, statusText: '' }), '注册失败'],
    [new Response('plain refusal', { status: 409 }), 'plain refusal'],
  ])('a refusal %#: %s', async (answer, expected) => {
    serverWith(() => answer)
    const form = filledForm()
    await submitRegister(form, ports)
    if (expected === 'already') {
      expect(form.alreadyRegistered).toBe(ALREADY_REGISTERED_TEXT)
      return
    }
    expect(form.error).toBe(expected)
    expect(ports.alert).toHaveBeenCalledWith(expected)
    expect(form.status).toBe('正在向服务器登记账号...')
    expect(await getV2Record('alice')).toBeNull()
    expect(allZero(madeMasterKeys[0])).toBe(true)
  })

  it('gives up on a server that does not answer within 10 s and shows the abort error', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    serverWith(
      (request) =>
        new Promise<Response>((_resolve, reject) => {
          request.signal!.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')))
          vi.advanceTimersByTime(9_999)
          expect(request.signal!.aborted).toBe(false)
          vi.advanceTimersByTime(1)
        }),
    )
    const form = filledForm()
    await submitRegister(form, ports)
    expect(form.error).toBe('The operation was aborted.')
    expect(ports.alert).toHaveBeenCalledWith('The operation was aborted.')
    expect(await getV2Record('alice')).toBeNull()
  })

  it.each([
    [json({}), '登录获取 Token 失败，请手动登录'],
    [json({ detail: '登录太频繁' }, 429), '登录太频繁'],
    [new Response('not json', { status: 200 }), '登录获取 Token 失败，请手动登录'],
  ])('an automatic login without a token %# fails with %s; account and record stay', async (answer, message) => {
    serverWith(undefined, () => answer)
    const form = filledForm()
    await submitRegister(form, ports)
    expect(form.error).toBe(message)
    expect(ports.alert).toHaveBeenCalledWith(message)
    expect(form.status).toBe('正在自动登录...')
    expect(await getV2Record('alice')).not.toBeNull()
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(ports.navigate).not.toHaveBeenCalled()
  })

  it('an error with an empty message leaves the line empty and alerts the fallback text', async () => {
    serverWith(() => Promise.reject(new Error('')))
    const form = filledForm()
    await submitRegister(form, ports)
    expect(form.error).toBe('')
    expect(ports.alert).toHaveBeenCalledWith('网络或系统错误')
  })
})

describe('sendRegisterCode', () => {
  it('asks for a code with the lower-cased address and counts down 60 s once a second', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const server = serverWith()
    const form = filledForm({ email: ' Bob@Example.com ' })
    await sendRegisterCode(form)
    expect(server.to(SEND_CODE)[0].body).toEqual({ email: 'bob@example.com' })
    expect(form).toMatchObject({ countdown: 60, status: '验证码已发送，请查收邮件', error: '' })

    await sendRegisterCode(form)
    expect(server.to(SEND_CODE)).toHaveLength(1)

    vi.advanceTimersByTime(1_000)
    expect(form.countdown).toBe(59)
    vi.advanceTimersByTime(59_000)
    expect(form.countdown).toBe(0)
    vi.advanceTimersByTime(5_000)
    expect(form.countdown).toBe(0)
  })

  it.each(['', '   ', 'no-at-sign'])('refuses the address %j without a request', async (email) => {
    const server = serverWith()
    const form = filledForm({ email })
    await sendRegisterCode(form)
    expect(form.error).toBe('请填写有效邮箱')
    expect(server.requests).toHaveLength(0)
  })

  it('a refused request shows the reason and starts no countdown', async () => {
    installFakeServer({ [SEND_CODE]: () => json({ detail: '邮箱已被使用' }, 400) })
    const form = filledForm({ email: 'a@b.c' })
    await sendRegisterCode(form)
    expect(form).toMatchObject({ error: '邮箱已被使用', countdown: 0, status: '' })
  })
})
