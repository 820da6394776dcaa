import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import App from '@/App.vue'
import { authFetch, setUnauthorizedHandler } from '@/api/client'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { useSessionStore } from '@/stores/session'
import { createAppRouter } from './index'
import { makeUnauthorizedHandler } from './unauthorized'

function setup() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createAppRouter(createMemoryHistory())
  return { pinia, router }
}

async function mountAt(path: string) {
  const { pinia, router } = setup()
  await router.push(path)
  await router.isReady()
  // Stubbed: without keys the real sending and receiving views leave for "/"; the frame is tested here.
  const stubs = { SenderView: true, ReceiverView: true }
  const wrapper = mount(App, { global: { plugins: [pinia, router], stubs }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

beforeEach(() => {
  localStorage.clear()
  // The real views load lists and keys when they mount; answer them with empty pages.
  vi.stubGlobal('fetch', vi.fn(async () => Response.json({ items: [], total: 0 })))
})
afterEach(() => {
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  setUnauthorizedHandler(null)
})

describe('route guard', () => {
  it.each([
    ['/sender', null, '/login'],
    ['/receiver', null, '/login'],
    ['/sender', '   ', '/login'],
    ['/Sender', null, '/login'],
    ['/receiver/', null, '/login'],
    ['/SENDER/', '', '/login'],
    ['/receiver', 'tok', '/receiver'],
    ['/sender', 'tok', '/sender'],
    ['/login', null, '/login'],
    ['/', null, '/'],
    ['/no/such/page', null, '/no/such/page'],
  ])('%s with token %j ends on %s', async (path, token, expected) => {
    if (token !== null) localStorage.setItem(TOKEN_STORAGE_KEY, token)
    const { router } = setup()
    await router.push(path)
    expect(router.currentRoute.value.path.toLowerCase().replace(/\/$/, '') || '/').toBe(expected)
  })

  it('reads only the stored token, not the store (a reload on /receiver opens it)', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { router } = setup()
    expect(useSessionStore().hasInMemoryPrivateKeys).toBe(false)
    await router.push('/receiver')
    expect(router.currentRoute.value.name).toBe('receiver')
  })
})

describe('titles and scrolling', () => {
  it.each([
    ['/', 'Tessavane - 零信任加密'],
    ['/login', '登录 - Tessavane'],
    ['/register', '注册 - Tessavane'],
    ['/receiver', '接收方 - Tessavane'],
    ['/sender', '发送方 - Tessavane'],
    ['/no/such/page', '404 - Tessavane'],
  ])('%s is titled %s', async (path, title) => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { router } = setup()
    await router.push(path)
    expect(document.title).toBe(title)
  })

  it('scrolls every navigation to the top', () => {
    const { router } = setup()
    expect(router.options.scrollBehavior!(router.currentRoute.value, router.currentRoute.value, null)).toEqual({ top: 0 })
  })
})

describe('application shell', () => {
  it.each([
    ['/', false],
    ['/login', false],
    ['/register', false],
    ['/Login', false],
    ['/receiver', true],
    ['/sender', true],
    ['/no/such/page', true],
  ])('on %s the header is shown: %s', async (path, shown) => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { wrapper } = await mountAt(path)
    expect(wrapper.find('header.app-header').exists()).toBe(shown)
    expect(wrapper.find('nav[aria-label="主导航"]').exists()).toBe(shown)
    expect(wrapper.find('.app-main').exists()).toBe(shown)
  })

  it('header holds the title, the security panel and the navigation in order', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { wrapper } = await mountAt('/receiver')
    expect(wrapper.find('.app-title').text()).toBe('🛡️ Tessavane')
    expect(wrapper.find('.app-subtitle').text()).toBe('零信任 · 抗量子端到端加密')
    const tiles = wrapper.findAll('section[aria-label="安全状态面板"] .tile').map((t) => t.text())
    expect(tiles).toEqual([
      '抗量子标准FIPS 203/204 (ML-KEM · ML-DSA)',
      '对称加密AES-256-GCM',
      '分块 AAD 防篡改🛡️ 已启用',
      '服务器零知识密文不可解密',
    ])
    const nav = wrapper.findAll('nav .nav-btn').map((n) => n.text())
    expect(nav).toEqual(['📡 接收舱', '🚀 发送舱', '绑定邮箱', '修改密码', '退出'])
    expect(wrapper.find('nav a.router-link-active').text()).toBe('📡 接收舱')
  })

  it('404 view: heading, line and three links, inside the shell', async () => {
    const { wrapper } = await mountAt('/no/such/page')
    expect(wrapper.find('.not-found h1').text()).toBe('404')
    expect(wrapper.find('.not-found .line').text()).toBe('页面不存在或已被移动。')
    expect(wrapper.findAll('.not-found a').map((a) => [a.text(), a.attributes('href')])).toEqual([
      ['返回首页', '/'],
      ['接收舱', '/receiver'],
      ['发送舱', '/sender'],
    ])
  })

  it('landing signs out: token gone, store empty, user id kept; the guard then closes /receiver', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    localStorage.setItem(USER_ID_STORAGE_KEY, 'alice')
    const { wrapper, router } = await mountAt('/receiver')
    useSessionStore().setSessionAfterLogin('tok', 'alice', new Uint8Array(2400), new Uint8Array(4032))
    await wrapper.find('nav a.exit').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/')
    expect(wrapper.find('.landing-title').text()).toBe('🛡️ Tessavane')
    expect(wrapper.findAll('.landing-btn').map((a) => [a.text(), a.attributes('href')])).toEqual([
      ['✨ 注册', '/register'],
      ['🔐 登录', '/login'],
    ])
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('alice')
    expect(useSessionStore().hasInMemoryPrivateKeys).toBe(false)
    await router.push('/receiver')
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('the header buttons open the account modals, rendered into the body', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { wrapper } = await mountAt('/sender')
    expect(document.body.querySelectorAll('.modal-overlay')).toHaveLength(0)
    await wrapper.findAll('nav button')[1].trigger('click')
    expect(document.body.querySelectorAll('.modal-overlay')).toHaveLength(1)
    expect(wrapper.element.contains(document.body.querySelector('.modal-overlay'))).toBe(false)
  })

  it('a 401 on /sender leaves the user on /login, signed out', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    const { wrapper, router } = await mountAt('/sender')
    useSessionStore().setSessionAfterLogin('tok', 'alice', new Uint8Array(2400), new Uint8Array(4032))
    setUnauthorizedHandler(makeUnauthorizedHandler(router))
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 401 })))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await authFetch('http://127.0.0.1:8787/files/sent?page=1&size=10')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(useSessionStore().currentUserId).toBe('')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(wrapper.find('header.app-header').exists()).toBe(false)
  })
})

describe('the 401 hook', () => {
  it('signs a session out once for all its 401s, and a later session again', async () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok-1')
    const { router } = setup()
    await router.push('/sender')
    const session = useSessionStore()
    session.setSessionAfterLogin('tok-1', 'alice', new Uint8Array(2400), new Uint8Array(4032))
    setUnauthorizedHandler(makeUnauthorizedHandler(router))
    const replace = vi.spyOn(router, 'replace')
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    // Every request waits until the test answers it, oldest first, with a 401.
    const waiting: Array<() => void> = []
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((answer) => waiting.push(() => answer(new Response('', { status: 401 }))))))
    const send = () => authFetch('http://127.0.0.1:8787/files/upload_chunk', { method: 'POST' })
    const answer = async (requests: Promise<Response>[]) => {
      waiting.splice(0, requests.length).forEach((respond) => respond())
      await Promise.all(requests)
      await flushPromises()
    }
    const signOuts = () => [session.sessionEpoch, replace.mock.calls.length]

    const ofFirstSession = [send(), send(), send()]
    const lateOfFirstSession = send()
    await answer(ofFirstSession)
    expect(signOuts()).toEqual([1, 1])
    expect(router.currentRoute.value.path).toBe('/login')

    session.setSessionAfterLogin('tok-2', 'alice', new Uint8Array(2400), new Uint8Array(4032))
    await answer([lateOfFirstSession])
    expect(signOuts()).toEqual([1, 1])
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('tok-2')

    await answer([send(), send()])
    expect(signOuts()).toEqual([2, 2])
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
  })
})
