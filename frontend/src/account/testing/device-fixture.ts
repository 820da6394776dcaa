/**
 * A clean device for every account-flow test: no stored sign-in, an empty vault database, a new session
 * store and a quiet console; afterwards the stubbed globals and fake timers are put back.
 * Exports: freshDevice(), restoreGlobals().
 */
import { IDBFactory } from 'fake-indexeddb'
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { forgetVaultConnection } from '@/vault'

export function freshDevice(): void {
  localStorage.clear()
  forgetVaultConnection()
  globalThis.indexedDB = new IDBFactory()
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
}

export function restoreGlobals(): void {
  vi.unstubAllGlobals()
  vi.useRealTimers()
}
