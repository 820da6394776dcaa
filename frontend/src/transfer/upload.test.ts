import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { equalBytes } from '@/crypto/bytes'
import { CHUNK_SIZE, CryptoStream } from '@/crypto/crypto-stream'
import { KemEngine, fromBase64 } from '@/crypto/key-storage'
import { setUnauthorizedHandler } from '@/api/client'
import { FakeTransferServer } from './__fixtures__/fake-transfer-server'
import { InThreadWorker } from './__fixtures__/in-thread-worker'
import { FILE_CHANGED_MESSAGE } from './chunk-job'
import { UPLOAD_STOPPED_MESSAGE, UploadStoppedError, formatMegabytes, ivPreview, startUpload, type UploadParties } from './upload'

// Multi-megabyte chunks are sealed for real; under a loaded machine that takes a while.
vi.setConfig({ testTimeout: 60_000 })
const patient = { timeout: 30_000, interval: 20 }

const receiver = await KemEngine.generateKeyPair()
const FILE_ID = '0f8fad5b-d9cb-469f-a165-70867728950e'
let server: FakeTransferServer

beforeEach(() => {
  server = new FakeTransferServer()
  vi.stubGlobal('fetch', server.fetch)
})
afterEach(() => {
  vi.unstubAllGlobals()
  InThreadWorker.reset()
  setUnauthorizedHandler(null)
})

function patterned(size: number): Uint8Array {
  const bytes = new Uint8Array(size)
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + 7) & 0xff
  return bytes
}

function recorder() {
  const statuses: string[] = []
  const progress: number[] = []
  const lines: string[] = []
  return {
    statuses,
    progress,
    lines,
    reporter: { status: (t: string) => statuses.push(t), progress: (p: number) => progress.push(p), log: (l: string) => lines.push(l) },
  }
}

const parties: UploadParties = { senderId: 'alice', receiverId: 'bob', receiverPublicKey: receiver.publicKey }
const noWait = async () => undefined

function upload(file: File, rec = recorder(), options: Parameters<typeof startUpload>[3] = {}) {
  return { rec, handle: startUpload(file, parties, rec.reporter, { newFileId: () => FILE_ID, sleep: noWait, ...options }) }
}

/** What the receiver recovers from the server's chunks and record. */
async function openAsReceiver(fileId: string): Promise<Uint8Array> {
  const record = server.records.find((r) => r.file_id === fileId)!
  const secret = await KemEngine.decapsulateSecret(fromBase64(record.kem_ciphertext), receiver.privateKey)
  const key = await CryptoStream.deriveAesKey(secret, fileId)
  const parts: Uint8Array[] = []
  for (const chunk of server.chunksOf(fileId)) {
    const plain = await CryptoStream.decryptChunk(chunk.bytes.subarray(12), key, chunk.bytes.slice(0, 12), fileId, chunk.index)
    parts.push(plain)
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  return out
}

// Chunk jobs run in the page where no Worker exists, else in upload workers: both must behave alike.
describe.each(['the page', 'upload workers'])('startUpload, chunk jobs in %s', (where) => {
  beforeEach(() => {
    if (where === 'upload workers') vi.stubGlobal('Worker', InThreadWorker)
  })

  it.each([
    [1, [29]],
    [CHUNK_SIZE, [CHUNK_SIZE + 28]],
    [CHUNK_SIZE + 1, [CHUNK_SIZE + 28, 29]],
  ])('a file of %i bytes goes up as chunks of %j bytes that the receiver opens', async (size, chunkSizes) => {
    const original = patterned(size)
    const { rec, handle } = upload(new File([original], 'report.pdf'))
    expect(await handle.done).toEqual({ ok: true, fileId: FILE_ID })
    expect(server.chunksOf(FILE_ID).map((c) => c.bytes.length)).toEqual(chunkSizes)
    expect(server.chunksOf(FILE_ID).map((c) => c.partName)).toEqual(chunkSizes.map((_, i) => `report.pdf.part.${i}`))
    // Compared as one verdict: element-wise matchers crawl over megabytes.
    expect(equalBytes(await openAsReceiver(FILE_ID), original)).toBe(true)
    expect(rec.progress.at(-1)).toBe(100)
    expect(rec.statuses.at(-1)).toBe('✅ 传输完成！')
    expect(rec.lines[0]).toBe(`[系统日志] 正在截获文件流... 大小: ${formatMegabytes(size)} (${chunkSizes.length} 物理块)`)
    expect(rec.lines.at(-1)).toBe('[系统日志] ✅ 传输完成，密文已落盘。')
  })

  it('records exactly the parties it started with, with the ciphertext in both fields', async () => {
    const { handle } = upload(new File([patterned(10)], 'a.txt'))
    await handle.done
    const [record] = server.records
    expect(Object.keys(record)).toEqual([
      'file_id', 'sender_id', 'receiver_id', 'total_chunks', 'global_signature', 'kem_ciphertext', 'file_name', 'file_size',
    ])
    expect(record).toMatchObject({ file_id: FILE_ID, sender_id: 'alice', receiver_id: 'bob', total_chunks: '1', file_name: 'a.txt', file_size: '10' })
    expect(record.global_signature).toHaveLength(1452)
    expect(record.kem_ciphertext).toBe(record.global_signature)
  })

  it('keeps at most three chunks in flight and records the transfer only after the last one', async () => {
    server.holdUploads()
    const { rec, handle } = upload(new File([patterned(4 * CHUNK_SIZE + 5)], 'five.bin'))
    await vi.waitFor(() => expect(server.heldCount).toBe(3), patient)
    expect(server.requests.filter((r) => r.path === '/files/upload_chunk')).toHaveLength(3)
    server.releaseOne()
    await vi.waitFor(() => expect(server.heldCount).toBe(3), patient)
    expect(server.records).toHaveLength(0)
    server.releaseUploads()
    await handle.done
    expect(server.maxInFlightUploads).toBe(3)
    expect(server.records[0].total_chunks).toBe('5')
    expect(server.requests.at(-1)!.path).toBe('/files/finalize')
    expect(rec.progress).toEqual([20, 40, 60, 80, 100])
  })

  it('logs the AAD, the IV preview and each stored chunk', async () => {
    const { rec, handle } = upload(new File([patterned(3)], 'x'))
    await handle.done
    expect(rec.lines).toContain('[对称引擎] 注入 AAD: fileId_0f8fad5b...chunk_0')
    expect(rec.lines.find((l) => l.startsWith('[对称引擎] 生成随机 IV: '))).toMatch(/^\[对称引擎\] 生成随机 IV: \[(\d+, ){6}\.\.\.\] \(12 Bytes\)$/)
    expect(rec.lines).toContain('[网络层] 物理块 0 落盘完毕 (31 Bytes)')
    expect(ivPreview(new Uint8Array([1, 2, 3]))).toBe('[1, 2, 3] (3 Bytes)')
  })

  it('refuses an empty file after the two key steps, without any request', async () => {
    const { rec, handle } = upload(new File([], 'empty'))
    expect(await handle.done).toEqual({ ok: false, message: '文件为空，无法上传' })
    expect(rec.statuses).toEqual(['1/4 封装抗量子密钥...', '2/4 初始化对称密钥...', '🚨 失败: 文件为空，无法上传'])
    expect(server.requests).toHaveLength(0)
  })

  it('fails with the last error after three attempts, starts no further chunk and sends no record', async () => {
    server.override = (req) => (req.path === '/files/upload_chunk' && req.form!.get('chunk_index') === '1'
      ? new Response('{"detail":"存储故障"}', { status: 500 })
      : undefined)
    // Chunks 0 and 2 stay open until the failure is in, so no later chunk could have started.
    server.holdUploads()
    const { rec, handle } = upload(new File([patterned(6 * CHUNK_SIZE)], 'six.bin'))
    expect(await handle.done).toEqual({ ok: false, message: '存储故障' })
    server.releaseUploads()
    await handle.idle
    const indices = server.requests.filter((r) => r.path === '/files/upload_chunk').map((r) => r.form!.get('chunk_index'))
    expect(indices.sort()).toEqual(['0', '1', '1', '1', '2'])
    expect(server.records).toHaveLength(0)
    expect(rec.statuses).toContain('🚨 失败: 存储故障')
    expect(rec.lines).toContain('[系统日志] 🚨 异常: 存储故障')
  })

  it('a failed upload is idle only once its chunk jobs have ended', async () => {
    server.override = (req) => (req.form?.get('chunk_index') === '0' ? new Response('', { status: 400, statusText: 'Bad' }) : undefined)
    server.holdUploads()
    const { handle } = upload(new File([patterned(3 * CHUNK_SIZE)], 'three.bin'))
    expect(await handle.done).toEqual({ ok: false, message: 'Bad' })
    let idle = false
    void handle.idle.then(() => (idle = true))
    await vi.waitFor(() => expect(server.heldCount).toBe(2), patient)
    expect(idle).toBe(false)
    server.releaseUploads()
    await handle.idle
  })

  it('stops when aborted: the chunks in flight end, nothing else is sent', async () => {
    const controller = new AbortController()
    server.holdUploads()
    const { rec, handle } = upload(new File([patterned(5 * CHUNK_SIZE)], 'five.bin'), recorder(), { signal: controller.signal })
    await vi.waitFor(() => expect(server.heldCount).toBe(3), patient)
    controller.abort(new UploadStoppedError())
    server.releaseUploads()
    expect(await handle.done).toEqual({ ok: false, message: UPLOAD_STOPPED_MESSAGE })
    await handle.idle
    expect(server.requests.filter((r) => r.path === '/files/upload_chunk')).toHaveLength(3)
    expect(server.records).toHaveLength(0)
    expect(rec.statuses.at(-1)).toBe(`🚨 失败: ${UPLOAD_STOPPED_MESSAGE}`)
  })

  it('gives a 401 answer three attempts of the same request, each setting off the sign-out hook', async () => {
    const hook = vi.fn()
    setUnauthorizedHandler(hook)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    server.override = (req) => (req.path === '/files/upload_chunk' ? new Response('{"detail":"登录已过期"}', { status: 401 }) : undefined)
    const { handle } = upload(new File([patterned(10)], 'a.txt'))
    expect(await handle.done).toEqual({ ok: false, message: '登录已过期' })
    expect(hook).toHaveBeenCalledTimes(3)
    const attempts = server.requests.filter((r) => r.path === '/files/upload_chunk')
    const sent = await Promise.all(attempts.map(async (r) => new Uint8Array(await (r.form!.get('file') as File).arrayBuffer())))
    expect(sent).toHaveLength(3)
    expect(sent.every((bytes) => equalBytes(bytes, sent[0]))).toBe(true)
    expect(server.records).toHaveLength(0)
  })

  // A picked file is read as it is on disk at that moment. The web view pads the array of a slice of a file
  // cut short within the second of its last change with zeros to the length it expects, and only the
  // slice's stream shows the true length.
  it.each<[string, (start: number, end: number) => Blob]>([
    ['cut short', (start, end) => new Blob([patterned(3 * CHUNK_SIZE).subarray(0, CHUNK_SIZE + 7)]).slice(start, end)],
    ['cut short, read as zero-padded', (start, end) => paddedLikeTheWebView(start, end, CHUNK_SIZE + 7)],
    ['grown longer', (start, end) => new Blob([patterned(3 * CHUNK_SIZE + 1).subarray(start, start === 0 ? end : end + 1)])],
    ['unreadable', (start) => (start === 0 ? new Blob([patterned(CHUNK_SIZE)]) : unreadableBlob())],
  ])('fails when the file is %s while it is sent, and sends no record', async (_name, slice) => {
    const file = { name: 'changing.bin', size: 3 * CHUNK_SIZE, slice }
    const rec = recorder()
    const handle = startUpload(file, parties, rec.reporter, { newFileId: () => FILE_ID, sleep: noWait })
    expect(await handle.done).toEqual({ ok: false, message: FILE_CHANGED_MESSAGE })
    await handle.idle
    expect(rec.statuses.at(-1)).toBe(`🚨 失败: ${FILE_CHANGED_MESSAGE}`)
    expect(rec.lines).toContain(`[系统日志] 🚨 异常: ${FILE_CHANGED_MESSAGE}`)
    expect(server.chunksOf(FILE_ID).map((c) => c.index)).toEqual([0])
    expect(server.records).toHaveLength(0)
  })
})

/** A slice of a file cut to `cutAt` bytes, as the web view reads it after a cut within the same second. */
function paddedLikeTheWebView(start: number, end: number, cutAt: number): Blob {
  const truth = new Blob([patterned(3 * CHUNK_SIZE).subarray(0, cutAt)]).slice(start, end)
  const padded = new Uint8Array(end - start)
  padded.set(patterned(3 * CHUNK_SIZE).subarray(start, Math.min(end, cutAt)))
  return Object.assign(truth, { arrayBuffer: async () => padded.buffer })
}

function unreadableBlob(): Blob {
  const error = new DOMException('The I/O read operation failed.', 'NotReadableError')
  const blob = new Blob([])
  return Object.assign(blob, {
    arrayBuffer: () => Promise.reject(error),
    stream: () => new ReadableStream({ pull: (controller) => controller.error(error) }),
  })
}

describe('startUpload in upload workers', () => {
  beforeEach(() => vi.stubGlobal('Worker', InThreadWorker))

  it('runs its chunks in three workers that carry the sign-in token and end once the upload is idle', async () => {
    localStorage.setItem('tessavane_auth_token', 'token-1')
    try {
      const { handle } = upload(new File([patterned(4 * CHUNK_SIZE)], 'four.bin'))
      expect(await handle.done).toMatchObject({ ok: true })
      await handle.idle
      expect(InThreadWorker.created).toHaveLength(3)
      expect(InThreadWorker.created.every((w) => w.terminated)).toBe(true)
      const chunkRequests = server.requests.filter((r) => r.path === '/files/upload_chunk')
      expect(chunkRequests.map((r) => r.headers.get('Authorization'))).toEqual(Array(4).fill('Bearer token-1'))
    } finally {
      localStorage.removeItem('tessavane_auth_token')
    }
  })

  it('signs the session out once when its three jobs are all answered 401', async () => {
    localStorage.setItem('tessavane_auth_token', 'token-1')
    const signOut = vi.fn(() => localStorage.removeItem('tessavane_auth_token'))
    setUnauthorizedHandler(signOut)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    let answer!: () => void
    const answered = new Promise<void>((go) => (answer = go))
    server.override = async (req) => {
      if (req.path !== '/files/upload_chunk') return undefined
      await answered
      return new Response('{"detail":"登录已过期"}', { status: 401 })
    }
    const { handle } = upload(new File([patterned(3 * CHUNK_SIZE)], 'three.bin'))
    await vi.waitFor(() => expect(server.requests).toHaveLength(3), patient)
    answer()
    expect(await handle.done).toEqual({ ok: false, message: '登录已过期' })
    await handle.idle
    expect(server.requests.length).toBeGreaterThan(3)
    expect(signOut).toHaveBeenCalledTimes(1)
  })

  it('fails with the message of a worker that could not start, and sends nothing', async () => {
    InThreadWorker.failWith = 'Script load failed'
    const { rec, handle } = upload(new File([patterned(10)], 'a.txt'))
    expect(await handle.done).toEqual({ ok: false, message: 'Script load failed' })
    await handle.idle
    expect(server.requests).toHaveLength(0)
    expect(rec.statuses.at(-1)).toBe('🚨 失败: Script load failed')
  })
})
