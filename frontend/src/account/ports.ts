/**
 * What the account flows need from their surroundings, so that they run without a page: the session
 * store, the router, the native alert and the closing of a modal.
 * Exports: SessionPort, AccountPorts, raiseAlert(text), ALERT_FALLBACK.
 */
import type { SessionCounter } from './flow-scope'

/** The parts of the `session` store that the account flows use (the pinia store satisfies it). */
export interface SessionPort extends SessionCounter {
  readonly currentUserId: string
  setSessionAfterLogin(token: string, userId: string, kemPrivateKey: Uint8Array, dsaPrivateKey: Uint8Array): void
  resetAll(): void
}

export interface AccountPorts {
  session: SessionPort
  /** Replaces the current route (no new history entry). */
  navigate(path: string): unknown
  /** The non-blocking native message box. */
  alert(text: string): void
}

export const ALERT_FALLBACK = '网络或系统错误'

/** The page's alert; inside the desktop window the shell turns it into a native message that does not block. */
export function raiseAlert(text: string): void {
  try {
    globalThis.alert?.(text)
  } catch (err) {
    console.error(err)
  }
}
