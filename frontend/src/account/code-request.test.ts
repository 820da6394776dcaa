import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { restoreGlobals } from './testing/device-fixture'
import { installFakeServer, json } from './testing/fake-server'
import { createBindForm, sendBindEmailCode } from './email-binding'
import { createChangeForm, sendChangePasswordCode } from './password-change'
import { createResetForm, sendResetCode } from './password-reset'
import { createRegisterForm, sendRegisterCode } from './registration'
import type { CodeRequestForm } from './code-request'
import type { SessionCounter } from './flow-scope'

interface Case {
  name: string
  path: string
  form: () => CodeRequestForm
  send: (form: never, session: SessionCounter) => Promise<void>
}

// The header forms' session, signed in throughout.
const session = { sessionEpoch: 0 }

const cases: Case[] = [
  { name: 'registration', path: '/api/auth/send-code', form: () => ({ ...createRegisterForm(), email: 'a@b.test' }), send: sendRegisterCode },
  { name: 'password reset', path: '/api/auth/send-code', form: () => ({ ...createResetForm(), email: 'a@b.test' }), send: sendResetCode },
  { name: 'password change', path: '/api/auth/send-code-change-password', form: createChangeForm, send: sendChangePasswordCode },
  { name: 'e-mail binding', path: '/api/auth/me/send-bind-email-code', form: () => ({ ...createBindForm(), email: 'a@b.test' }), send: sendBindEmailCode },
]

beforeEach(() => localStorage.clear())
afterEach(restoreGlobals)

describe('one code request at a time', () => {
  it.each(cases)('$name: a second press while the first request is in flight sends nothing', async ({ path, form: make, send }) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    let answer!: (response: Response) => void
    const server = installFakeServer({ [path]: () => new Promise<Response>((resolve) => (answer = resolve)) })
    const form = make()
    const first = send(form as never, session)
    await vi.waitFor(() => expect(server.to(path)).toHaveLength(1))
    expect(form.sending).toBe(true)
    await send(form as never, session)
    expect(server.to(path)).toHaveLength(1)

    answer(json({ ok: true }))
    await first
    expect(form).toMatchObject({ sending: false, countdown: 60, error: '' })
  })

  it.each(cases)('$name: a failed request lets the form ask again', async ({ path, form: make, send }) => {
    const server = installFakeServer({ [path]: () => Promise.reject(new TypeError('Load failed')) })
    const form = make()
    await send(form as never, session)
    expect(form).toMatchObject({ sending: false, countdown: 0, error: 'Load failed' })
    await send(form as never, session)
    expect(server.to(path)).toHaveLength(2)
  })
})
