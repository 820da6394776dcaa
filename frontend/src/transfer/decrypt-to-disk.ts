/**
 * Receive-and-decrypt for one inbox item: the user's private key, the transfer metadata, the 1088-byte
 * ciphertext check, decapsulation, the per-file key, the save path (asked before anything is downloaded),
 * then one native `stream_decrypt_batch` run with "decrypt-progress" driving the progress, and one retry
 * under the shared secret itself for files of older senders. The decrypted file never passes the page.
 *
 * Exports: KEM_CIPHERTEXT_SIZE, DecryptItem, DecryptReporter, DecryptDeps, DecryptOutcome, nativeDecryptDeps,
 * decryptToDisk(item, reporter, deps?), deriveReceiverKey(secret, fileId), failureMessage(err),
 * progressPercent(done, total), shouldRetryWithLegacyKey(text).
 */
import { apiBaseUrl } from '@/api/client'
import { bearerHeaderValue, fetchTransferMeta } from '@/api/endpoints'
import { isBytes } from '@/crypto/bytes'
import { CryptoStream } from '@/crypto/crypto-stream'
import { KemEngine, fromBase64 } from '@/crypto/key-storage'
import { invoke } from '@/platform/core'
import { save } from '@/platform/dialog'
import { listen, type UnlistenFn } from '@/platform/event'
import { KeyStorage, type KeyPairInfo } from '@/vault/key-store'
import { defaultSaveName } from './save-name'

export const KEM_CIPHERTEXT_SIZE = 1088
const ENCRYPTED_CHUNK_OVERHEAD = 28
const AES_GCM_SUFFIX = ' (AES-GCM 校验失败: 密钥/IV/AAD 不匹配或密文被篡改/分块错位)'

/** The inbox item fields this flow reads. */
export interface DecryptItem {
  file_id: string
  total_chunks?: unknown
  file_name?: unknown
  file_size?: unknown
  kem_ciphertext?: unknown
  global_signature?: unknown
}

export interface DecryptReporter {
  /** Progress 0, empty status, empty console: a decryption starts afresh. */
  reset(): void
  status(text: string): void
  progress(percent: number): void
  log(line: string): void
}

/** The outside world of this flow: keys, server, the shell's dialog, events and commands. */
export interface DecryptDeps {
  getKeys(): Promise<KeyPairInfo | null>
  fetchMeta(fileId: string): Promise<Response>
  chooseSavePath(defaultPath: string): Promise<string | null>
  listenProgress(handler: (payload: unknown) => void): Promise<UnlistenFn>
  decryptBatch(args: Record<string, unknown>): Promise<unknown>
  bearer(): string
  baseUrl: string
}

export const nativeDecryptDeps: DecryptDeps = {
  getKeys: () => KeyStorage.getKeys(),
  fetchMeta: (fileId) => fetchTransferMeta(fileId),
  chooseSavePath: (defaultPath) => save({ defaultPath, filters: [{ name: 'All Files', extensions: ['*'] }] }),
  listenProgress: (handler) => listen<unknown>('decrypt-progress', (event) => handler(event.payload)),
  decryptBatch: (args) => invoke('stream_decrypt_batch', args),
  bearer: () => bearerHeaderValue(),
  baseUrl: apiBaseUrl,
}

export type DecryptOutcome =
  | { kind: 'saved'; path: string }
  | { kind: 'cancelled' }
  | { kind: 'failed'; message: string }

/** The receiving side's per-file key: the sender's derivation, with this side's own argument texts. */
export async function deriveReceiverKey(sharedSecret: Uint8Array, fileId: string): Promise<CryptoKey> {
  if (!isBytes(sharedSecret) || sharedSecret.length !== 32) throw new Error('sharedSecret 必须为 32 字节 Uint8Array')
  if (typeof fileId !== 'string' || fileId.length === 0) throw new Error('fileId 必须为非空字符串')
  return CryptoStream.deriveAesKey(sharedSecret, fileId)
}

/** Whole percent, halves upward; 0 when the total is 0. */
export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 0
}

/** The native texts that point to a file sealed under the shared secret itself. */
export function shouldRetryWithLegacyKey(text: string): boolean {
  return text.includes('解密失败') || text.includes('块 0 ')
}

/** The message of a thrown value, as the status and the console show it (without the AES-GCM suffix). */
export function failureMessage(err: unknown): string {
  const e = (err ?? {}) as { message?: unknown; payload?: unknown; args?: unknown; name?: unknown }
  const candidates: unknown[] = [
    e.message,
    typeof e.payload === 'string' ? e.payload : Array.isArray(e.args) ? e.args[0] : undefined,
    typeof e.name === 'string' && e.name !== 'Error' ? e.name : undefined,
    err == null ? '' : String(err),
  ]
  const pick = candidates.find((c) => c !== null && c !== undefined)
  return typeof pick === 'string' && pick.trim() !== '' ? pick.trim() : '未知错误'
}

function isAesGcmFailure(err: unknown, message: string): boolean {
  return message === 'OperationError' || (err as { name?: unknown } | null)?.name === 'OperationError'
}

function invokeFailureText(err: unknown): string {
  const message = (err as { message?: unknown } | null)?.message
  return message !== undefined && message !== null ? String(message) : String(err)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

interface TransferFacts {
  fileId: string
  kemText: string
  chunks: number
}

/** The item's values, replaced by whatever the transfer metadata holds; any failure leaves them. */
async function withMetadata(facts: TransferFacts, deps: DecryptDeps, log: (line: string) => void): Promise<TransferFacts> {
  try {
    const response = await deps.fetchMeta(facts.fileId)
    if (!response.ok) return facts
    const meta = (await response.json()) as Record<string, unknown> | null
    const next = { ...facts }
    if (meta && typeof meta === 'object') {
      if (text(meta.file_id) !== '') next.fileId = text(meta.file_id)
      if (text(meta.kem_ciphertext) !== '') next.kemText = text(meta.kem_ciphertext)
      if (typeof meta.total_chunks === 'number' && meta.total_chunks > 0) next.chunks = meta.total_chunks
    }
    log('[系统日志] 已使用 transfer meta 元数据')
    return next
  } catch {
    return facts
  }
}

export async function decryptToDisk(
  item: DecryptItem,
  reporter: DecryptReporter,
  deps: DecryptDeps = nativeDecryptDeps,
): Promise<DecryptOutcome> {
  const log = (line: string) => reporter.log(line)
  reporter.reset()
  log(`[系统日志] 开始零信任解密流程 · file_id: ${String(item.file_id).slice(0, 8)}...`)
  let unlisten: UnlistenFn | null = null
  try {
    reporter.status('1/5 正在提取私钥与元数据...')
    log('[系统日志] 正在加载本地私钥 (IndexedDB)...')
    const keys = await deps.getKeys()
    if (!keys || !keys.privateKey) throw new Error('本地私钥丢失')

    const itemKem = text(item.kem_ciphertext) !== '' ? text(item.kem_ciphertext) : text(item.global_signature)
    const facts = await withMetadata(
      { fileId: String(item.file_id ?? '').trim(), kemText: itemKem, chunks: Number(item.total_chunks) },
      deps,
      log,
    )

    reporter.status('2/5 解封抗量子密钥封装...')
    if (facts.kemText === '') throw new Error('缺少 KEM 密文 (kem_ciphertext / global_signature)')
    const kemCiphertext = fromBase64(facts.kemText)
    if (kemCiphertext.length !== KEM_CIPHERTEXT_SIZE) {
      throw new Error(
        `KEM 密文长度异常(当前 ${kemCiphertext.length}，应为 ${KEM_CIPHERTEXT_SIZE})，可能被截断，无法解密。` +
          '请让发送方重新发送或检查后端 global_signature 字段长度限制。',
      )
    }
    log(`[量子引擎] 发起 ML-KEM-768 密钥解封 (Decap)... 密文长度: ${kemCiphertext.length} Bytes`)
    const sharedSecret = await KemEngine.decapsulateSecret(kemCiphertext, keys.privateKey)
    log(`[量子引擎] 还原 ${sharedSecret.length} Bytes 共享密钥 (Shared Secret)`)
    log('[对称引擎] HKDF-SHA256 派生 AES-256-GCM 密钥 (绑定 file_id，与 downloadService 一致)...')
    let currentKey = await deriveReceiverKey(sharedSecret, facts.fileId)
    let usedLegacyKey = false

    const chunks = facts.chunks > 0 ? facts.chunks : Number(item.total_chunks)
    if (!Number.isFinite(chunks) || chunks <= 0) throw new Error('total_chunks 非法')

    const savePathDefault = defaultSaveName(item)
    reporter.status('3/5 请选择保存位置...')
    log('[系统日志] 请选择保存路径（先选路径再解密落盘，避免大文件卡死）')
    const path = await deps.chooseSavePath(savePathDefault)
    if (path === null || path === undefined || path === '') {
      log('[系统日志] 用户取消另存为。')
      reporter.status('已取消保存')
      return { kind: 'cancelled' }
    }

    reporter.status('4/5 本地原生管线三路并行拉取、解密并顺序落盘...')
    log('[网络层] 单次调用 stream_decrypt_batch：由原生端三路并行拉取密文块、解密并按序写入磁盘')
    const authHeader = deps.bearer()
    const plainSize = typeof item.file_size === 'number' && item.file_size >= 0 ? item.file_size : null

    unlisten = await deps.listenProgress((payload) => {
      if (!Array.isArray(payload)) return
      const [done, total] = payload.map(Number)
      reporter.progress(progressPercent(done, total))
      reporter.status(`4/5 解密落盘中 (${done}/${total})...`)
      if (done > 0) log(`[网络层] 物理块 ${done - 1} 已写入`)
    })

    const runBatch = async (key: CryptoKey) =>
      deps.decryptBatch({
        path,
        aesKey: Array.from(new Uint8Array(await crypto.subtle.exportKey('raw', key))),
        fileId: facts.fileId,
        baseUrl: deps.baseUrl,
        authHeader,
        totalChunks: chunks,
        expectedPlainSize: plainSize,
      })

    try {
      await runBatch(currentKey)
    } catch (first) {
      if (usedLegacyKey || !shouldRetryWithLegacyKey(invokeFailureText(first))) throw first
      log('[对称引擎] 使用兼容模式（旧版直接密钥）重试...')
      currentKey = await CryptoStream.importAesKey(sharedSecret)
      usedLegacyKey = true
      await runBatch(currentKey)
    }

    // The command answers only once every chunk is written, and its answer may overtake the last
    // progress event on the way to the page, so the bar is completed here.
    reporter.progress(100)
    if (plainSize !== null) {
      const expected = plainSize + chunks * ENCRYPTED_CHUNK_OVERHEAD
      log(`[系统日志] 密文总长校验: 期望 ${expected} Bytes（明文 ${plainSize} + ${chunks}×28）`)
    }
    log(`[系统日志] ✅ 解密成功，文件已落盘。路径：${path}`)
    reporter.status(`✅ 解密成功！已保存到：${path}`)
    return { kind: 'saved', path }
  } catch (err) {
    const base = failureMessage(err)
    const message = isAesGcmFailure(err, base) ? base + AES_GCM_SUFFIX : base
    log(`[系统日志] 🚨 异常: ${message}`)
    reporter.status(`🚨 拦截威胁: ${message}`)
    return { kind: 'failed', message }
  } finally {
    unlisten?.()
  }
}
