import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { IDBFactory } from 'fake-indexeddb'
import { createAppRouter } from '@/router'
import { forgetVaultConnection, putV2Record } from '@/vault'
import { TOKEN_STORAGE_KEY } from '@/api/local-session'
import { useSessionStore } from '@/stores/session'
import type { LoginForm } from '@/account/login'
import { makeTestAccount } from '@/account/testing/account-fixture'
import { installFakeServer, json } from '@/account/testing/fake-server'
import LoginView from './LoginView.vue'

let router: ReturnType<typeof createAppRouter>
async function mountLogin() {
  setActivePinia(createPinia())
  router = createAppRouter(createMemoryHistory())
  await router.push('/login')
  return mount(LoginView, { global: { plugins: [router] }, attachTo: document.body })
}

beforeEach(() => {
  localStorage.clear()
  forgetVaultConnection()
  globalThis.indexedDB = new IDBFactory()
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.stubGlobal('alert', vi.fn())
})
afterEach(() => {
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('LoginView', () => {
  it('shows its texts and opens the reset dialog empty', async () => {
    const wrapper = await mountLogin()
    expect(wrapper.find('h1').text()).toBe('🔐 登录')
    expect(wrapper.find('.auth-line').text()).toBe('使用账号与密码登录，解密本地金库后使用私钥')
    expect(wrapper.findAll('.auth-form input').map((i) => i.attributes('placeholder'))).toEqual(['账号 (user_id)', '密码'])
    expect(wrapper.find('.auth-links a').attributes('href')).toBe('/')
    await wrapper.find('input[name=user_id]').setValue('alice')
    await wrapper.find('.forgot-btn').trigger('click')
    const dialog = wrapper.find('.modal-card')
    expect(dialog.find('h2').text()).toBe('🔑 忘记密码')
    expect(dialog.find('.modal-line').text()).toBe('验证绑定邮箱后生成全新密钥并覆写账号，请使用新密码登录。')
    expect((dialog.find('input[name=reset_user_id]').element as HTMLInputElement).value).toBe('')
    expect(dialog.findAll('input').map((i) => i.attributes('placeholder'))).toEqual(['账号 (user_id)', '绑定邮箱', '验证码', '新密码'])
    expect(dialog.find('.send-code').attributes('disabled')).toBeDefined()
    await dialog.findAll('button').find((b) => b.text() === '取消')!.trigger('click')
    expect(wrapper.find('.modal-card').exists()).toBe(false)
  })

  it('the reset dialog forgets the previous visitor when the screen closes', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    installFakeServer({ '/api/auth/send-code': () => json({ ok: true }) })
    const first = await mountLogin()
    await first.find('.forgot-btn').trigger('click')
    await first.find('input[name=reset_user_id]').setValue('alice')
    await first.find('input[name=reset_email]').setValue('alice@example.com')
    await first.find('input[name=reset_new_password]').setValue('secret')
    await first.find('.send-code').trigger('click')
    await flushPromises()
    expect(first.find('.send-code').text()).toBe('60s 后重试')
    first.unmount()
    expect(vi.getTimerCount()).toBe(0)

    const next = await mountLogin()
    await next.find('.forgot-btn').trigger('click')
    for (const name of ['reset_user_id', 'reset_email', 'reset_code', 'reset_new_password']) {
      expect((next.find(`input[name=${name}]`).element as HTMLInputElement).value).toBe('')
    }
    expect(next.find('.send-code').text()).toBe('获取验证码')
    expect(next.find('.modal-status').exists()).toBe(false)
  })

  it('a challenge opens the new-device panel, whose button needs six characters', async () => {
    installFakeServer({
      '/api/auth/login': () => json({ login_challenge_token: 'c' }),
      '/api/auth/me/send-login-verify-code': () => json({ ok: true }),
    })
    const wrapper = await mountLogin()
    await wrapper.find('input[name=user_id]').setValue('alice')
    await wrapper.find('input[name=password]').setValue('pw')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    await vi.waitFor(() => expect(wrapper.find('.new-device-panel').exists()).toBe(true))
    expect(wrapper.find('.new-device-line').text()).toBe('检测到新设备登录，验证码已发送到您的绑定邮箱，请输入验证码完成恢复。')
    const confirm = wrapper.find('.confirm-btn')
    expect(confirm.text()).toBe('确认')
    await wrapper.find('input[name=new_device_code]').setValue('12345')
    expect(confirm.attributes('disabled')).toBeDefined()
    await wrapper.find('input[name=new_device_code]').setValue('123456')
    expect(confirm.attributes('disabled')).toBeUndefined()
  })

  it('a refused login shows the reason in the line and in an alert', async () => {
    installFakeServer({ '/api/auth/login': () => json({ detail: '账号或密码错误' }, 400) })
    const wrapper = await mountLogin()
    await wrapper.find('input[name=user_id]').setValue('alice')
    await wrapper.find('input[name=password]').setValue('pw')
    await wrapper.find('form').trigger('submit')
    await vi.waitFor(() => expect(wrapper.find('.auth-error').exists()).toBe(true))
    expect(wrapper.find('.auth-error').text()).toBe('账号或密码错误')
    expect(globalThis.alert).toHaveBeenCalledWith('账号或密码错误')
  })

  it('a login still waiting for the server when the screen closes signs nobody in', async () => {
    const alice = await makeTestAccount('alice', 'pw')
    await putV2Record('alice', alice.localMk, alice.asymPriv)
    let answer!: (response: Response) => void
    const server = installFakeServer({ '/api/auth/login': () => new Promise<Response>((resolve) => (answer = resolve)) })
    const wrapper = await mountLogin()
    const form = (wrapper.vm as unknown as { form: LoginForm }).form
    await wrapper.find('input[name=user_id]').setValue('alice')
    await wrapper.find('input[name=password]').setValue('pw')
    await wrapper.find('form').trigger('submit')
    await vi.waitFor(() => expect(server.requests).toHaveLength(1))

    const navigate = vi.spyOn(router, 'replace')
    wrapper.unmount()
    answer(json({ token: 'tok' }))
    await vi.waitFor(() => expect(form.busy).toBe(false))
    expect(useSessionStore().currentUserId).toBe('')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(navigate).not.toHaveBeenCalled()
  })
})
