import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { confirmBindEmail, createBindForm, openBindEmail, sendBindEmailCode, type BindForm } from './email-binding'
import { restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json, type Handler } from './testing/fake-server'

const ME = '/api/auth/me'
const SEND = '/api/auth/me/send-bind-email-code'
const CONFIRM = '/api/auth/me/confirm-bind-email'

function serverWith(routes: { me?: Handler; send?: Handler; confirm?: Handler } = {}) {
  return installFakeServer({
    [ME]: routes.me ?? (() => json({ email: null, email_masked: null })),
    [SEND]: routes.send ?? (() => json({ ok: true })),
    [CONFIRM]: routes.confirm ?? (() => json({ email: 'bob@example.com' })),
  })
}
// A session that stays signed in throughout.
const session = { sessionEpoch: 0 }
function filledForm(overrides: Partial<BindForm> = {}): BindForm {
  return Object.assign(createBindForm(), { email: ' Bob@Example.com ', code: ' 654321 ' }, overrides)
}

beforeEach(() => localStorage.clear())
afterEach(restoreGlobals)

describe('openBindEmail', () => {
  it.each([
    [{ email: 'bob@example.com', email_masked: 'b***@example.com' }, 'b***@example.com', 'bob@example.com'],
    [{ email: ' bob@example.com ' }, 'bob@example.com', ' bob@example.com '],
    [{ email_masked: '  ' }, null, ''],
    [{}, null, ''],
  ])('answer %j shows %j and fills the input with %j', async (answer, bound, input) => {
    serverWith({ me: () => json(answer) })
    const form = filledForm({ boundEmail: 'stale', status: 'x', error: 'y' })
    const learning = openBindEmail(form, session)
    expect(form).toMatchObject({ email: '', code: '', boundEmail: null, status: '', error: '' })
    await learning
    expect(form.boundEmail).toBe(bound)
    expect(form.email).toBe(input)
  })

  it('a refused /me leaves the address unknown', async () => {
    serverWith({ me: () => json({ detail: 'no' }, 500) })
    const form = createBindForm()
    await openBindEmail(form, session)
    expect(form.boundEmail).toBeNull()
  })
})

describe('sendBindEmailCode', () => {
  it('sends the address trimmed with its capitals and counts down', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const server = serverWith()
    const form = filledForm()
    await sendBindEmailCode(form, session)
    expect(server.to(SEND)[0].body).toEqual({ email: 'Bob@Example.com' })
    expect(form).toMatchObject({ countdown: 60, status: '验证码已发送，请查收邮箱' })
    vi.advanceTimersByTime(60_000)
    expect(form.countdown).toBe(0)
  })

  it('an empty address is refused; a busy form or a running countdown sends nothing', async () => {
    const server = serverWith()
    const empty = filledForm({ email: '  ' })
    await sendBindEmailCode(empty, session)
    expect(empty.error).toBe('请先填写要绑定的邮箱')
    await sendBindEmailCode(filledForm({ busy: true }), session)
    await sendBindEmailCode(filledForm({ countdown: 12 }), session)
    expect(server.requests).toHaveLength(0)
  })

  it('a refused request shows the reason', async () => {
    serverWith({ send: () => json({ detail: '该邮箱已被其他账号绑定' }, 409) })
    const form = filledForm()
    await sendBindEmailCode(form, session)
    expect(form).toMatchObject({ error: '该邮箱已被其他账号绑定', countdown: 0 })
  })
})

describe('confirmBindEmail', () => {
  it('binds, shows the masked address and closes 800 ms later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const server = serverWith({ confirm: () => json({ email: 'carol.smith@mail.example.org' }) })
    const close = vi.fn()
    const form = filledForm()
    await confirmBindEmail(form, session, close)
    expect(server.to(CONFIRM)[0].body).toEqual({ email: 'Bob@Example.com', code: '654321' })
    expect(form).toMatchObject({ boundEmail: 'c***@mail.example.org', status: '邮箱绑定成功', busy: false })
    vi.advanceTimersByTime(799)
    expect(close).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(close).toHaveBeenCalledOnce()
  })

  it('an answer without an address masks the typed one', async () => {
    serverWith({ confirm: () => json({}) })
    const form = filledForm()
    await confirmBindEmail(form, session, vi.fn())
    expect(form.boundEmail).toBe('B***@Example.com')
  })

  it.each([
    [{ email: ' ' }, '邮箱不能为空'],
    [{ code: '12345' }, '请填写 6 位验证码'],
  ])('%j stops with %s', async (overrides, message) => {
    const server = serverWith()
    const form = filledForm(overrides)
    await confirmBindEmail(form, session, vi.fn())
    expect(form.error).toBe(message)
    expect(server.requests).toHaveLength(0)
  })

  it.each([
    [() => json({ detail: '验证码错误' }, 400), '验证码错误'],
    [() => new Response('', { status: 500, statusText: '' }), '绑定邮箱失败'],
  ])('failure %# shows %s and keeps the modal open', async (confirm, message) => {
    serverWith({ confirm })
    const close = vi.fn()
    const form = filledForm()
    await confirmBindEmail(form, session, close)
    expect(form).toMatchObject({ error: message, boundEmail: null, busy: false })
    expect(close).not.toHaveBeenCalled()
  })
})
