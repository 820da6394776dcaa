import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '@/router'
import { bootstrap } from './bootstrap'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('bootstrap', () => {
  it('mounts on #app once the first route is ready', async () => {
    document.body.innerHTML = '<div id="app"></div>'
    const router = createAppRouter(createMemoryHistory())
    await router.push('/no/such/page')
    const app = await bootstrap({ router })
    expect(app).not.toBeNull()
    expect(document.querySelector('#app .not-found h1')?.textContent).toBe('404')
    app!.unmount()
  })

  it('logs a failed start-up and leaves the page unmounted', async () => {
    document.body.innerHTML = '<div id="app"></div>'
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const router = createAppRouter(createMemoryHistory())
    vi.spyOn(router, 'isReady').mockRejectedValue(new Error('view module failed to load'))
    expect(await bootstrap({ router })).toBeNull()
    expect(errors).toHaveBeenCalledWith('🚨 应用启动失败:', expect.any(Error))
    expect(document.querySelector('#app')!.innerHTML).toBe('')
  })
})
