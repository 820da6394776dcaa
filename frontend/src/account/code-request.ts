/**
 * Asking the server to mail a code from a code form: on success the form's resend countdown starts and the
 * form says where the code went; a refusal shows its reason instead. Only one request of a form is in flight
 * at a time: a second click would only earn a refusal for asking too often. An answer that comes after the
 * form's session or screen ended changes nothing but the form's in-flight flag.
 * Exports: CodeRequestForm, mayRequestCode(form), requestCode(form, scope, send, what, sentText).
 */
import { ensureOk } from '@/api/client'
import { startCountdown, type CountdownHolder } from './countdown'
import type { FlowScope } from './flow-scope'
import { messageOf } from './form-rules'

export interface CodeRequestForm extends CountdownHolder {
  status: string
  error: string
  /** A code request of this form is in flight. */
  sending: boolean
}

/** No countdown runs and no request is in flight. */
export function mayRequestCode(form: CodeRequestForm): boolean {
  return form.countdown <= 0 && !form.sending
}

/** `what` names the request in the error of a refused answer; `sentText` is the status once it is sent. */
export async function requestCode(
  form: CodeRequestForm,
  scope: FlowScope,
  send: () => Promise<Response>,
  what: string,
  sentText: string,
): Promise<void> {
  if (!mayRequestCode(form)) return
  form.sending = true
  try {
    await ensureOk(await send(), what)
    if (!scope.live()) return
    startCountdown(form)
    form.status = sentText
  } catch (err) {
    if (!scope.live()) return
    form.error = messageOf(err, '发送验证码失败')
  } finally {
    form.sending = false
  }
}
