/**
 * The sign-in items of local storage as the account flows write and undo them together.
 * Exports: StoredSignIn, storeSignIn(token, userId) -> StoredSignIn, clearSignIn().
 */
import {
  USER_ID_STORAGE_KEY,
  getStoredToken,
  getStoredUserId,
  removeStoredToken,
  storeToken,
  storeUserId,
} from '@/api/local-session'

/** One flow's write, which that flow takes back when it does not end signed in. */
export interface StoredSignIn {
  /** Removes the token and user id written, unless another sign-in has been stored over them since. */
  undo(): void
}

/** Written as soon as the server hands out a token: the route guard reads the token. */
export function storeSignIn(token: string, userId: string): StoredSignIn {
  storeToken(token)
  storeUserId(userId)
  return {
    undo() {
      const stored = getStoredToken()
      if (stored !== null && stored !== token) return
      removeStoredToken()
      // A sign-out since then keeps the id of whoever it signed out; only this flow's own id goes.
      if (getStoredUserId() === userId) removeStoredUserId()
    },
  }
}

/** Undoes a sign-in that failed halfway: neither the token nor the user id stays. */
export function clearSignIn(): void {
  removeStoredToken()
  removeStoredUserId()
}

function removeStoredUserId(): void {
  try {
    globalThis.localStorage?.removeItem(USER_ID_STORAGE_KEY)
  } catch {
    // Storage disabled: nothing was stored either.
  }
}
