import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fromBase64 } from '@/crypto/base64'
import { getV2Record, openAsymPriv, openLocalMk, openPasswordBox, putV2Record } from '@/vault'
import { createResetForm, sendResetCode, submitReset, type ResetForm } from './password-reset'
import { makeTestAccount } from './testing/account-fixture'
import { freshDevice, restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json, type Handler } from './testing/fake-server'

const madeMasterKeys = vi.hoisted(() => [] as Uint8Array[])
vi.mock('@/vault/sealing', async (importOriginal) => {
  const { recordingKeys } = await import('./testing/key-recorder')
  return recordingKeys(await importOriginal<typeof import('@/vault/sealing')>(), ['generateMasterKey'], madeMasterKeys)
})

const RESET = '/api/auth/reset-password'
const SEND_CODE = '/api/auth/send-code'

function filledForm(overrides: Partial<ResetForm> = {}): ResetForm {
  return Object.assign(
    createResetForm(),
    { userId: ' alice ', email: ' Alice@Example.COM ', code: ' 123456 ', newPassword: ' new pw ' },
    overrides,
  )
}
function serverWith(reset: Handler = () => json({ ok: true })) {
  return installFakeServer({ [RESET]: reset, [SEND_CODE]: () => json({ ok: true }) })
}

beforeEach(() => {
  freshDevice()
  madeMasterKeys.length = 0
})
afterEach(restoreGlobals)

describe('submitReset', () => {
  it('overwrites the account with new keys under the new password, then this device\'s record', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const server = serverWith()
    const close = vi.fn()
    const form = filledForm()
    await submitReset(form, close)

    const [reset] = server.to(RESET)
    expect(reset.keys).toEqual([
      'user_id',
      'email',
      'code',
      'new_password',
      'new_kem_public_key',
      'new_dsa_public_key',
      'password_box_salt',
      'mk_encrypted_by_password',
      'asym_priv_encrypted',
    ])
    const body = reset.body as Record<string, string>
    expect(body).toMatchObject({ user_id: 'alice', email: 'alice@example.com', code: '123456', new_password: ' new pw ' })
    expect(fromBase64(body.new_kem_public_key)).toHaveLength(1184)
    expect(fromBase64(body.new_dsa_public_key)).toHaveLength(1952)

    const record = await getV2Record('alice')
    const mk = await openLocalMk(record!.mkEncryptedLocal, ' new pw ', 'alice')
    expect(await openPasswordBox(body.password_box_salt, body.mk_encrypted_by_password, ' new pw ')).toEqual(mk)
    expect(record!.asymPrivEncrypted).toEqual(fromBase64(body.asym_priv_encrypted))
    const keys = await openAsymPriv(record!.asymPrivEncrypted, mk)
    expect(keys.kemPrivateKey).toHaveLength(2400)
    expect(keys.dsaPrivateKey).toHaveLength(4032)
    expect(madeMasterKeys[0].every((b) => b === 0)).toBe(true)

    expect(form).toMatchObject({ status: '重置成功，请使用新密码登录', error: '', busy: false })
    vi.advanceTimersByTime(1_499)
    expect(close).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(close).toHaveBeenCalledOnce()
    expect(form).toMatchObject({ userId: '', email: '', code: '', newPassword: '', status: '' })
  })

  it('a refused reset keeps this device\'s record, wipes the master key and keeps the fields', async () => {
    const existing = await makeTestAccount('alice', 'old pw')
    await putV2Record('alice', existing.localMk, existing.asymPriv)
    madeMasterKeys.length = 0
    serverWith(() => json({ detail: '验证码错误' }, 400))
    const close = vi.fn()
    const form = filledForm()
    await submitReset(form, close)
    expect(form).toMatchObject({ error: '验证码错误', status: '', busy: false, userId: ' alice ', code: ' 123456 ' })
    expect(await getV2Record('alice')).toEqual({ mkEncryptedLocal: existing.localMk, asymPrivEncrypted: existing.asymPriv })
    expect(madeMasterKeys[0].every((b) => b === 0)).toBe(true)
    expect(close).not.toHaveBeenCalled()
  })

  it.each([
    [() => json({ detail: 42 }, 400), '重置失败'],
    [() => new Response('', { status: 502 }), '重置失败'],
    [() => Promise.reject(new TypeError('Load failed')), 'Load failed'],
  ])('failure %# shows %s', async (answer, message) => {
    serverWith(answer)
    const form = filledForm()
    await submitReset(form, vi.fn())
    expect(form.error).toBe(message)
    expect(await getV2Record('alice')).toBeNull()
  })

  it.each([
    [{ userId: ' ' }, '请填写账号 (user_id)'],
    [{ email: '' }, '请填写绑定邮箱'],
    [{ email: 'alice.example.com' }, '请填写绑定邮箱'],
    [{ code: '12345' }, '请填写 6 位验证码'],
    [{ newPassword: '' }, '请填写新密码'],
  ])('check %j stops with %s before any key is made', async (overrides, message) => {
    const server = serverWith()
    const form = filledForm(overrides)
    await submitReset(form, vi.fn())
    expect(form.error).toBe(message)
    expect(server.requests).toHaveLength(0)
    expect(madeMasterKeys).toHaveLength(0)
  })
})

describe('sendResetCode', () => {
  it('asks with the lower-cased address and is_reset, then counts down', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const server = serverWith()
    const form = filledForm()
    await sendResetCode(form)
    expect(server.to(SEND_CODE)[0].body).toEqual({ email: 'alice@example.com', is_reset: true })
    expect(form).toMatchObject({ countdown: 60, status: '验证码已发送，请查收邮件' })
    vi.advanceTimersByTime(3_000)
    expect(form.countdown).toBe(57)
    await sendResetCode(form)
    expect(server.to(SEND_CODE)).toHaveLength(1)
  })

  it('refuses an address without "@"; a refused request starts no countdown', async () => {
    const form = filledForm({ email: 'nobody' })
    await sendResetCode(form)
    expect(form.error).toBe('请填写有效邮箱')
    installFakeServer({ [SEND_CODE]: () => new Response('', { status: 429, statusText: 'Too Many Requests' }) })
    form.email = 'a@b.c'
    await sendResetCode(form)
    expect(form).toMatchObject({ error: 'Too Many Requests', countdown: 0 })
  })
})
