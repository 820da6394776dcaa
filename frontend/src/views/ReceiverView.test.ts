import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { toBase64 } from '@/crypto/base64'
import { KemEngine, keyFingerprint } from '@/crypto/key-storage'
import { createAppRouter } from '@/router'
import { useSessionStore } from '@/stores/session'
import { PUBLIC_KEY_MISMATCH_MESSAGE } from '@/vault/key-store'
import ReceiverView from './ReceiverView.vue'

const bob = await KemEngine.generateKeyPair()
const mallory = await KemEngine.generateKeyPair()

let serverKey: Uint8Array | null
let pinia: Pinia
let router: Router

beforeEach(async () => {
  localStorage.clear()
  localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
  localStorage.setItem(USER_ID_STORAGE_KEY, ' bob ')
  pinia = createPinia()
  setActivePinia(pinia)
  useSessionStore().setSessionAfterLogin('tok', 'bob', bob.privateKey, new Uint8Array(4032))
  serverKey = bob.publicKey
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string) => {
      const path = new URL(input).pathname
      if (path === '/keys/bob' && serverKey) return Response.json({ user_id: 'bob', kem_public_key: toBase64(serverKey) })
      if (path === '/files/list/bob') return Response.json({ items: [], total: 0 })
      return new Response('', { status: 404 })
    }),
  )
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  router = createAppRouter(createMemoryHistory())
  await router.push('/receiver')
})
afterEach(() => vi.unstubAllGlobals())

async function mountView() {
  const wrapper = mount(ReceiverView, { global: { plugins: [pinia, router] } })
  await flushPromises()
  return wrapper
}

describe('ReceiverView', () => {
  it('shows the own id and the fingerprint of the own key, and lists the inbox', async () => {
    const wrapper = await mountView()
    expect(wrapper.get('[data-testid="own-id"]').text()).toBe('bob')
    expect(wrapper.get('[data-testid="own-fingerprint"]').text()).toBe(keyFingerprint(bob.publicKey))
    expect(wrapper.text()).toContain('暂无可接收文件')
    expect(useSessionStore().currentUserId).toBe('bob')
  })

  it('shows the key check message and no fingerprint when the server holds a swapped key', async () => {
    serverKey = mallory.publicKey
    const wrapper = await mountView()
    expect(wrapper.get('[data-testid="key-check-error"]').text()).toBe(`🚨 ${PUBLIC_KEY_MISMATCH_MESSAGE}`)
    expect(wrapper.get('[data-testid="own-fingerprint"]').text()).toBe('')
    expect(router.currentRoute.value.path).toBe('/receiver')
  })

  it.each([
    ['no private keys in memory', () => useSessionStore().resetAll()],
    ['no key on the server', () => (serverKey = null)],
    ['an unreachable server', () => vi.stubGlobal('fetch', async () => Promise.reject(new TypeError('Load failed')))],
  ])('leaves for / with %s', async (_name, arrange) => {
    arrange()
    await mountView()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/'))
  })
})
