/**
 * Reading the account forms: e-mail addresses, codes, and the message an error carries.
 * Exports: CODE_LENGTH, normalizeEmail(text), hasEmail(email), isFullCode(code), maskEmail(address),
 * messageOf(err, fallback).
 */

/** E-mail codes have exactly this many characters. */
export const CODE_LENGTH = 6

/** Trimmed and lower-cased, as registration and reset send it. */
export function normalizeEmail(text: string | null | undefined): string {
  return String(text ?? '').trim().toLowerCase()
}

/** An address counts as given only when it is non-empty and contains "@". */
export function hasEmail(email: string): boolean {
  return email !== '' && email.includes('@')
}

export function isFullCode(code: string): boolean {
  return code.length === CODE_LENGTH
}

/** First character, "***@", then everything after the first "@". */
export function maskEmail(address: string): string {
  const at = address.indexOf('@')
  const domain = at >= 0 ? address.slice(at + 1) : ''
  return `${address.slice(0, 1)}***@${domain}`
}

/**
 * The error's own message, even an empty one; the fallback only when the failure carries no message at
 * all. Native and platform failures arrive as plain texts, which are their message.
 */
export function messageOf(err: unknown, fallback: string): string {
  if (typeof err === 'string') return err
  if (err !== null && typeof err === 'object' && 'message' in err) {
    const message = (err as { message: unknown }).message
    if (typeof message === 'string') return message
  }
  return fallback
}
