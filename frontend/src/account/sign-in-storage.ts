/**
 * The sign-in items of local storage as the account flows write and undo them together.
 * Exports: storeSignIn(token, userId), clearSignIn().
 */
import { USER_ID_STORAGE_KEY, removeStoredToken, storeToken, storeUserId } from '@/api/local-session'

/** Written as soon as the server hands out a token: the route guard reads the token. */
export function storeSignIn(token: string, userId: string): void {
  storeToken(token)
  storeUserId(userId)
}

/** Undoes a sign-in that failed halfway: neither the token nor the user id stays. */
export function clearSignIn(): void {
  removeStoredToken()
  try {
    globalThis.localStorage?.removeItem(USER_ID_STORAGE_KEY)
  } catch {
    // Storage disabled: nothing was stored either.
  }
}
