/**
 * The application router (HTML5 history, base "/"): guard, page titles and scroll-to-top.
 *
 * Exports: router (the page's instance), createAppRouter(history?), installNavigationHooks(router),
 * tokenGuard(to), hasUsableToken(), showsHeader(route).
 */
import { createRouter, createWebHistory, type RouteLocationNormalized, type Router, type RouterHistory } from 'vue-router'
import { getStoredToken } from '@/api/client'
import { routes } from './routes'

export { routes }

export function hasUsableToken(): boolean {
  return (getStoredToken() ?? '').trim() !== ''
}

/** Guarded views need a stored token; the store's own state does not matter here. */
export function tokenGuard(to: RouteLocationNormalized): true | string {
  const guarded = to.matched.some((record) => record.meta.requiresToken)
  return guarded && !hasUsableToken() ? '/login' : true
}

/** The header shows on every view but the full-window ones (landing, login, register). */
export function showsHeader(route: Pick<RouteLocationNormalized, 'matched'>): boolean {
  return route.matched.length > 0 && !route.matched.some((record) => record.meta.bare)
}

export function installNavigationHooks(target: Router): void {
  target.beforeEach((to) => tokenGuard(to))
  target.afterEach((to) => {
    const title = to.meta.title
    if (title && typeof document !== 'undefined') document.title = title
  })
}

export function createAppRouter(history: RouterHistory = createWebHistory('/')): Router {
  const created = createRouter({
    history,
    routes,
    scrollBehavior: () => ({ top: 0 }),
  })
  installNavigationHooks(created)
  return created
}

export const router = createAppRouter()
