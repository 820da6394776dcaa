/**
 * The sending pipeline for one file: ML-KEM encapsulation to the receiver's key, the per-file key, chunks of
 * CHUNK_SIZE bytes each sealed under a fresh IV, at most three chunk uploads in flight, then the transfer
 * record. Sender, receiver and receiver key are fixed when the upload starts and are exactly what the
 * record names; an abort signal stops the upload (no further chunk, retry or record). The chunk jobs run
 * in upload workers where the page can start them (chunk-runners.ts); this module keeps their order,
 * their number in flight and everything the screen shows.
 *
 * Exports: UPLOAD_WINDOW, UPLOAD_STOPPED_MESSAGE, UploadStoppedError, startUpload(file, parties, reporter,
 * options?) -> { done, idle }, formatMegabytes(bytes), ivPreview(iv), and the types below.
 */
import { buildFinalizeForm, finalizeTransfer } from '@/api/endpoints'
import { CryptoStream, chunkCount } from '@/crypto/crypto-stream'
import { KemEngine, toBase64 } from '@/crypto/key-storage'
import type { ChunkSource } from './chunk-job'
import { openChunkRunner, type ChunkRunner } from './chunk-runners'
import { abortableSleep, fetchWithRetry } from './fetch-with-retry'

/** Chunk jobs in flight at most; also bounds the page's memory to three chunks. */
export const UPLOAD_WINDOW = 3
export const UPLOAD_STOPPED_MESSAGE = '上传已中止：接收方或登录状态已变更'

export class UploadStoppedError extends Error {
  constructor(message = UPLOAD_STOPPED_MESSAGE) {
    super(message)
    this.name = 'UploadStoppedError'
  }
}

/** Who sends to whom under which key, taken once when the upload starts. */
export interface UploadParties {
  senderId: string
  receiverId: string
  receiverPublicKey: Uint8Array
}

export interface UploadReporter {
  status(text: string): void
  progress(percent: number): void
  log(line: string): void
}

export interface UploadOptions {
  signal?: AbortSignal
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>
  newFileId?: () => string
}

export type UploadOutcome = { ok: true; fileId: string } | { ok: false; message: string }

export interface UploadHandle {
  /** Settles once the transfer is recorded or has failed (failures are reported, never thrown). */
  done: Promise<UploadOutcome>
  /** Settles once no chunk job of this upload runs any more; after a failure that can be later than `done`. */
  idle: Promise<void>
}

export function formatMegabytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(2)} MB`
}

/** "[b0, b1, ..., b5, ...] (12 Bytes)": at most six bytes shown. */
export function ivPreview(iv: Uint8Array): string {
  const shown = Array.from(iv.subarray(0, 6)).join(', ')
  return `[${shown}${iv.length > 6 ? ', ...' : ''}] (${iv.length} Bytes)`
}

function randomFileId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const b = crypto.getRandomValues(new Uint8Array(16))
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

function errorText(err: unknown): string {
  const message = err instanceof Error ? err.message : (err as { message?: unknown } | null)?.message
  return typeof message === 'string' && message !== '' ? message : '未知错误'
}

export function startUpload(
  file: ChunkSource,
  parties: UploadParties,
  reporter: UploadReporter,
  options: UploadOptions = {},
): UploadHandle {
  const signal = options.signal
  const sleep = options.sleep ?? abortableSleep
  const fileId = (options.newFileId ?? randomFileId)()
  const size = file.size
  const total = chunkCount(size)
  const receiverKey = new Uint8Array(parties.receiverPublicKey)
  const jobs: Promise<void>[] = []
  let runner: ChunkRunner | undefined
  let stored = 0

  const throwIfStopped = () => {
    if (signal?.aborted) throw signal.reason ?? new UploadStoppedError()
  }

  async function uploadChunk(index: number, runner: ChunkRunner): Promise<void> {
    reporter.status(`3/4 加密上传分块: ${index + 1}/${total}`)
    reporter.log(`[对称引擎] 注入 AAD: fileId_${fileId.slice(0, 8)}...chunk_${index}`)
    const sealed = (iv: Uint8Array) => reporter.log(`[对称引擎] 生成随机 IV: ${ivPreview(iv)}`)
    const size = await runner.send(index, { sealed }, signal)
    reporter.log(`[网络层] 物理块 ${index} 落盘完毕 (${size} Bytes)`)
    stored += 1
    reporter.progress(Math.round((stored / total) * 100))
  }

  /** Runs every chunk with at most UPLOAD_WINDOW in flight; the first failure ends it at the next wait. */
  async function uploadAllChunks(runner: ChunkRunner): Promise<void> {
    const inFlight = new Set<Promise<void>>()
    // Written by the jobs, read by the loop: a holder keeps the type checker from narrowing it away.
    const first: { failure?: { error: unknown } } = {}
    const waitForOne = () => Promise.race(inFlight)
    for (let index = 0; index < total; index++) {
      while (inFlight.size >= UPLOAD_WINDOW && !first.failure) await waitForOne()
      if (first.failure) throw first.failure.error
      throwIfStopped()
      const job: Promise<void> = uploadChunk(index, runner)
        .catch((error: unknown) => {
          first.failure ??= { error }
        })
        .finally(() => inFlight.delete(job))
      inFlight.add(job)
      jobs.push(job)
    }
    while (inFlight.size > 0 && !first.failure) await waitForOne()
    if (first.failure) throw first.failure.error
  }

  async function run(): Promise<UploadOutcome> {
    try {
      reporter.log(`[系统日志] 正在截获文件流... 大小: ${formatMegabytes(size)} (${total} 物理块)`)
      reporter.status('1/4 封装抗量子密钥...')
      reporter.log('[量子引擎] 发起 ML-KEM-768 密钥封装 (Encap)...')
      const { ciphertext, sharedSecret } = await KemEngine.encapsulateSecret(receiverKey)
      reporter.log(`[量子引擎] 生成 ${ciphertext.length} Bytes 全局签名密文 (Ciphertext)`)
      reporter.log(`[量子引擎] 提取 ${sharedSecret.length} Bytes 共享真随机密钥 (Shared Secret)`)
      reporter.status('2/4 初始化对称密钥...')
      reporter.log('[对称引擎] HKDF-SHA256 派生 AES-256-GCM 密钥 (绑定 file_id)...')
      const key = await CryptoStream.deriveAesKey(sharedSecret, fileId)
      if (total === 0) throw new Error('文件为空，无法上传')
      throwIfStopped()

      runner = await openChunkRunner({ file, size, fileId, key, sleep }, UPLOAD_WINDOW)
      await uploadAllChunks(runner)
      throwIfStopped()

      reporter.status('4/4 登记元数据...')
      reporter.log('[系统日志] 登记元数据 (file_id, global_signature, sender/receiver)...')
      const record = buildFinalizeForm({
        fileId,
        senderId: parties.senderId,
        receiverId: parties.receiverId,
        totalChunks: total,
        kemCiphertextB64: toBase64(ciphertext),
        fileName: file.name,
        fileSize: size,
      })
      await fetchWithRetry((abort) => finalizeTransfer(record, abort), { signal, sleep })
      reporter.log('[系统日志] ✅ 传输完成，密文已落盘。')
      reporter.status('✅ 传输完成！')
      return { ok: true, fileId }
    } catch (err) {
      const message = errorText(err)
      reporter.log(`[系统日志] 🚨 异常: ${message}`)
      reporter.status(`🚨 失败: ${message}`)
      return { ok: false, message }
    }
  }

  const done = run()
  // The runner ends once every chunk job has, which after a failure can be later than the upload.
  const idle = done.then(() => Promise.all(jobs)).then(() => runner?.close())
  return { done, idle }
}
