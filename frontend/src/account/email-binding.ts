/**
 * Binding an e-mail address to the signed-in account (or replacing the bound one) with a code sent to the
 * new address. The bound address, masked, labels the header's button. Each operation belongs to the session
 * it started in: what answers after that session ended changes nothing.
 * Exports: BindForm, createBindForm(), openBindEmail(form, session), sendBindEmailCode(form, session),
 * confirmBindEmail(form, session, close), BIND_CLOSE_DELAY_MS.
 */
import { ensureOk, readJsonObject } from '@/api/client'
import { confirmEmailBinding, requestBindEmailCode } from '@/api/endpoints'
import { mayRequestCode, requestCode } from './code-request'
import { sessionScope, type SessionCounter } from './flow-scope'
import { isFullCode, maskEmail, messageOf } from './form-rules'
import { readOwnAccount } from './own-account'

export const BIND_CLOSE_DELAY_MS = 800

export interface BindForm {
  email: string
  code: string
  /** The bound address as shown (masked), or null when none is known. */
  boundEmail: string | null
  busy: boolean
  error: string
  status: string
  countdown: number
  sending: boolean
}

export function createBindForm(): BindForm {
  return { email: '', code: '', boundEmail: null, busy: false, error: '', status: '', countdown: 0, sending: false }
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

/** Clears the fields (not the countdown) and learns the bound address in the background. */
export function openBindEmail(form: BindForm, session: SessionCounter): Promise<void> {
  const scope = sessionScope(session)
  form.email = ''
  form.code = ''
  form.error = ''
  form.status = ''
  form.boundEmail = null
  return readOwnAccount().then((body) => {
    if (!body || !scope.live()) return // No answer: shown as not bound.
    const bound = (text(body.email_masked) || text(body.email)).trim()
    form.boundEmail = bound === '' ? null : bound
    if (typeof body.email === 'string') form.email = body.email
  })
}

export async function sendBindEmailCode(form: BindForm, session: SessionCounter): Promise<void> {
  if (!mayRequestCode(form) || form.busy) return
  form.error = ''
  form.status = ''
  const email = form.email.trim()
  if (email === '') {
    form.error = '请先填写要绑定的邮箱'
    return
  }
  await requestCode(form, sessionScope(session), () => requestBindEmailCode(email), '发送绑定邮箱验证码', '验证码已发送，请查收邮箱')
}

/** `close` hides the modal 0.8 s after the binding was accepted. */
export async function confirmBindEmail(form: BindForm, session: SessionCounter, close: () => void): Promise<void> {
  form.error = ''
  form.status = ''
  const email = form.email.trim()
  const code = form.code.trim()
  if (email === '') {
    form.error = '邮箱不能为空'
    return
  }
  if (!isFullCode(code)) {
    form.error = '请填写 6 位验证码'
    return
  }
  const scope = sessionScope(session)
  form.busy = true
  try {
    const response = await ensureOk(await confirmEmailBinding(email, code), '绑定邮箱')
    const body = await readJsonObject(response)
    if (!scope.live()) return
    const address = (text(body.email) || email).trim()
    form.boundEmail = address === '' ? null : maskEmail(address)
    form.status = '邮箱绑定成功'
    setTimeout(() => {
      if (scope.live()) close()
    }, BIND_CLOSE_DELAY_MS)
  } catch (err) {
    if (!scope.live()) return
    form.error = messageOf(err, '绑定邮箱失败')
  } finally {
    form.busy = false
  }
}
