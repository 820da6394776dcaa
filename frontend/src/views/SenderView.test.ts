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
import SenderView from './SenderView.vue'

const alice = await KemEngine.generateKeyPair()
const bob = await KemEngine.generateKeyPair()
const dsaSk = new Uint8Array(4032)

let routes: Record<string, (url: URL) => Response>
let fetchSpy: ReturnType<typeof vi.fn>
let pinia: Pinia
let router: Router

function keysAnswer(userId: string, pk: Uint8Array) {
  return () => Response.json({ user_id: userId, kem_public_key: toBase64(pk) })
}

function sentPage(total: number, page = 1) {
  const count = Math.max(0, Math.min(10, total - (page - 1) * 10))
  return Response.json({
    items: Array.from({ length: count }, (_, i) => ({
      file_id: `id-${page}-${i}`,
      file_name: i === 0 ? '' : `f${i}.txt`,
      receiver_id: 'bob',
      created_at: '2025-03-07T01:05:01',
    })),
    total,
  })
}

beforeEach(async () => {
  localStorage.clear()
  localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
  localStorage.setItem(USER_ID_STORAGE_KEY, 'alice')
  pinia = createPinia()
  setActivePinia(pinia)
  useSessionStore().setSessionAfterLogin('tok', 'alice', alice.privateKey, dsaSk)
  routes = {
    '/keys/alice': keysAnswer('alice', alice.publicKey),
    '/keys/bob': keysAnswer('bob', bob.publicKey),
    '/files/sent': () => sentPage(3),
  }
  fetchSpy = vi.fn(async (input: string) => {
    const url = new URL(input)
    const answer = routes[url.pathname]
    return answer ? answer(url) : new Response('{"detail":"用户不存在"}', { status: 404 })
  })
  vi.stubGlobal('fetch', fetchSpy)
  router = createAppRouter(createMemoryHistory())
  await router.push('/sender')
})
afterEach(() => vi.unstubAllGlobals())

async function mountView() {
  const wrapper = mount(SenderView, { global: { plugins: [pinia, router], stubs: { FileUploader: true } } })
  await flushPromises()
  return wrapper
}

async function lookUp(wrapper: Awaited<ReturnType<typeof mountView>>, id: string) {
  await wrapper.get('[data-testid="receiver-input"]').setValue(id)
  await wrapper.get('[data-testid="lookup-button"]').trigger('click')
  await flushPromises()
}

const requested = () => fetchSpy.mock.calls.map((c) => new URL(c[0]).pathname)

describe('SenderView receiver lookup', () => {
  it('shows the fingerprint of the looked-up key, then the transfer card once confirmed', async () => {
    const wrapper = await mountView()
    expect((wrapper.get('#sender-id').element as HTMLInputElement).value).toBe('alice')
    await lookUp(wrapper, '  bob ')
    expect(wrapper.get('[data-testid="target-fingerprint"]').text()).toBe(keyFingerprint(bob.publicKey))
    expect(wrapper.find('[data-testid="lookup-card"]').exists()).toBe(false)
    await wrapper.get('[data-testid="confirm-button"]').trigger('click')
    expect(wrapper.get('[data-testid="current-target"]').text()).toBe('bob')
    expect(useSessionStore().canSendSecureFile).toBe(true)
  })

  it.each([
    ['', '请输入完整的 ID'],
    [' alice ', '发送方与接收方 ID 不能相同'],
  ])('refuses %j before any request', async (id, message) => {
    const wrapper = await mountView()
    const before = fetchSpy.mock.calls.length
    await lookUp(wrapper, id)
    expect(wrapper.get('[data-testid="lookup-error"]').text()).toBe(`🚨 ${message}`)
    expect(fetchSpy.mock.calls.length).toBe(before)
  })

  it('sends the same id in another letter case, and uses the id the server answers', async () => {
    routes['/keys/Alice'] = keysAnswer('carol', bob.publicKey)
    const wrapper = await mountView()
    await lookUp(wrapper, 'Alice')
    await wrapper.get('[data-testid="confirm-button"]').trigger('click')
    expect(wrapper.get('[data-testid="current-target"]').text()).toBe('carol')
  })

  it.each([
    ['an unknown user', 'nobody', () => undefined, '用户不存在'],
    ['a key one byte short', 'bob', () => (routes['/keys/bob'] = keysAnswer('bob', bob.publicKey.subarray(1))), 'target publicKey 长度非法: 1183，期望 1184'],
    ['an answer without user id', 'bob', () => (routes['/keys/bob'] = () => Response.json({ kem_public_key: 'AAAA' })), '服务端返回数据不完整'],
  ])('keeps the lookup card for %s, with the failure on the error line', async (_name, id, arrange, message) => {
    arrange()
    const wrapper = await mountView()
    await lookUp(wrapper, id)
    expect(wrapper.get('[data-testid="lookup-error"]').text()).toBe(`🚨 ${message}`)
    expect(useSessionStore().hasTarget).toBe(false)
  })

  it('reject destroys the context with a message box; switch returns to an empty lookup card', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
    const wrapper = await mountView()
    await lookUp(wrapper, 'bob')
    await wrapper.get('[data-testid="reject-button"]').trigger('click')
    expect(alert).toHaveBeenCalledWith('🛡️ 已阻断可能受到中间人篡改的连接，安全上下文已销毁。')
    expect((wrapper.get('[data-testid="receiver-input"]').element as HTMLInputElement).value).toBe('bob')
    expect(wrapper.get('[data-testid="lookup-status"]').text()).toBe('已获取目标公钥，请进行 TOFU 指纹核验。')

    await lookUp(wrapper, 'bob')
    await wrapper.get('[data-testid="confirm-button"]').trigger('click')
    await wrapper.get('[data-testid="switch-receiver"]').trigger('click')
    expect((wrapper.get('[data-testid="receiver-input"]').element as HTMLInputElement).value).toBe('')
    expect(wrapper.find('[data-testid="lookup-status"]').exists()).toBe(false)
    expect(useSessionStore().hasTarget).toBe(false)
  })

  it('shows the confirmed receiver again when the view comes back', async () => {
    const first = await mountView()
    await lookUp(first, 'bob')
    await first.get('[data-testid="confirm-button"]').trigger('click')
    first.unmount()
    const again = await mountView()
    expect(again.get('[data-testid="current-target"]').text()).toBe('bob')
    expect(requested().filter((p) => p === '/keys/bob')).toHaveLength(1)
  })
})

describe('SenderView mounting', () => {
  it('leaves for / without keys', async () => {
    useSessionStore().resetAll()
    await mountView()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/'))
  })

  it('shows the key check message when the server holds another key for us', async () => {
    routes['/keys/alice'] = keysAnswer('alice', bob.publicKey)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const errors: unknown[] = []
    const wrapper = mount(SenderView, {
      global: { plugins: [pinia, router], stubs: { FileUploader: true }, config: { errorHandler: (e) => void errors.push(e) } },
    })
    await flushPromises()
    expect(wrapper.get('[data-testid="key-check-error"]').text()).toBe(`🚨 ${PUBLIC_KEY_MISMATCH_MESSAGE}`)
    expect(errors).toHaveLength(1)
  })
})

describe('SenderView sent list', () => {
  it('lists entries with their names, ids, receivers and times', async () => {
    const wrapper = await mountView()
    const entries = wrapper.findAll('[data-testid="sent-item"]')
    expect(entries).toHaveLength(3)
    expect(entries[0].text()).toContain('（无文件名）')
    expect(entries[1].text()).toContain('f1.txt')
    expect(entries[1].text()).toContain('接收方: bob · 发送时间: 2025/03/07 09:05:01')
    expect(requested()).toContain('/files/sent')
    expect(new URL(fetchSpy.mock.calls.find((c) => c[0].includes('/files/sent'))![0]).search).toBe('?page=1&size=10')
  })

  it.each([
    [0, null],
    [10, '第 1 / 1 页'],
    [11, '第 1 / 2 页'],
  ])('with %i items shows the pager %j', async (total, text) => {
    routes['/files/sent'] = () => sentPage(total)
    const wrapper = await mountView()
    const pager = wrapper.find('[data-testid="sent-pager"]')
    expect(pager.exists() ? pager.find('span').text() : null).toBe(text)
    if (total === 0) expect(wrapper.text()).toContain('暂无已发送文件')
  })

  it('a failure on page 2 empties the list silently and keeps the old pager', async () => {
    routes['/files/sent'] = (url) => (url.searchParams.get('page') === '2' ? new Response('', { status: 500 }) : sentPage(11))
    const wrapper = await mountView()
    await wrapper.get('[data-testid="sent-pager"] button:last-child').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('[data-testid="sent-item"]')).toHaveLength(0)
    expect(wrapper.text()).toContain('暂无已发送文件')
    expect(wrapper.get('[data-testid="sent-pager"] span').text()).toBe('第 2 / 2 页')
    expect((wrapper.get('[data-testid="sent-pager"] button:last-child').element as HTMLButtonElement).disabled).toBe(true)
  })
})
