/**
 * Asking the server to mail a code from a code form: on success the form's resend countdown starts and the
 * form says where the code went; a refusal shows its reason instead.
 * Exports: CodeRequestForm, requestCode(form, send, what, sentText).
 */
import { ensureOk } from '@/api/client'
import { startCountdown, type CountdownHolder } from './countdown'
import { messageOf } from './form-rules'

export interface CodeRequestForm extends CountdownHolder {
  status: string
  error: string
}

/** `what` names the request in the error of a refused answer; `sentText` is the status once it is sent. */
export async function requestCode(
  form: CodeRequestForm,
  send: () => Promise<Response>,
  what: string,
  sentText: string,
): Promise<void> {
  try {
    await ensureOk(await send(), what)
    startCountdown(form)
    form.status = sentText
  } catch (err) {
    form.error = messageOf(err, '发送验证码失败')
  }
}
