import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useSessionStore } from '@/stores/session'
import { getV2Record, putV2Record } from '@/vault'
import { confirmBindEmail, createBindForm, openBindEmail, sendBindEmailCode } from './email-binding'
import { endFlows, type ScreenForm } from './flow-scope'
import { confirmNewDevice, createLoginForm, submitLogin } from './login'
import { createChangeForm, openChangePassword, sendChangePasswordCode, submitChangePassword } from './password-change'
import { createResetForm, sendResetCode, submitReset } from './password-reset'
import { createRegisterForm, sendRegisterCode, submitRegister } from './registration'
import { fakePorts, makeTestAccount } from './testing/account-fixture'
import { freshDevice, restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json } from './testing/fake-server'

const account = await makeTestAccount('alice', 'pw')

// Every request answers at once unless the case holds it back; the held one answers with the case's answer.
const promptAnswers: Record<string, () => Response> = {
  '/api/auth/login': () => json({ token: 'alice-tok' }),
  '/api/auth/register': () => json({ ok: true }),
  '/api/auth/me/key-backup': () => json(account.backup),
  '/api/auth/me/send-login-verify-code': () => json({ ok: true }),
  '/api/auth/me/verify-login-code': () => json({ token: 'alice-tok' }),
  '/api/auth/send-code': () => json({ ok: true }),
  '/api/auth/reset-password': () => json({ ok: true }),
  '/api/auth/me': () => json({ email: 'alice@example.com', email_masked: 'a***@example.com' }),
  '/api/auth/send-code-change-password': () => json({ ok: true }),
  '/api/auth/change-password': () => json({ ok: true }),
  '/api/auth/me/send-bind-email-code': () => json({ ok: true }),
  '/api/auth/me/confirm-bind-email': () => json({ email: 'alice@example.com' }),
}

type Ports = ReturnType<typeof fakePorts>
interface Case {
  flow: string
  /** What ends while the request is out: the signed-in session (alice signs out, bob signs in) or the screen. */
  ends: 'session' | 'screen'
  held: string
  answer?: () => Response
  form: () => object
  run: (form: never, ports: Ports, close: () => void) => Promise<unknown>
  /** The device holds no record for alice yet. */
  newDevice?: boolean
  /** The server changed the account; the device's record follows it, whoever is signed in now. */
  vaultFollowsServer?: boolean
}

const loginForm = () => Object.assign(createLoginForm(), { userId: 'alice', password: 'pw' })
const challenge = () => json({ login_challenge_token: 'challenge-tok' })
const registerForm = () => Object.assign(createRegisterForm(), { userId: 'alice', password: 'pw', confirmation: 'pw', email: 'a@b.test', code: '123456' })
const resetForm = () => Object.assign(createResetForm(), { userId: 'alice', email: 'a@b.test', code: '123456', newPassword: 'new pw' })
const changeForm = () => Object.assign(createChangeForm(), { currentPassword: 'pw', code: '123456', newPassword: 'new', confirmation: 'new' })
const bindForm = () => Object.assign(createBindForm(), { email: 'a@b.test', code: '123456' })

const cases: Case[] = [
  { flow: 'login on a known device', ends: 'screen', held: '/api/auth/login', form: loginForm, run: submitLogin },
  { flow: 'refused login', ends: 'screen', held: '/api/auth/login', answer: () => json({ detail: '账号或密码错误' }, 401), form: loginForm, run: submitLogin },
  { flow: 'login restoring from the key backup', ends: 'screen', held: '/api/auth/me/key-backup', form: loginForm, run: submitLogin, newDevice: true },
  {
    flow: 'login asking for a new-device code',
    ends: 'screen',
    held: '/api/auth/me/send-login-verify-code',
    newDevice: true,
    form: loginForm,
    run: (form: never, ports) => withRoute('/api/auth/login', challenge, () => submitLogin(form, ports)),
  },
  {
    flow: 'new-device confirmation',
    ends: 'screen',
    held: '/api/auth/me/verify-login-code',
    newDevice: true,
    form: loginForm,
    run: (form: ReturnType<typeof loginForm>, ports) =>
      withRoute('/api/auth/login', challenge, async () => {
        await submitLogin(form, ports)
        form.code = '123456'
        await confirmNewDevice(form, ports)
      }),
  },
  { flow: 'registration and its automatic login', ends: 'screen', held: '/api/auth/login', form: registerForm, run: submitRegister },
  { flow: 'registration code request', ends: 'screen', held: '/api/auth/send-code', form: registerForm, run: sendRegisterCode },
  { flow: 'password reset', ends: 'screen', held: '/api/auth/reset-password', form: resetForm, run: (form: never, _ports, close) => submitReset(form, close), vaultFollowsServer: true },
  { flow: 'reset code request', ends: 'screen', held: '/api/auth/send-code', form: resetForm, run: sendResetCode },
  {
    flow: 'password change',
    ends: 'session',
    held: '/api/auth/change-password',
    form: changeForm,
    run: submitChangePassword,
    vaultFollowsServer: true,
  },
  { flow: 'refused password change', ends: 'session', held: '/api/auth/change-password', answer: () => json({ detail: '验证码错误' }, 400), form: changeForm, run: submitChangePassword },
  { flow: 'change-password code request', ends: 'session', held: '/api/auth/send-code-change-password', form: changeForm, run: (form: never, ports) => sendChangePasswordCode(form, ports.session) },
  { flow: 'change-password dialog learning the address', ends: 'session', held: '/api/auth/me', form: changeForm, run: (form: never, ports) => openChangePassword(form, ports.session) },
  { flow: 'e-mail binding', ends: 'session', held: '/api/auth/me/confirm-bind-email', form: bindForm, run: (form: never, ports, close) => confirmBindEmail(form, ports.session, close) },
  { flow: 'binding code request', ends: 'session', held: '/api/auth/me/send-bind-email-code', form: bindForm, run: (form: never, ports) => sendBindEmailCode(form, ports.session) },
  { flow: 'binding dialog learning the address', ends: 'session', held: '/api/auth/me', form: bindForm, run: (form: never, ports) => openBindEmail(form, ports.session) },
]

let routes: Record<string, () => Response>
/** Runs `body` with one route answering differently. */
async function withRoute(path: string, answer: () => Response, body: () => Promise<void>): Promise<void> {
  routes[path] = answer
  await body()
}

const idleFlags = new Set(['busy', 'sending', 'panelBusy'])
/** What the screen shows of a form; the flow's own busy flags are left out, as it clears them in any case. */
function shown(form: object): Record<string, unknown> {
  return Object.fromEntries(Object.entries(JSON.parse(JSON.stringify(form))).filter(([name]) => !idleFlags.has(name)))
}
function storage(): Record<string, string | null> {
  return Object.fromEntries(Object.keys(localStorage).map((name) => [name, localStorage.getItem(name)]))
}

beforeEach(() => {
  freshDevice()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
})
afterEach(restoreGlobals)

describe('a flow answered after its session or screen ended', () => {
  it.each(cases)('$flow, once the $ends ended, touches neither store, storage, route nor screen', async (c) => {
    if (!c.newDevice) await putV2Record('alice', account.localMk, account.asymPriv)
    const session = useSessionStore()
    if (c.ends === 'session') session.setSessionAfterLogin('alice-tok', 'alice', account.kemPrivateKey, account.dsaPrivateKey)
    const ports = fakePorts(session)
    const close = vi.fn()
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    routes = { ...promptAnswers }
    const server = installFakeServer(
      Object.fromEntries(
        Object.keys(promptAnswers).map((path) => [
          path,
          async () => {
            if (path !== c.held) return routes[path]()
            await held
            return (c.answer ?? routes[path])()
          },
        ]),
      ),
    )
    const form = c.form()
    const running = c.run(form as never, ports, close)
    await vi.waitFor(() => expect(server.to(c.held)).toHaveLength(1), { timeout: 10_000 })

    if (c.ends === 'session') session.resetAll()
    else endFlows(form as ScreenForm)
    // Someone else signs in meanwhile: the late flow must not finish into that sign-in.
    session.setSessionAfterLogin('bob-tok', 'bob', new Uint8Array(2400), new Uint8Array(4032))
    const before = { session: [session.currentUserId, session.authToken], storage: storage(), form: shown(form), vault: await getV2Record('alice') }

    release()
    await running
    vi.advanceTimersByTime(5_000)

    expect(ports.alert).not.toHaveBeenCalled()
    expect(ports.navigate).not.toHaveBeenCalled()
    expect(close).not.toHaveBeenCalled()
    expect([session.currentUserId, session.authToken]).toEqual(before.session)
    expect(storage()).toEqual(before.storage)
    expect(shown(form)).toEqual(before.form)
    if (!c.vaultFollowsServer) expect(await getV2Record('alice')).toEqual(before.vault)
  })
})
