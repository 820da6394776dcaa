import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { createAppRouter } from '@/router'
import { TOKEN_STORAGE_KEY } from '@/api/local-session'
import { useSessionStore } from '@/stores/session'
import type { RegisterForm } from '@/account/registration'
import { freshDevice } from '@/account/testing/device-fixture'
import { installFakeServer, json } from '@/account/testing/fake-server'
import RegisterView from './RegisterView.vue'

let router: ReturnType<typeof createAppRouter>
async function mountRegister() {
  setActivePinia(createPinia())
  router = createAppRouter(createMemoryHistory())
  await router.push('/register')
  const wrapper = mount(RegisterView, { global: { plugins: [router] }, attachTo: document.body })
  return wrapper
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('RegisterView', () => {
  it('shows its texts, the placeholders and the links', async () => {
    const wrapper = await mountRegister()
    expect(wrapper.find('h1').text()).toBe('✨ 注册')
    expect(wrapper.find('.auth-line').text()).toBe('账号 + 强密码 + 安全邮箱，生成抗量子密钥并加密存入本地金库')
    expect(wrapper.findAll('input').map((i) => i.attributes('placeholder'))).toEqual([
      '账号 (user_id)',
      '密码（至少 8 位，建议包含字母和数字）',
      '确认密码',
      '安全邮箱（选填）',
      '邮箱验证码',
    ])
    expect(wrapper.find('input[name=user_id]').attributes('maxlength')).toBe('64')
    expect(wrapper.find('input[name=code]').attributes('maxlength')).toBe('6')
    expect(wrapper.find('input[name=email]').attributes('type')).toBe('email')
    expect(wrapper.find('button.auth-submit').text()).toBe('注册并生成密钥')
    expect(wrapper.findAll('.auth-links a').map((a) => [a.text(), a.attributes('href')])).toEqual([
      ['已有账号？去登录', '/login'],
      ['← 返回首页', '/'],
    ])
  })

  it('the e-mail panel folds without losing what was typed; the hint follows the password', async () => {
    const wrapper = await mountRegister()
    const toggle = wrapper.find('.email-toggle')
    expect(toggle.text()).toBe('▶绑定安全邮箱（选填）')
    expect(wrapper.find('.email-panel-body').isVisible()).toBe(false)
    await toggle.trigger('click')
    expect(toggle.text()).toBe('▼收起绑定邮箱')
    expect(wrapper.findAll('.email-note').map((n) => n.text())).toEqual([
      '验证码将发送到上方填写的邮箱',
      '（可选）用于新设备验证与忘记密码',
    ])
    await wrapper.find('input[name=email]').setValue('a@b.c')
    await toggle.trigger('click')
    expect((wrapper.find('input[name=email]').element as HTMLInputElement).value).toBe('a@b.c')

    expect(wrapper.find('.auth-hint').exists()).toBe(false)
    await wrapper.find('input[name=password]').setValue('short')
    expect(wrapper.find('.auth-hint').text()).toBe('建议：使用至少 8 位密码，可包含字母与数字以提高安全性')
    await wrapper.find('input[name=password]').setValue('longer1password')
    expect(wrapper.find('.auth-hint').exists()).toBe(false)
  })

  it('the send button waits for an address, then counts down after the server accepted', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    installFakeServer({ '/api/auth/send-code': () => json({ ok: true }) })
    const wrapper = await mountRegister()
    const send = wrapper.find('.send-btn')
    expect(send.text()).toBe('获取验证码')
    expect(send.attributes('disabled')).toBeDefined()
    await wrapper.find('input[name=email]').setValue('a@b.c')
    expect(send.attributes('disabled')).toBeUndefined()
    await send.trigger('click')
    await flushPromises()
    expect(send.text()).toBe('60s 后重试')
    expect(send.attributes('disabled')).toBeDefined()
    expect(wrapper.find('.auth-status').text()).toBe('验证码已发送，请查收邮件')
    vi.advanceTimersByTime(60_000)
    await flushPromises()
    expect(send.text()).toBe('获取验证码')
  })

  it('shows the check failures in the red line', async () => {
    const wrapper = await mountRegister()
    await wrapper.find('form').trigger('submit')
    expect(wrapper.find('.auth-error').text()).toBe('请先输入账号')
  })

  it('a registration whose automatic login answers after the screen closed signs nobody in', async () => {
    freshDevice()
    vi.stubGlobal('alert', vi.fn())
    let answer!: (response: Response) => void
    const server = installFakeServer({
      '/api/auth/register': () => json({ ok: true }),
      '/api/auth/login': () => new Promise<Response>((resolve) => (answer = resolve)),
    })
    const wrapper = await mountRegister()
    const form = (wrapper.vm as unknown as { form: RegisterForm }).form
    await wrapper.find('input[name=user_id]').setValue('carol')
    await wrapper.find('input[name=password]').setValue('long password 1')
    await wrapper.find('input[name=confirmation]').setValue('long password 1')
    await wrapper.find('form').trigger('submit')
    await vi.waitFor(() => expect(server.to('/api/auth/login')).toHaveLength(1), { timeout: 10_000 })

    const navigate = vi.spyOn(router, 'replace')
    wrapper.unmount()
    answer(json({ token: 'tok' }))
    await vi.waitFor(() => expect(form.busy).toBe(false))
    expect(useSessionStore().currentUserId).toBe('')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(navigate).not.toHaveBeenCalled()
    expect(globalThis.alert).not.toHaveBeenCalled()
  })
})
