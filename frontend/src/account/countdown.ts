/**
 * The resend countdown of a code form: after the server accepted a code request the form waits 60 seconds,
 * one step a second, before it may ask again. The countdown lives on the form's state object, so it keeps
 * running while a modal is closed, and only the send button follows it.
 * Exports: RESEND_SECONDS, COUNTDOWN_TICK_MS, CountdownHolder, startCountdown(holder), stopCountdown(holder),
 * sendButtonLabel(seconds).
 */

export const RESEND_SECONDS = 60
export const COUNTDOWN_TICK_MS = 1_000

export interface CountdownHolder {
  countdown: number
}

const timers = new WeakMap<CountdownHolder, ReturnType<typeof setInterval>>()

export function stopCountdown(holder: CountdownHolder): void {
  const timer = timers.get(holder)
  if (timer !== undefined) clearInterval(timer)
  timers.delete(holder)
}

export function startCountdown(holder: CountdownHolder, seconds = RESEND_SECONDS): void {
  stopCountdown(holder)
  holder.countdown = seconds
  const timer = setInterval(() => {
    holder.countdown = Math.max(0, holder.countdown - 1)
    if (holder.countdown === 0) stopCountdown(holder)
  }, COUNTDOWN_TICK_MS)
  timers.set(holder, timer)
}

export function sendButtonLabel(seconds: number): string {
  return seconds > 0 ? `${seconds}s 后重试` : '获取验证码'
}
