/**
 * The sign-in items kept in the web view's local storage: the bearer token and the user id.
 * Every access first checks that local storage exists; without it writes are skipped and reads give nothing.
 *
 * Exports: TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY, getStoredToken(), getStoredUserId(),
 * storeToken(token), storeUserId(userId), removeStoredToken().
 */

export const TOKEN_STORAGE_KEY = 'tessavane_auth_token'
export const USER_ID_STORAGE_KEY = 'tessavane_my_id'

function storage(): Storage | null {
  try {
    return typeof globalThis.localStorage === 'undefined' ? null : globalThis.localStorage
  } catch {
    // Some web views throw on access when storage is disabled.
    return null
  }
}

/** The stored bearer token, or null when none is stored. */
export function getStoredToken(): string | null {
  return storage()?.getItem(TOKEN_STORAGE_KEY) ?? null
}

/** The stored user id as written (untrimmed), or null. */
export function getStoredUserId(): string | null {
  return storage()?.getItem(USER_ID_STORAGE_KEY) ?? null
}

export function storeToken(token: string): void {
  storage()?.setItem(TOKEN_STORAGE_KEY, token)
}

export function storeUserId(userId: string): void {
  storage()?.setItem(USER_ID_STORAGE_KEY, userId)
}

/** Signs the device out of the server; the user id stays so the next login form can offer it. */
export function removeStoredToken(): void {
  storage()?.removeItem(TOKEN_STORAGE_KEY)
}
