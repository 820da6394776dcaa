import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { useSessionStore } from '@/stores/session'
import {
  getLegacyRecord,
  getV2Record,
  openLegacyKeys,
  openLocalMk,
  openPasswordBox,
  putLegacyRecord,
  putV2Record,
  sealLegacyKeys,
} from '@/vault'
import { createChangeForm, openChangePassword, sendChangePasswordCode, submitChangePassword, type ChangeForm } from './password-change'
import { fakePorts, makeTestAccount, type TestAccount } from './testing/account-fixture'
import { freshDevice, restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json, type Handler } from './testing/fake-server'

const openedMasterKeys = vi.hoisted(() => [] as Uint8Array[])
vi.mock('@/vault/sealing', async (importOriginal) => {
  const { recordingKeys } = await import('./testing/key-recorder')
  return recordingKeys(await importOriginal<typeof import('@/vault/sealing')>(), ['openLocalMk'], openedMasterKeys)
})

const CHANGE = '/api/auth/change-password'
const SEND_CODE = '/api/auth/send-code-change-password'
const ME = '/api/auth/me'

const account: TestAccount = await makeTestAccount('alice', 'old pw')

function filledForm(overrides: Partial<ChangeForm> = {}): ChangeForm {
  return Object.assign(
    createChangeForm(),
    { currentPassword: 'old pw', code: ' 123456 ', newPassword: 'new pw', confirmation: 'new pw' },
    overrides,
  )
}
function serverWith(change: Handler = () => json({ ok: true })) {
  return installFakeServer({
    [CHANGE]: change,
    [SEND_CODE]: () => json({ ok: true }),
    [ME]: () => json({ email: 'alice@example.com', email_masked: 'a***@example.com' }),
  })
}

let ports: ReturnType<typeof fakePorts>
beforeEach(() => {
  freshDevice()
  const session = useSessionStore()
  session.setSessionAfterLogin('tok', 'alice', account.kemPrivateKey, account.dsaPrivateKey)
  ports = fakePorts(session)
})
afterEach(restoreGlobals)

describe('submitChangePassword with a V2 record', () => {
  it('sends a fresh password box, re-seals the record after the server agreed, and signs out', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    const server = serverWith()
    const close = vi.fn()
    const form = filledForm()
    await submitChangePassword(form, ports, close)
    expect(openedMasterKeys).toHaveLength(1)
    expect(openedMasterKeys[0].every((b) => b === 0)).toBe(true)

    const [change] = server.to(CHANGE)
    expect(change.keys).toEqual(['code', 'new_password', 'password_box_salt', 'mk_encrypted_by_password'])
    const body = change.body as Record<string, string>
    expect(body).toMatchObject({ code: '123456', new_password: 'new pw' })
    expect(await openPasswordBox(body.password_box_salt, body.mk_encrypted_by_password, 'new pw')).toEqual(account.masterKey)

    const record = await getV2Record('alice')
    expect(record!.asymPrivEncrypted).toEqual(account.asymPriv)
    expect(await openLocalMk(record!.mkEncryptedLocal, 'new pw', 'alice')).toEqual(account.masterKey)
    await expect(openLocalMk(record!.mkEncryptedLocal, 'old pw', 'alice')).rejects.toMatchObject({ name: 'OperationError' })

    expect(ports.alert).toHaveBeenCalledWith('密码修改成功，请使用新密码重新登录')
    expect(close).toHaveBeenCalledOnce()
    expect(ports.navigate).toHaveBeenCalledWith('/login')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('alice')
    expect(useSessionStore().currentUserId).toBe('')
    expect(form.status).toBe('正在用新密码重加密本地金库...')
  })

  it('a refused change leaves the record under the old password and the user signed in', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    serverWith(() => json({ detail: '验证码已过期' }, 400))
    const form = filledForm()
    await submitChangePassword(form, ports, vi.fn())
    expect(form).toMatchObject({ error: '验证码已过期', busy: false, status: '正在用新密码重加密本地金库...' })
    expect(await getV2Record('alice')).toEqual({ mkEncryptedLocal: account.localMk, asymPrivEncrypted: account.asymPriv })
    expect(useSessionStore().currentUserId).toBe('alice')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('tok')
  })

  it('a current password that does not open the record stops before the server is asked', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    const server = serverWith()
    const form = filledForm({ currentPassword: 'not it' })
    await submitChangePassword(form, ports, vi.fn())
    expect(form.error).not.toBe('')
    expect(server.to(CHANGE)).toHaveLength(0)
  })
})

describe('submitChangePassword without a V2 record', () => {
  it('a legacy record is re-sealed as legacy under the new password; no box is sent', async () => {
    const sealed = await sealLegacyKeys(account.kemPrivateKey, account.dsaPrivateKey, 'old pw')
    await putLegacyRecord('alice', sealed.encrypted, sealed.salt, sealed.iv)
    const server = serverWith()
    await submitChangePassword(filledForm(), ports, vi.fn())
    expect(server.to(CHANGE)[0].body).toEqual({ code: '123456', new_password: 'new pw' })
    const legacy = await getLegacyRecord('alice')
    expect(await openLegacyKeys(legacy!.encrypted, legacy!.salt, legacy!.iv, 'new pw')).toEqual({
      kemPrivateKey: account.kemPrivateKey,
      dsaPrivateKey: account.dsaPrivateKey,
    })
    expect(await getV2Record('alice')).toBeNull()
  })

  it('without any record only the change request goes out, for the stored id when the store has none', async () => {
    useSessionStore().resetAll()
    localStorage.setItem(USER_ID_STORAGE_KEY, ' alice ')
    const server = serverWith()
    const form = filledForm()
    await submitChangePassword(form, ports, vi.fn())
    expect(server.requests.map((r) => r.path)).toEqual([CHANGE])
    expect(server.to(CHANGE)[0].body).toEqual({ code: '123456', new_password: 'new pw' })
    expect(form.status).toBe('')
    expect(ports.navigate).toHaveBeenCalledWith('/login')
  })
})

describe('submitChangePassword checks', () => {
  it.each([
    [{ currentPassword: '' }, '请输入当前密码'],
    [{ code: '12345' }, '请输入 6 位验证码'],
    [{ newPassword: '', confirmation: '' }, '请输入新密码'],
    [{ confirmation: 'new pw ' }, '两次输入的新密码不一致'],
  ])('%j stops with %s and touches nothing', async (overrides, message) => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    const server = serverWith()
    const form = filledForm(overrides)
    await submitChangePassword(form, ports, vi.fn())
    expect(form.error).toBe(message)
    expect(server.requests).toHaveLength(0)
    expect(await getV2Record('alice')).toEqual({ mkEncryptedLocal: account.localMk, asymPrivEncrypted: account.asymPriv })
  })

  it('without a user id anywhere it asks for a new login', async () => {
    useSessionStore().resetAll()
    localStorage.removeItem(USER_ID_STORAGE_KEY)
    const server = serverWith()
    const form = filledForm()
    await submitChangePassword(form, ports, vi.fn())
    expect(form.error).toBe('无法获取当前用户，请重新登录')
    expect(server.requests).toHaveLength(0)
  })
})

describe('opening and the code request', () => {
  it('opening clears the fields but not the eye buttons, and learns the masked address', async () => {
    serverWith()
    const form = filledForm({ showNewPassword: true, error: 'old', status: 'old', maskedEmail: 'x' })
    const learning = openChangePassword(form, ports.session)
    expect(form).toMatchObject({ currentPassword: '', code: '', newPassword: '', confirmation: '', error: '', status: '' })
    expect(form.maskedEmail).toBeNull()
    await learning
    expect(form.maskedEmail).toBe('a***@example.com')
    expect(form.showNewPassword).toBe(true)
  })

  it('a failing /me leaves the address unknown', async () => {
    installFakeServer({ [ME]: () => Promise.reject(new TypeError('Load failed')) })
    const form = createChangeForm()
    await openChangePassword(form, ports.session)
    expect(form.maskedEmail).toBeNull()
  })

  it('the code request starts the countdown; a refused one shows its reason', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const server = serverWith()
    const form = createChangeForm()
    await sendChangePasswordCode(form, ports.session)
    expect(server.to(SEND_CODE)[0]).toMatchObject({ method: 'POST', body: null })
    expect(form).toMatchObject({ countdown: 60, status: '验证码已发送，请查收邮箱' })

    installFakeServer({ [SEND_CODE]: () => json({ detail: '未绑定邮箱' }, 400) })
    const other = createChangeForm()
    await sendChangePasswordCode(other, ports.session)
    expect(other).toMatchObject({ error: '未绑定邮箱', countdown: 0 })
  })
})
