/**
 * The route table. `meta.requiresToken` marks views that need a stored session token (the guard reads the
 * matched route, so "/Sender" or "/receiver/" are guarded too); `meta.bare` marks the full-window views
 * drawn without the header. Views load on first use.
 *
 * Exports: routes, RouteMetaFields.
 */
import type { RouteRecordRaw } from 'vue-router'

export interface RouteMetaFields {
  title: string
  requiresToken?: boolean
  bare?: boolean
}

declare module 'vue-router' {
  interface RouteMeta extends Partial<RouteMetaFields> {}
}

export const routes: RouteRecordRaw[] = [
  { name: 'landing', path: '/', component: () => import('@/views/LandingView.vue'), meta: { title: 'Tessavane - 零信任加密', bare: true } },
  { name: 'login', path: '/login', component: () => import('@/views/LoginView.vue'), meta: { title: '登录 - Tessavane', bare: true } },
  { name: 'register', path: '/register', component: () => import('@/views/RegisterView.vue'), meta: { title: '注册 - Tessavane', bare: true } },
  { name: 'receiver', path: '/receiver', component: () => import('@/views/ReceiverView.vue'), meta: { title: '接收方 - Tessavane', requiresToken: true } },
  { name: 'sender', path: '/sender', component: () => import('@/views/SenderView.vue'), meta: { title: '发送方 - Tessavane', requiresToken: true } },
  { name: 'not-found', path: '/:pathMatch(.*)*', component: () => import('@/views/NotFoundView.vue'), meta: { title: '404 - Tessavane' } },
]
