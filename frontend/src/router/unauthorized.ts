/**
 * The 401 hook the application installs into the API client: sign out (store reset, token removed) and
 * replace the route with /login, without a message.
 * Exports: unauthorizedHandler(), makeUnauthorizedHandler(router).
 */
import { getActivePinia } from 'pinia'
import type { Router } from 'vue-router'
import { useSessionStore } from '@/stores/session'
import { router } from './index'

export function makeUnauthorizedHandler(target: Router): () => void {
  return () => {
    if (getActivePinia()) useSessionStore().resetAll()
    void target.replace('/login')
  }
}

export const unauthorizedHandler = makeUnauthorizedHandler(router)
