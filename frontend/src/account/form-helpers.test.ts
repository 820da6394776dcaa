import { afterEach, describe, expect, it, vi } from 'vitest'
import { sendButtonLabel, startCountdown, stopCountdown } from './countdown'
import { maskEmail, messageOf } from './form-rules'
import { passwordStrengthHint } from './password-strength'

const LENGTH_HINT = '建议：使用至少 8 位密码，可包含字母与数字以提高安全性'
const CLASS_HINT = '建议：使用更强密码（含大小写、数字或符号）以提升安全性'

afterEach(() => vi.useRealTimers())

describe('passwordStrengthHint', () => {
  it.each([
    ['', ''],
    ['abcdefg', LENGTH_HINT],
    ['Ab1!xyz', LENGTH_HINT],
    ['abcdefgh', CLASS_HINT],
    ['ABCDEFGH', CLASS_HINT],
    ['12345678', CLASS_HINT],
    ['密码密码密码密码', CLASS_HINT],
    ['abcdefg1', ''],
    ['abcdefgH', ''],
    ['abcdefg!', ''],
    ['        ', CLASS_HINT],
  ])('%j -> %j', (password, hint) => expect(passwordStrengthHint(password)).toBe(hint))
})

describe('maskEmail', () => {
  it.each([
    ['alice@example.com', 'a***@example.com'],
    ['a@b', 'a***@b'],
    ['x@y@z', 'x***@y@z'],
  ])('%s -> %s', (address, masked) => expect(maskEmail(address)).toBe(masked))
})

describe('messageOf', () => {
  it.each([
    [new Error('boom'), 'fallback', 'boom'],
    [new Error(''), 'fallback', ''],
    ['native text', 'fallback', 'native text'],
    [{ message: 42 }, 'fallback', 'fallback'],
    [null, 'fallback', 'fallback'],
    [undefined, 'fallback', 'fallback'],
  ])('%j gives %j', (err, fallback, expected) => expect(messageOf(err, fallback)).toBe(expected))
})

describe('resend countdown', () => {
  it('labels the send button and restarts cleanly without a second timer', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const holder = { countdown: 0 }
    expect(sendButtonLabel(holder.countdown)).toBe('获取验证码')
    startCountdown(holder)
    expect(sendButtonLabel(holder.countdown)).toBe('60s 后重试')
    vi.advanceTimersByTime(10_000)
    startCountdown(holder)
    vi.advanceTimersByTime(1_000)
    expect(holder.countdown).toBe(59)
    stopCountdown(holder)
    vi.advanceTimersByTime(5_000)
    expect(holder.countdown).toBe(59)
    expect(vi.getTimerCount()).toBe(0)
  })
})
