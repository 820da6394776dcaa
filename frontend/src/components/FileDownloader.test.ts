import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DecryptReporter } from '@/transfer/decrypt-to-disk'
import FileDownloader from './FileDownloader.vue'

const decryptToDisk = vi.fn()
vi.mock('@/transfer/decrypt-to-disk', () => ({ decryptToDisk: (...args: unknown[]) => decryptToDisk(...args) }))

let pages: Record<string, () => Response>
let fetchSpy: ReturnType<typeof vi.fn>

function inboxPage(total: number, page: number) {
  const count = Math.max(0, Math.min(10, total - (page - 1) * 10))
  return Response.json({
    items: Array.from({ length: count }, (_, i) => ({
      file_id: `f-${page}-${i}`,
      sender_id: 'alice',
      total_chunks: 2,
      created_at: '2025-03-06T16:00:00',
    })),
    total,
  })
}

beforeEach(() => {
  localStorage.clear()
  pages = { '1': () => inboxPage(25, 1), '2': () => inboxPage(25, 2), '3': () => inboxPage(25, 3) }
  fetchSpy = vi.fn(async (input: string) => pages[new URL(input).searchParams.get('page')!]())
  vi.stubGlobal('fetch', fetchSpy)
  decryptToDisk.mockReset()
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

async function mountInbox(myId = 'bob') {
  const wrapper = mount(FileDownloader, { props: { myId } })
  await flushPromises()
  return wrapper
}

const nextButton = (w: Awaited<ReturnType<typeof mountInbox>>) => w.get('[data-testid="inbox-pager"] button:last-child')

describe('FileDownloader inbox', () => {
  it('lists ten a page with the inbox time form, and pages through 25 items', async () => {
    const wrapper = await mountInbox()
    expect(new URL(fetchSpy.mock.calls[0][0]).pathname + new URL(fetchSpy.mock.calls[0][0]).search).toBe(
      '/files/list/bob?page=1&size=10',
    )
    expect(wrapper.findAll('[data-testid="inbox-item"]')).toHaveLength(10)
    expect(wrapper.get('[data-testid="inbox-item"]').text()).toContain('| 来自: alice | 分块: 2 | 登记时间: 2025-03-07 00:00:00')
    await nextButton(wrapper).trigger('click')
    await nextButton(wrapper).trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-testid="inbox-pager"] span').text()).toBe('当前第 3 页 / 共 3 页')
    expect(wrapper.findAll('[data-testid="inbox-item"]')).toHaveLength(5)
    expect((nextButton(wrapper).element as HTMLButtonElement).disabled).toBe(true)
    expect(fetchSpy).toHaveBeenCalledTimes(3)
  })

  it('keeps the old items under the error line when a page fails', async () => {
    pages['2'] = () => new Response('{"detail":"列表服务不可用"}', { status: 503 })
    const wrapper = await mountInbox()
    await nextButton(wrapper).trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-testid="inbox-error"]').text()).toBe('🚨 列表服务不可用')
    expect(wrapper.findAll('[data-testid="inbox-item"]')).toHaveLength(10)
    expect(wrapper.get('[data-testid="inbox-pager"] span').text()).toBe('当前第 2 页 / 共 3 页')
  })

  it('does nothing without an id, and loads once the id arrives', async () => {
    const wrapper = await mountInbox('')
    expect(fetchSpy).not.toHaveBeenCalled()
    await wrapper.setProps({ myId: 'bob' })
    await flushPromises()
    expect(fetchSpy).toHaveBeenCalledTimes(1)
  })

  it('marks a copied id for two seconds after each copy, whichever id it then holds', async () => {
    vi.useFakeTimers()
    const writeText = vi.fn(async () => undefined)
    vi.stubGlobal('navigator', { clipboard: { writeText } })
    const wrapper = await mountInbox()
    const copyButtons = wrapper.findAll('[data-testid="inbox-item"] button[title="复制追踪号"]')
    await copyButtons[0].trigger('click')
    await flushPromises()
    expect(copyButtons[0].text()).toBe('已复制')
    await vi.advanceTimersByTimeAsync(1000)
    await copyButtons[1].trigger('click')
    await flushPromises()
    expect(copyButtons[1].text()).toBe('已复制')
    await vi.advanceTimersByTimeAsync(1000)
    expect(copyButtons[1].text()).toBe('复制')
    expect(writeText).toHaveBeenCalledWith('f-1-1')
  })
})

describe('FileDownloader decryption', () => {
  it('runs one decryption at a time and brings the buttons back 3 s after the end', async () => {
    vi.useFakeTimers()
    let finish!: () => void
    decryptToDisk.mockImplementation(async (_item: unknown, reporter: DecryptReporter) => {
      reporter.reset()
      reporter.status('4/5 解密落盘中 (1/2)...')
      reporter.progress(50)
      reporter.log('[网络层] 物理块 0 已写入')
      await new Promise<void>((resolve) => (finish = resolve))
      reporter.status('✅ 解密成功！已保存到：/tmp/a')
      return { kind: 'saved', path: '/tmp/a' }
    })
    const wrapper = await mountInbox()
    const buttons = () => wrapper.findAll('[data-testid="decrypt-button"]')
    await buttons()[0].trigger('click')
    await flushPromises()
    await vi.advanceTimersByTimeAsync(16) // the next frame draws what the decryption reported
    expect(buttons()[0].text()).toBe('解密中...')
    expect(buttons().every((b) => (b.element as HTMLButtonElement).disabled)).toBe(true)
    expect(wrapper.get('[data-testid="decrypt-progress"]').text()).toBe('进度: 50%')
    expect(wrapper.get('[data-testid="crypto-console"]').text()).toMatch(/\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[网络层\] 物理块 0 已写入/)
    await buttons()[1].trigger('click')
    expect(decryptToDisk).toHaveBeenCalledTimes(1)

    finish()
    await flushPromises()
    expect(wrapper.get('[data-testid="decrypt-status"]').text()).toBe('✅ 解密成功！已保存到：/tmp/a')
    await vi.advanceTimersByTimeAsync(2999)
    expect((buttons()[1].element as HTMLButtonElement).disabled).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect((buttons()[1].element as HTMLButtonElement).disabled).toBe(false)
    expect(wrapper.find('[data-testid="decrypt-status"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="crypto-console"]').exists()).toBe(true)
  })
})
