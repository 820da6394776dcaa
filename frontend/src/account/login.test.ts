import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { toBase64 } from '@/crypto/base64'
import { useSessionStore } from '@/stores/session'
import {
  getLegacyRecord,
  getPlainRecord,
  getV2Record,
  openAsymPriv,
  openLocalMk,
  putLegacyRecord,
  putPlainRecord,
  putV2Record,
  sealLegacyKeys,
  sealLocalMk,
} from '@/vault'
import { endFlows } from './flow-scope'
import { confirmNewDevice, createLoginForm, submitLogin, VAULT_PASSWORD_ERROR, type LoginForm } from './login'
import { fakePorts, makeTestAccount, type TestAccount } from './testing/account-fixture'
import { freshDevice, restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json, type Handler } from './testing/fake-server'

// Every master key that a vault open hands out, so that the tests can see it overwritten once used.
const openedMasterKeys = vi.hoisted(() => [] as Uint8Array[])
// While `held` is set, opening this device's vault waits for it.
const vaultOpening = vi.hoisted(() => ({ held: null as Promise<void> | null }))
vi.mock('@/vault/sealing', async (importOriginal) => {
  const { recordingKeys } = await import('./testing/key-recorder')
  const original = await importOriginal<typeof import('@/vault/sealing')>()
  const recording = recordingKeys(original, ['openLocalMk', 'openPasswordBox'], openedMasterKeys)
  const openLocalMk: typeof original.openLocalMk = async (...args) => {
    await vaultOpening.held
    return recording.openLocalMk(...args)
  }
  return { ...recording, openLocalMk }
})

const LOGIN = '/api/auth/login'
const BACKUP = '/api/auth/me/key-backup'
const SEND_VERIFY = '/api/auth/me/send-login-verify-code'
const VERIFY = '/api/auth/me/verify-login-code'

const account: TestAccount = await makeTestAccount('alice', ' secret pw ')

function filledForm(overrides: Partial<LoginForm> = {}): LoginForm {
  return Object.assign(createLoginForm(), { userId: '  alice ', password: ' secret pw ' }, overrides)
}

interface Routes {
  login?: Handler
  backup?: Handler
  sendVerify?: Handler
  verify?: Handler
}
function serverWith(routes: Routes = {}) {
  return installFakeServer({
    [LOGIN]: routes.login ?? (() => json({ token: 'session-tok' })),
    [BACKUP]: routes.backup ?? (() => json(account.backup)),
    [SEND_VERIFY]: routes.sendVerify ?? (() => json({ ok: true })),
    [VERIFY]: routes.verify ?? (() => json({ token: 'verified-tok' })),
  })
}
const challengeAnswer = () => json({ login_challenge_token: 'challenge-tok' })

let ports: ReturnType<typeof fakePorts>
beforeEach(() => {
  freshDevice()
  ports = fakePorts(useSessionStore())
  openedMasterKeys.length = 0
  vaultOpening.held = null
})
afterEach(restoreGlobals)
const wiped = () => openedMasterKeys.length > 0 && openedMasterKeys.every((key) => key.every((b) => b === 0))

function expectSignedIn(token: string) {
  const session = useSessionStore()
  expect(session.currentUserId).toBe('alice')
  expect(session.kemPrivateKey).toEqual(account.kemPrivateKey)
  expect(session.dsaPrivateKey).toEqual(account.dsaPrivateKey)
  expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe(token)
  expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('alice')
  expect(ports.navigate).toHaveBeenCalledWith('/receiver')
}

describe('submitLogin on a known device', () => {
  it('opens the V2 record with the password; no code, is_new_device false, trimmed id, password as typed', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    const server = serverWith()
    const form = filledForm()
    await submitLogin(form, ports)
    expect(server.to(LOGIN)[0].body).toEqual({ user_id: 'alice', password: ' secret pw ', is_new_device: false })
    expect(server.to(BACKUP)).toHaveLength(0)
    expectSignedIn('session-tok')
    expect(form).toMatchObject({ error: '', busy: false, panelShown: false })
    expect(wiped()).toBe(true)
  })

  it('opens a legacy record, which stays legacy', async () => {
    const sealed = await sealLegacyKeys(account.kemPrivateKey, account.dsaPrivateKey, ' secret pw ')
    await putLegacyRecord('alice', sealed.encrypted, sealed.salt, sealed.iv)
    const server = serverWith()
    await submitLogin(filledForm(), ports)
    expect(server.to(LOGIN)[0].body).toMatchObject({ is_new_device: false })
    expectSignedIn('session-tok')
    expect(await getLegacyRecord('alice')).toEqual({ encrypted: sealed.encrypted, salt: sealed.salt, iv: sealed.iv })
  })

  it('a record that neither the accepted password nor the key backup opens undoes the sign-in and keeps the record', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    localStorage.setItem(USER_ID_STORAGE_KEY, 'alice')
    const server = serverWith()
    const form = filledForm({ password: 'another password' })
    await submitLogin(form, ports)
    expect(server.to(LOGIN).map((r) => r.body!.is_new_device)).toEqual([false, true])
    expect(server.to(BACKUP)).toHaveLength(1)
    expect(form.error).toBe(VAULT_PASSWORD_ERROR)
    expect(ports.alert).toHaveBeenCalledWith(VAULT_PASSWORD_ERROR)
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBeNull()
    expect(useSessionStore().hasInMemoryPrivateKeys).toBe(false)
    expect(await getV2Record('alice')).toEqual({ mkEncryptedLocal: account.localMk, asymPrivEncrypted: account.asymPriv })
    expect(ports.navigate).not.toHaveBeenCalled()
  })

  it.each(['v2', 'legacy'])('a %s record sealed under the password of before a change elsewhere is restored from the backup and rewritten', async (kind) => {
    if (kind === 'v2') {
      const stale = await sealLocalMk(account.masterKey, 'old pw', 'alice')
      await putV2Record('alice', stale.blob, account.asymPriv)
    } else {
      const stale = await sealLegacyKeys(account.kemPrivateKey, account.dsaPrivateKey, 'old pw')
      await putLegacyRecord('alice', stale.encrypted, stale.salt, stale.iv)
    }
    const server = serverWith({
      login: (request) => json({ token: request.body!.is_new_device ? 'restore-tok' : 'session-tok' }),
    })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(server.to(BACKUP)[0].authorization).toBe('Bearer restore-tok')
    expectSignedIn('restore-tok')
    expect(ports.alert).not.toHaveBeenCalled()
    expect(form.error).toBe('')
    const record = await getV2Record('alice')
    expect(await openLocalMk(record!.mkEncryptedLocal, ' secret pw ', 'alice')).toEqual(account.masterKey)
    expect(record!.asymPrivEncrypted).toEqual(account.asymPriv)
  })

  it('a stale record of an account with an address goes through the e-mailed code', async () => {
    const stale = await sealLocalMk(account.masterKey, 'old pw', 'alice')
    await putV2Record('alice', stale.blob, account.asymPriv)
    const server = serverWith({
      login: (request) => json(request.body!.is_new_device ? { login_challenge_token: 'challenge-tok' } : { token: 'session-tok' }),
    })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(server.to(SEND_VERIFY)[0].authorization).toBe('Bearer challenge-tok')
    expect(form).toMatchObject({ panelShown: true, error: '', pendingUserId: 'alice' })
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(ports.alert).not.toHaveBeenCalled()
    form.code = '123456'
    await confirmNewDevice(form, ports)
    expectSignedIn('verified-tok')
    const record = await getV2Record('alice')
    expect(await openLocalMk(record!.mkEncryptedLocal, ' secret pw ', 'alice')).toEqual(account.masterKey)
  })

  it('a token-less answer fails with "服务端未返回 Token" and stores nothing', async () => {
    await putV2Record('alice', account.localMk, account.asymPriv)
    serverWith({ login: challengeAnswer })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.error).toBe('服务端未返回 Token')
    expect(ports.alert).toHaveBeenCalledWith('服务端未返回 Token')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
  })
})

describe('submitLogin checks and refusals', () => {
  it.each([
    [{ userId: '  ' }, '请输入账号'],
    [{ password: '' }, '请输入密码'],
  ])('%j stops with %s before any request', async (overrides, message) => {
    const server = serverWith()
    const form = filledForm(overrides)
    await submitLogin(form, ports)
    expect(form.error).toBe(message)
    expect(server.requests).toHaveLength(0)
  })

  it.each([
    [json({ detail: '密码错误' }, 401), '密码错误'],
    [json({ detail: { code: 1 } }, 400), '登录失败'],
    [new Response('oops', { status: 500 }), '登录失败'],
  ])('refusal %# shows %s in the line and in an alert', async (answer, message) => {
    serverWith({ login: () => answer })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.error).toBe(message)
    expect(ports.alert).toHaveBeenCalledWith(message)
    expect(form.busy).toBe(false)
  })

  it('gives up on a login that gets no answer within 10 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    serverWith({
      login: (request) =>
        new Promise<Response>((_resolve, reject) => {
          request.signal!.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')))
          vi.advanceTimersByTime(10_000)
        }),
    })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.error).toBe('The operation was aborted.')
    expect(ports.alert).toHaveBeenCalledWith('The operation was aborted.')
  })

  it('an unreachable server shows the web view\'s error', async () => {
    serverWith({ login: () => Promise.reject(new TypeError('Load failed')) })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.error).toBe('Load failed')
    expect(ports.alert).toHaveBeenCalledWith('Load failed')
  })
})

describe('submitLogin with a token on a device without a record', () => {
  it('restores from the key backup and writes a V2 record in place of a plain one', async () => {
    await putPlainRecord('alice', account.kemPrivateKey, account.dsaPrivateKey)
    const server = serverWith()
    await submitLogin(filledForm(), ports)
    expect(server.to(LOGIN)[0].body).toMatchObject({ is_new_device: true })
    expect(server.to(BACKUP)[0].authorization).toBe('Bearer session-tok')
    expectSignedIn('session-tok')
    expect(await getPlainRecord('alice')).toBeNull()
    const record = await getV2Record('alice')
    expect(record!.asymPrivEncrypted).toEqual(account.asymPriv)
    expect(wiped()).toBe(true)
    const mk = await openLocalMk(record!.mkEncryptedLocal, ' secret pw ', 'alice')
    expect(mk).toEqual(account.masterKey)
  })

  it.each([
    [() => json({ detail: '令牌无效' }, 403), '令牌无效'],
    [() => json({}, 500), '拉取密钥备份失败'],
    [() => json({ asym_priv_encrypted: toBase64(account.asymPriv) }), '该账号无密码盒备份，请使用忘记密码重置'],
    [() => json({ ...account.backup, password_box_salt: '' }), '该账号无密码盒备份，请使用忘记密码重置'],
  ])('a failed restore %# shows %s without an alert and removes both stored items', async (backup, message) => {
    serverWith({ backup })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.error).toBe(message)
    expect(ports.alert).not.toHaveBeenCalled()
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBeNull()
    expect(await getV2Record('alice')).toBeNull()
  })
})

describe('new-device challenge', () => {
  async function challenged(routes: Routes = {}) {
    const server = serverWith({ login: challengeAnswer, ...routes })
    const form = filledForm()
    await submitLogin(form, ports)
    return { server, form }
  }

  it('a stale session token is removed first, so the code request carries the challenge token', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'stale-session-of-bob')
    const { server, form } = await challenged()
    expect(server.to(SEND_VERIFY)[0].authorization).toBe('Bearer challenge-tok')
    expect(form).toMatchObject({ panelShown: true, code: '', panelError: '', error: '', pendingUserId: 'alice' })
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
  })

  it.each([
    [() => json({ detail: '该账号未绑定邮箱' }, 400), '该账号未绑定邮箱'],
    [() => json({}, 500), '发送验证码失败，请确认账号已绑定邮箱'],
    [() => Promise.reject(new TypeError('Load failed')), 'Load failed'],
  ])('a code request that fails %# shows %s and opens no panel', async (sendVerify, message) => {
    const { form } = await challenged({ sendVerify })
    expect(form.error).toBe(message)
    expect(form.panelShown).toBe(false)
    expect(form.challengeToken).toBeNull()
    expect(ports.alert).not.toHaveBeenCalled()
  })

  it('a second submission whose code request is refused keeps the earlier challenge usable', async () => {
    let issued = 0
    const server = serverWith({
      login: () => json({ login_challenge_token: `challenge-${++issued}` }),
      sendVerify: () => (issued === 1 ? json({ ok: true }) : json({ detail: '验证码发送过于频繁' }, 429)),
    })
    const form = filledForm()
    await submitLogin(form, ports)
    form.userId = 'bob'
    await submitLogin(form, ports)
    expect(form).toMatchObject({ error: '验证码发送过于频繁', panelShown: true, challengeToken: 'challenge-1', pendingUserId: 'alice' })
    form.code = '123456'
    await confirmNewDevice(form, ports)
    expect(server.to(VERIFY)[0].authorization).toBe('Bearer challenge-1')
    expectSignedIn('verified-tok')
  })

  it('a second submission whose code went out moves the panel to the new challenge', async () => {
    let issued = 0
    const server = serverWith({ login: () => json({ login_challenge_token: `challenge-${++issued}` }) })
    const form = filledForm()
    await submitLogin(form, ports)
    await submitLogin(form, ports)
    expect(form).toMatchObject({ panelShown: true, challengeToken: 'challenge-2', error: '' })
    form.code = '123456'
    await confirmNewDevice(form, ports)
    expect(server.to(VERIFY)[0].authorization).toBe('Bearer challenge-2')
  })

  it('a double submission or a double confirmation sends one request', async () => {
    const server = serverWith({ login: challengeAnswer })
    const form = filledForm()
    await Promise.all([submitLogin(form, ports), submitLogin(form, ports)])
    expect(server.to(LOGIN)).toHaveLength(1)
    expect(server.to(SEND_VERIFY)).toHaveLength(1)
    form.code = '123456'
    await Promise.all([confirmNewDevice(form, ports), confirmNewDevice(form, ports)])
    expect(server.to(VERIFY)).toHaveLength(1)
  })

  it('an answer with neither token nor challenge fails with its text', async () => {
    const { form } = await challenged({ login: () => json({}) })
    expect(form.error).toBe('新设备登录时服务端未返回 login_challenge_token 或 token')
    expect(ports.alert).toHaveBeenCalledWith('新设备登录时服务端未返回 login_challenge_token 或 token')
  })

  it('the accepted code restores the keys with the pending credentials, even after the form was edited', async () => {
    const { server, form } = await challenged()
    form.userId = 'mallory'
    form.password = 'typed later'
    form.code = ' 123456 '
    await confirmNewDevice(form, ports)
    expect(server.to(VERIFY)[0]).toMatchObject({ authorization: 'Bearer challenge-tok', body: { code: '123456' } })
    expect(server.to(BACKUP)[0].authorization).toBe('Bearer verified-tok')
    expectSignedIn('verified-tok')
    expect(form).toMatchObject({ panelShown: false, pendingUserId: '', pendingPassword: '', code: '', challengeToken: null })

    // The device is known now: the next login needs no code.
    const again = serverWith()
    await submitLogin(filledForm(), ports)
    expect(again.to(LOGIN)[0].body).toMatchObject({ is_new_device: false })
    expect(again.to(SEND_VERIFY)).toHaveLength(0)
  })

  it.each([
    ['12345', '请填写 6 位验证码'],
    ['1234567', '请填写 6 位验证码'],
  ])('the code %j is refused before any request', async (code, message) => {
    const { server, form } = await challenged()
    form.code = code
    await confirmNewDevice(form, ports)
    expect(form.panelError).toBe(message)
    expect(server.to(VERIFY)).toHaveLength(0)
  })

  it('without a challenge the panel says the login expired', async () => {
    const form = filledForm({ pendingUserId: 'alice', pendingPassword: 'x', code: '123456' })
    await confirmNewDevice(form, ports)
    expect(form.panelError).toBe('登录已失效，请重新登录')
  })

  it.each([
    [() => json({ detail: '验证码不正确' }, 400), '验证码不正确'],
    [() => json({}, 400), '验证码错误或已过期'],
    [() => json({}), '服务端未返回 JWT'],
  ])('a failed verification %# shows %s and keeps the challenge for another try', async (verify, message) => {
    const { form } = await challenged({ verify })
    form.code = '123456'
    await confirmNewDevice(form, ports)
    expect(form).toMatchObject({ panelError: message, panelShown: true, challengeToken: 'challenge-tok', panelBusy: false })
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
  })

  it('a restore that fails after an accepted code removes both stored items; a retry says the login expired', async () => {
    const { form } = await challenged({ backup: () => json({ detail: '备份不可用' }, 500) })
    form.code = '123456'
    await confirmNewDevice(form, ports)
    expect(form.panelError).toBe('备份不可用')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBeNull()
    await confirmNewDevice(form, ports)
    expect(form.panelError).toBe('登录已失效，请重新登录')
  })

  it('a wrong password reaches the box and fails there with the crypto failure', async () => {
    const server = serverWith({ login: challengeAnswer })
    const form = filledForm({ password: 'wrong' })
    await submitLogin(form, ports)
    form.code = '654321'
    await confirmNewDevice(form, ports)
    expect(server.to(BACKUP)).toHaveLength(1)
    expect(form.panelError).not.toBe('')
    expect(useSessionStore().hasInMemoryPrivateKeys).toBe(false)
    expect(await getV2Record('alice')).toBeNull()
  })
})

describe('restored keys', () => {
  it('the restored record opens to the same private keys', async () => {
    serverWith()
    await submitLogin(filledForm(), ports)
    const record = await getV2Record('alice')
    const mk = await openLocalMk(record!.mkEncryptedLocal, ' secret pw ', 'alice')
    expect(await openAsymPriv(record!.asymPrivEncrypted, mk)).toEqual({
      kemPrivateKey: account.kemPrivateKey,
      dsaPrivateKey: account.dsaPrivateKey,
    })
  })
})

describe('a confirmation overtaken by a new submission', () => {
  it.each([
    { heldAt: VERIFY, bobPassword: ' secret pw ' },
    { heldAt: VERIFY, bobPassword: 'bob pw' },
    { heldAt: BACKUP, bobPassword: ' secret pw ' },
  ])('alice\'s confirmation held at $heldAt, bob\'s password $bobPassword: alice\'s result is dropped and bob\'s panel decides', async ({ heldAt, bobPassword }) => {
    const bob = await makeTestAccount('bob', bobPassword)
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    const server = installFakeServer({
      [LOGIN]: (request) => json({ login_challenge_token: `challenge-${request.body!.user_id}` }),
      [SEND_VERIFY]: () => json({ ok: true }),
      [VERIFY]: async (request) => {
        const user = request.authorization === 'Bearer challenge-alice' ? 'alice' : 'bob'
        if (user === 'alice' && heldAt === VERIFY) await held
        return json({ token: `session-${user}` })
      },
      [BACKUP]: async (request) => {
        const user = request.authorization === 'Bearer session-alice' ? 'alice' : 'bob'
        if (user === 'alice' && heldAt === BACKUP) await held
        return json((user === 'alice' ? account : bob).backup)
      },
    })
    const form = filledForm()
    await submitLogin(form, ports)
    form.code = '111111'
    const aliceConfirms = confirmNewDevice(form, ports)
    await vi.waitFor(() => expect(server.to(heldAt)).toHaveLength(1))

    Object.assign(form, { userId: 'bob', password: bobPassword })
    await submitLogin(form, ports)
    release()
    await aliceConfirms

    const session = useSessionStore()
    expect(session.currentUserId).toBe('')
    expect(session.kemPrivateKey).toBeNull()
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(await getV2Record('alice')).toBeNull()
    expect(await getV2Record('bob')).toBeNull()
    expect(ports.navigate).not.toHaveBeenCalled()
    expect(ports.alert).not.toHaveBeenCalled()
    expect(form).toMatchObject({ panelShown: true, panelBusy: false, panelError: '', challengeToken: 'challenge-bob', pendingUserId: 'bob' })

    form.code = '222222'
    await confirmNewDevice(form, ports)
    expect(session.currentUserId).toBe('bob')
    expect(session.kemPrivateKey).toEqual(bob.kemPrivateKey)
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('session-bob')
    expect(ports.navigate).toHaveBeenCalledWith('/receiver')
    const record = await getV2Record('bob')
    const mk = await openLocalMk(record!.mkEncryptedLocal, bobPassword, 'bob')
    expect((await openAsymPriv(record!.asymPrivEncrypted, mk)).kemPrivateKey).toEqual(bob.kemPrivateKey)
    expect(await getV2Record('alice')).toBeNull()
  })
})

describe('a pending confirmation pressed while another account\'s known-device login opens its vault', () => {
  it.each([
    { alicesCode: 'accepted', signedIn: 'alice', token: 'session-alice', panelError: '' },
    { alicesCode: 'refused', signedIn: '', token: null, panelError: '验证码不正确' },
  ])('alice\'s code $alicesCode: her challenge goes out, and local storage names only who the store shows', async (c) => {
    const bob = await makeTestAccount('bob', 'bob pw')
    await putV2Record('bob', bob.localMk, bob.asymPriv)
    const server = installFakeServer({
      [LOGIN]: (request) =>
        json(request.body!.user_id === 'bob' ? { token: 'session-bob' } : { login_challenge_token: 'challenge-alice' }),
      [SEND_VERIFY]: () => json({ ok: true }),
      [VERIFY]: (request) => {
        if (request.authorization !== 'Bearer challenge-alice') return json({ detail: '令牌类型错误' }, 401)
        return c.alicesCode === 'accepted' ? json({ token: 'session-alice' }) : json({ detail: '验证码不正确' }, 400)
      },
      [BACKUP]: (request) => (request.authorization === 'Bearer session-alice' ? json(account.backup) : json({}, 401)),
    })
    const form = filledForm()
    await submitLogin(form, ports)
    expect(form.panelShown).toBe(true)

    let openVault!: () => void
    vaultOpening.held = new Promise<void>((resolve) => (openVault = resolve))
    Object.assign(form, { userId: 'bob', password: 'bob pw' })
    const bobSubmits = submitLogin(form, ports)
    await vi.waitFor(() => expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('session-bob'))
    form.code = '123456'
    await confirmNewDevice(form, ports)
    openVault()
    await bobSubmits

    expect(server.to(VERIFY).map((r) => r.authorization)).toEqual(['Bearer challenge-alice'])
    expect(form.panelError).toBe(c.panelError)
    expect(useSessionStore().currentUserId).toBe(c.signedIn)
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe(c.token)
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe(c.signedIn || null)
  })
})

describe('a login whose screen closes before it signs in', () => {
  it.each(['opening the vault', 'restoring from the key backup'])('takes back what it stored while %s', async (step) => {
    let go!: () => void
    const held = new Promise<void>((resolve) => (go = resolve))
    if (step === 'opening the vault') {
      await putV2Record('alice', account.localMk, account.asymPriv)
      vaultOpening.held = held
      serverWith()
    } else {
      serverWith({ backup: async () => held.then(() => json(account.backup)) })
    }
    const form = filledForm()
    const login = submitLogin(form, ports)
    await vi.waitFor(() => expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('session-tok'))
    endFlows(form)
    go()
    await login
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBeNull()
    expect(useSessionStore().currentUserId).toBe('')
    expect(ports.navigate).not.toHaveBeenCalled()
  })
})
