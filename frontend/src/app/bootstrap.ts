/**
 * Start-up in a fixed order: application, state store, router, 401 hook, first route ready, mount.
 * A failure is logged and leaves the page unmounted.
 * Exports: bootstrap(options?) -> the mounted app or null.
 */
import { createApp, type App as VueApp } from 'vue'
import { createPinia } from 'pinia'
import type { Router } from 'vue-router'
import App from '@/App.vue'
import { setUnauthorizedHandler } from '@/api/client'
import { router as appRouter } from '@/router'
import { makeUnauthorizedHandler } from '@/router/unauthorized'

export interface BootstrapOptions {
  router?: Router
  mountTarget?: string | Element
}

export async function bootstrap(options: BootstrapOptions = {}): Promise<VueApp | null> {
  const router = options.router ?? appRouter
  try {
    const app = createApp(App)
    app.use(createPinia())
    app.use(router)
    setUnauthorizedHandler(makeUnauthorizedHandler(router))
    await router.isReady()
    app.mount(options.mountTarget ?? '#app')
    return app
  } catch (err) {
    console.error('🚨 应用启动失败:', err)
    return null
  }
}
