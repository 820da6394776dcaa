import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CHUNK_SIZE } from '@/crypto/crypto-stream'
import { KemEngine, keyFingerprint } from '@/crypto/key-storage'
import { useSessionStore } from '@/stores/session'
import { FakeTransferServer } from '@/transfer/__fixtures__/fake-transfer-server'
import { InThreadWorker } from '@/transfer/__fixtures__/in-thread-worker'
import { UPLOAD_STOPPED_MESSAGE } from '@/transfer/upload'
import FileUploader from './FileUploader.vue'

// Multi-megabyte chunks are sealed for real; under a loaded machine that takes a while.
vi.setConfig({ testTimeout: 60_000 })
const patient = { timeout: 30_000, interval: 20 }

const bob = await KemEngine.generateKeyPair()
const carol = await KemEngine.generateKeyPair()
let server: FakeTransferServer

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  const session = useSessionStore()
  session.setSessionAfterLogin('tok', 'alice', new Uint8Array(2400), new Uint8Array(4032))
  session.setTarget('bob', bob.publicKey, keyFingerprint(bob.publicKey))
  session.verifyTofu()
  server = new FakeTransferServer()
  vi.stubGlobal('fetch', server.fetch)
})
afterEach(() => vi.unstubAllGlobals())

async function chooseFile(wrapper: ReturnType<typeof mount>, file: File) {
  const input = wrapper.get('[data-testid="upload-file-input"]')
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
  await input.trigger('change')
}

const status = (w: ReturnType<typeof mount>) => w.find('[data-testid="upload-status"]').text()
const button = (w: ReturnType<typeof mount>) => w.get('[data-testid="upload-button"]').element as HTMLButtonElement

describe('FileUploader', () => {
  it('sends a file, shows 100 % and emits the file id', async () => {
    const wrapper = mount(FileUploader)
    expect(button(wrapper).disabled).toBe(true)
    await chooseFile(wrapper, new File([new Uint8Array([1, 2, 3])], 'a.txt'))
    await wrapper.get('[data-testid="upload-button"]').trigger('click')
    await vi.waitFor(() => expect(wrapper.emitted('success')).toBeTruthy(), patient)
    const [fileId] = wrapper.emitted('success')![0] as [string]
    expect(fileId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(status(wrapper)).toBe('✅ 传输完成！')
    expect(wrapper.text()).toContain('100%')
    expect(wrapper.get('[data-testid="crypto-console"]').text()).toContain('⚡ 控制台 · 实时审计日志')
    expect(server.records[0]).toMatchObject({ sender_id: 'alice', receiver_id: 'bob', file_id: fileId })
  })

  it.each([
    ['目标公钥不存在', () => useSessionStore().destroySession()],
    ['用户会话信息不完整', () => useSessionStore().setCurrentUser('  ')],
  ])('refuses to start with "%s"', async (text, arrange) => {
    const wrapper = mount(FileUploader)
    await chooseFile(wrapper, new File([new Uint8Array(1)], 'a'))
    arrange()
    await wrapper.get('[data-testid="upload-button"]').trigger('click')
    expect(status(wrapper)).toBe(text)
    expect(server.requests).toHaveLength(0)
  })

  it.each([
    ['switching the receiver', () => useSessionStore().destroySession()],
    ['a new receiver', () => useSessionStore().setTarget('carol', carol.publicKey, keyFingerprint(carol.publicKey))],
    ['signing out', () => useSessionStore().resetAll()],
  ])('%s stops the upload: no further chunk and no record', async (_name, change) => {
    server.holdUploads()
    const wrapper = mount(FileUploader)
    await chooseFile(wrapper, new File([new Uint8Array(5 * CHUNK_SIZE)], 'big.bin'))
    await wrapper.get('[data-testid="upload-button"]').trigger('click')
    await vi.waitFor(() => expect(server.heldCount).toBe(3), patient)
    change()
    server.releaseUploads()
    await vi.waitFor(() => expect(status(wrapper)).toBe(`🚨 失败: ${UPLOAD_STOPPED_MESSAGE}`), patient)
    await flushPromises()
    expect(server.requests.filter((r) => r.path === '/files/upload_chunk')).toHaveLength(3)
    expect(server.records).toHaveLength(0)
    expect(wrapper.emitted('success')).toBeFalsy()
  })

  it('frees the view as soon as an upload fails; the late jobs of that upload do not reach the next one', async () => {
    // The first upload's chunk 0 is refused while its chunks 1 and 2 hang; the second upload's chunks wait
    // until the test lets them go.
    const gates = new Map<string, { open: Promise<void>; go: () => void }>()
    const gateOf = (fileId: string) => {
      if (!gates.has(fileId)) {
        let go!: () => void
        const open = new Promise<void>((resolve) => (go = resolve))
        gates.set(fileId, { open, go })
      }
      return gates.get(fileId)!
    }
    server.override = (req) => {
      if (req.path !== '/files/upload_chunk') return undefined
      const fileId = String(req.form!.get('file_id'))
      const gate = gateOf(fileId)
      const first = gates.keys().next().value === fileId
      if (first && req.form!.get('chunk_index') === '0') return new Response('{"detail":"配额已满"}', { status: 403 })
      return gate.open.then(() => undefined)
    }
    const wrapper = mount(FileUploader)
    await chooseFile(wrapper, new File([new Uint8Array(3 * CHUNK_SIZE)], 'three.bin'))
    await wrapper.get('[data-testid="upload-button"]').trigger('click')
    await vi.waitFor(() => expect(status(wrapper)).toBe('🚨 失败: 配额已满'), patient)
    await flushPromises()
    const input = wrapper.get('[data-testid="upload-file-input"]').element as HTMLInputElement
    expect(input.disabled).toBe(false)
    expect(button(wrapper).disabled).toBe(false)

    // The same file again, at once.
    await wrapper.get('[data-testid="upload-button"]').trigger('click')
    await vi.waitFor(() => expect(gates.size).toBe(2), patient)
    const [firstId, secondId] = [...gates.keys()]
    await vi.waitFor(() => expect(server.requests.filter((r) => r.form?.get('file_id') === secondId)).toHaveLength(3), patient)
    // The second upload ended the first one's jobs: their requests were aborted and store nothing.
    expect(server.liveRequests).toBe(3)
    gates.get(firstId)!.go()
    await flushPromises()
    expect(server.chunksOf(firstId)).toHaveLength(0)
    await new Promise((drawn) => requestAnimationFrame(drawn))
    await flushPromises()
    expect((wrapper.get('[data-testid="upload-progress"]').element as HTMLProgressElement).value).toBe(0)
    expect(wrapper.get('[data-testid="crypto-console"]').text()).not.toContain('落盘完毕')

    gates.get(secondId)!.go()
    await vi.waitFor(() => expect(wrapper.emitted('success')).toEqual([[secondId]]), patient)
    const lines = wrapper.get('[data-testid="crypto-console"]').text()
    expect(lines.match(/物理块 \d 落盘完毕/g)).toHaveLength(3)
    expect(wrapper.text()).toContain('100%')
  })

  it.each([
    ['another file is chosen', 1],
    ['another upload starts', 2],
  ])('an upload still running after its view is left runs to its end when %s in the view shown again', async (_name, records) => {
    server.holdUploads()
    const first = mount(FileUploader)
    await chooseFile(first, new File([new Uint8Array(2 * CHUNK_SIZE)], 'two.bin'))
    await first.get('[data-testid="upload-button"]').trigger('click')
    await vi.waitFor(() => expect(server.heldCount).toBe(2), patient)
    first.unmount()

    const again = mount(FileUploader)
    await chooseFile(again, new File([new Uint8Array(3 * CHUNK_SIZE)], 'three.bin'))
    if (records === 2) {
      await again.get('[data-testid="upload-button"]').trigger('click')
      // The new upload has its own three chunks in flight beside the two still held.
      await vi.waitFor(() => expect(server.heldCount).toBe(5), patient)
    }
    server.releaseUploads()
    await vi.waitFor(() => expect(server.records).toHaveLength(records), patient)
    expect(server.records.map((r) => r.file_name).sort()).toEqual(['three.bin', 'two.bin'].slice(2 - records))
    for (const record of server.records) {
      expect(server.chunksOf(record.file_id)).toHaveLength(Number(record.total_chunks))
    }
  })

  it('a new upload, or another chosen file, ends the jobs and workers that a failed upload left running', async () => {
    InThreadWorker.reset()
    vi.stubGlobal('Worker', InThreadWorker)
    // Chunk 0 is refused; chunks 1 and 2 hang until they are aborted.
    server.override = (req) => {
      if (req.path !== '/files/upload_chunk') return undefined
      if (req.form!.get('chunk_index') === '0') return new Response('{"detail":"配额已满"}', { status: 403 })
      return new Promise<never>(() => undefined)
    }
    const alive = () => ({ requests: server.liveRequests, workers: InThreadWorker.created.filter((w) => !w.terminated).length })
    const wrapper = mount(FileUploader)
    await chooseFile(wrapper, new File([new Uint8Array(3 * CHUNK_SIZE)], 'three.bin'))
    for (let upload = 1; upload <= 3; upload++) {
      await wrapper.get('[data-testid="upload-button"]').trigger('click')
      await vi.waitFor(() => expect(status(wrapper)).toBe('🚨 失败: 配额已满'), patient)
      // What is left running is this upload's own: its two hanging chunks in its three workers.
      await vi.waitFor(() => expect(alive()).toEqual({ requests: 2, workers: 3 }), patient)
    }
    expect(InThreadWorker.created).toHaveLength(9)

    await chooseFile(wrapper, new File([new Uint8Array(1)], 'other.bin'))
    await vi.waitFor(() => expect(alive()).toEqual({ requests: 0, workers: 0 }), patient)
    expect(wrapper.find('[data-testid="upload-status"]').exists()).toBe(false)
    expect(button(wrapper).disabled).toBe(false)
  })
})
