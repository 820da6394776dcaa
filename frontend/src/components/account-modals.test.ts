import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import App from '@/App.vue'
import { setUnauthorizedHandler } from '@/api/client'
import { TOKEN_STORAGE_KEY } from '@/api/local-session'
import { createAppRouter } from '@/router'
import { makeUnauthorizedHandler } from '@/router/unauthorized'
import { useSessionStore } from '@/stores/session'
import { installFakeServer, json } from '@/account/testing/fake-server'

let router: Router

async function mountShell() {
  const pinia = createPinia()
  setActivePinia(pinia)
  useSessionStore().setSessionAfterLogin('tok', 'alice', new Uint8Array(2400), new Uint8Array(4032))
  // A page of the shell whose own view makes no requests: the header and its modals are what is tested.
  router = createAppRouter(createMemoryHistory())
  await router.push('/no/such/page')
  await router.isReady()
  const wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const overlay = () => document.body.querySelector('.modal-overlay') as HTMLElement | null
const navButton = (wrapper: Awaited<ReturnType<typeof mountShell>>, text: string) =>
  wrapper.findAll('nav button').find((b) => b.text() === text)!
function buttonIn(text: string): HTMLButtonElement {
  return [...overlay()!.querySelectorAll('button')].find((b) => b.textContent!.trim() === text) as HTMLButtonElement
}
function typeIn(name: string, text: string): void {
  const input = overlay()!.querySelector(`input[name=${name}]`) as HTMLInputElement
  input.value = text
  input.dispatchEvent(new Event('input'))
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
})
afterEach(() => {
  setUnauthorizedHandler(null)
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('header account modals', () => {
  it('the change-password modal names the masked address, toggles its eyes and keeps counting while closed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    installFakeServer({
      '/api/auth/me': () => json({ email: 'alice@example.com', email_masked: 'a***@example.com' }),
      '/api/auth/send-code-change-password': () => json({ ok: true }),
    })
    const wrapper = await mountShell()
    await navButton(wrapper, '修改密码').trigger('click')
    await flushPromises()
    expect(overlay()!.querySelector('h2')!.textContent).toBe('修改密码')
    expect(overlay()!.querySelector('.modal-line')!.textContent).toBe('将向您的绑定邮箱 a***@example.com 发送验证码。')
    expect([...overlay()!.querySelectorAll('label')].map((l) => l.textContent)).toEqual(['当前密码', '新密码', '确认新密码'])

    const eye = overlay()!.querySelector('.eye-btn') as HTMLButtonElement
    expect(eye.getAttribute('aria-label')).toBe('显示')
    eye.click()
    await flushPromises()
    expect(eye.getAttribute('aria-label')).toBe('隐藏')
    expect((overlay()!.querySelector('input[name=new_password]') as HTMLInputElement).type).toBe('text')

    buttonIn('获取验证码').click()
    await flushPromises()
    expect(overlay()!.querySelector('.modal-status')!.textContent).toBe('验证码已发送，请查收邮箱')
    buttonIn('取消').click()
    await flushPromises()
    expect(overlay()).toBeNull()
    vi.advanceTimersByTime(5_000)
    await navButton(wrapper, '修改密码').trigger('click')
    await flushPromises()
    expect(overlay()!.querySelector('.send-code')!.textContent!.trim()).toBe('55s 后重试')
    expect(overlay()!.querySelector('.modal-status')).toBeNull()
  })

  it('binding an address masks it, closes the modal and relabels the header button', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    installFakeServer({
      '/api/auth/me': () => json({ email: null }),
      '/api/auth/me/confirm-bind-email': () => json({ email: 'bob@example.org' }),
    })
    const wrapper = await mountShell()
    await navButton(wrapper, '绑定邮箱').trigger('click')
    await flushPromises()
    expect(overlay()!.querySelector('h2')!.textContent).toBe('绑定邮箱')
    expect(overlay()!.querySelector('.modal-line')!.textContent!.replace(/\s+/g, '')).toBe(
      '当前账号：alice，尚未绑定安全邮箱，可在此补绑。',
    )
    expect(buttonIn('获取验证码').disabled).toBe(true)
    const email = overlay()!.querySelector('input[name=bind_email]') as HTMLInputElement
    email.value = 'Bob@Example.org'
    email.dispatchEvent(new Event('input'))
    const code = overlay()!.querySelector('input[name=bind_code]') as HTMLInputElement
    code.value = '123456'
    code.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(buttonIn('获取验证码').disabled).toBe(false)
    buttonIn('确认绑定邮箱').click()
    await flushPromises()
    expect(overlay()!.querySelector('.modal-status')!.textContent).toBe('邮箱绑定成功')
    expect(overlay()!.querySelector('h2')!.textContent).toBe('修改绑定邮箱')
    expect(navButton(wrapper, '修改绑定邮箱').exists()).toBe(true)
    vi.advanceTimersByTime(800)
    await flushPromises()
    expect(overlay()).toBeNull()
  })
})

describe('signing out', () => {
  type Shell = Awaited<ReturnType<typeof mountShell>>
  it.each([
    ['a 401 answer', '/login', async () => buttonIn('确认修改').click()],
    ['the header\'s "退出"', '/', async (wrapper: Shell) => wrapper.find('nav a.exit').trigger('click')],
  ])('by %s closes the account modals and leaves nothing of them to the next user', async (_how, landing, signOut) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    installFakeServer({
      '/api/auth/me': () => json({ email: 'alice@example.com', email_masked: 'a***@example.com' }),
      '/api/auth/me/send-bind-email-code': () => json({ ok: true }),
      '/api/auth/send-code-change-password': () => json({ ok: true }),
      '/api/auth/change-password': () => json({ detail: '登录已过期' }, 401),
    })
    const wrapper = await mountShell()
    setUnauthorizedHandler(makeUnauthorizedHandler(router))

    await navButton(wrapper, '绑定邮箱').trigger('click')
    await flushPromises()
    buttonIn('获取验证码').click()
    await flushPromises()
    buttonIn('取消').click()
    await flushPromises()
    expect(navButton(wrapper, '修改绑定邮箱').exists()).toBe(true)

    await navButton(wrapper, '修改密码').trigger('click')
    await flushPromises()
    buttonIn('获取验证码').click()
    await flushPromises()
    typeIn('current_password', 'alice pw')
    typeIn('change_code', '123456')
    typeIn('new_password', 'alice new')
    typeIn('confirm_new_password', 'alice new')
    await flushPromises()
    await signOut(wrapper)
    // The screen signed out to loads on first use, which takes a while on a busy machine.
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe(landing), { timeout: 10_000 })
    await flushPromises()
    expect(vi.getTimerCount()).toBe(0)

    // The next user, who has no address.
    installFakeServer({ '/api/auth/me': () => json({ email: null }) })
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok-bob')
    useSessionStore().setSessionAfterLogin('tok-bob', 'bob', new Uint8Array(2400), new Uint8Array(4032))
    await router.push('/no/such/page')
    await flushPromises()
    expect(overlay()).toBeNull()
    expect(navButton(wrapper, '绑定邮箱').exists()).toBe(true)
    await navButton(wrapper, '修改密码').trigger('click')
    await flushPromises()
    expect(overlay()!.querySelector('.send-code')!.textContent!.trim()).toBe('获取验证码')
    expect(overlay()!.querySelector('.modal-error')).toBeNull()
    buttonIn('取消').click()
    await navButton(wrapper, '绑定邮箱').trigger('click')
    await flushPromises()
    expect(overlay()!.querySelector('.send-code')!.textContent!.trim()).toBe('获取验证码')
    expect(overlay()!.querySelector('h2')!.textContent).toBe('绑定邮箱')
  })

  it('a code request in flight keeps the send button disabled until it is answered', async () => {
    let answer!: (response: Response) => void
    installFakeServer({
      '/api/auth/me': () => json({ email: null }),
      '/api/auth/send-code-change-password': () => new Promise<Response>((resolve) => (answer = resolve)),
    })
    const wrapper = await mountShell()
    await navButton(wrapper, '修改密码').trigger('click')
    await flushPromises()
    const send = overlay()!.querySelector('.send-code') as HTMLButtonElement
    send.click()
    await flushPromises()
    expect(send.disabled).toBe(true)
    answer(json({ detail: '发送过于频繁' }, 429))
    await flushPromises()
    expect(send.disabled).toBe(false)
    expect(overlay()!.querySelector('.modal-error')!.textContent).toBe('发送过于频繁')
  })
})
