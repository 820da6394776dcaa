import { beforeEach, describe, expect, it, vi } from 'vitest'
import { toBase64 } from '@/crypto/base64'
import { CryptoStream } from '@/crypto/crypto-stream'
import { KemEngine } from '@/crypto/key-storage'
import type { KeyPairInfo } from '@/vault/key-store'
import {
  decryptToDisk,
  deriveReceiverKey,
  failureMessage,
  type DecryptDeps,
  type DecryptItem,
} from './decrypt-to-disk'

const me = await KemEngine.generateKeyPair()
const FILE_ID = '7c9e6679-7425-40de-944b-e07fc1f90ae7'
const sealed = await KemEngine.encapsulateSecret(me.publicKey)
const transferKeyBytes = new Uint8Array(
  await crypto.subtle.exportKey('raw', await CryptoStream.deriveAesKey(sealed.sharedSecret, FILE_ID)),
)
const keys: KeyPairInfo = { publicKey: me.publicKey, privateKey: me.privateKey, fingerprint: 'FP' }

function item(extra: Partial<DecryptItem> = {}): DecryptItem {
  return {
    file_id: FILE_ID,
    total_chunks: 3,
    file_name: 'photo.jpg',
    file_size: 12_000_000,
    kem_ciphertext: toBase64(sealed.ciphertext),
    ...extra,
  }
}

interface Harness {
  deps: DecryptDeps
  statuses: string[]
  progress: number[]
  lines: string[]
  resets: number
  batchCalls: Record<string, unknown>[]
  unlistened: number
  progressHandler: ((payload: unknown) => void) | null
}

function harness(over: Partial<DecryptDeps> = {}): Harness {
  const h: Harness = {
    statuses: [],
    progress: [],
    lines: [],
    resets: 0,
    batchCalls: [],
    unlistened: 0,
    progressHandler: null,
    deps: null as unknown as DecryptDeps,
  }
  h.deps = {
    getKeys: async () => keys,
    fetchMeta: async () => new Response('', { status: 404 }),
    chooseSavePath: async () => '/home/u/out/photo.jpg',
    listenProgress: async (handler) => {
      h.progressHandler = handler
      return () => {
        h.unlistened += 1
      }
    },
    decryptBatch: async (args) => {
      h.batchCalls.push(args)
      return new Array(32).fill(0)
    },
    bearer: () => 'Bearer tok',
    baseUrl: 'http://127.0.0.1:8787',
    ...over,
  }
  return h
}

function run(h: Harness, it_: DecryptItem = item()) {
  return decryptToDisk(
    it_,
    {
      reset: () => (h.resets += 1),
      status: (t) => h.statuses.push(t),
      progress: (p) => h.progress.push(p),
      log: (l) => h.lines.push(l),
    },
    h.deps,
  )
}

beforeEach(() => vi.restoreAllMocks())

describe('decryptToDisk', () => {
  it('derives the per-file key and makes one native call with the chosen path', async () => {
    const h = harness()
    expect(await run(h)).toEqual({ kind: 'saved', path: '/home/u/out/photo.jpg' })
    expect(h.batchCalls).toEqual([
      {
        path: '/home/u/out/photo.jpg',
        aesKey: Array.from(transferKeyBytes),
        fileId: FILE_ID,
        baseUrl: 'http://127.0.0.1:8787',
        authHeader: 'Bearer tok',
        totalChunks: 3,
        expectedPlainSize: 12_000_000,
      },
    ])
    expect(h.resets).toBe(1)
    expect(h.unlistened).toBe(1)
    // Even when no progress event came before the answer.
    expect(h.progress).toEqual([100])
    expect(h.statuses.at(-1)).toBe('✅ 解密成功！已保存到：/home/u/out/photo.jpg')
    expect(h.lines).toContain('[系统日志] 密文总长校验: 期望 12000084 Bytes（明文 12000000 + 3×28）')
    expect(h.lines).toContain('[量子引擎] 还原 32 Bytes 共享密钥 (Shared Secret)')
    expect(h.lines[0]).toBe('[系统日志] 开始零信任解密流程 · file_id: 7c9e6679...')
  })

  it('asks for the path before any download; a cancel makes no native call', async () => {
    const chooser = vi.fn(async () => null)
    const h = harness({ chooseSavePath: chooser })
    expect(await run(h)).toEqual({ kind: 'cancelled' })
    expect(h.batchCalls).toHaveLength(0)
    expect(h.progressHandler).toBeNull()
    expect(h.statuses.at(-1)).toBe('已取消保存')
    expect(h.lines.at(-1)).toBe('[系统日志] 用户取消另存为。')
  })

  it('offers a plain base name of the sender-chosen name, or the default one', async () => {
    const chooser = vi.fn(async (_p: string) => null)
    await run(harness({ chooseSavePath: chooser }), item({ file_name: '../../etc/cron.d/evil' }))
    await run(harness({ chooseSavePath: chooser }), item({ file_name: undefined }))
    expect(chooser.mock.calls.map((c) => c[0])).toEqual(['evil', 'Tessavane_Decrypted_7c9e6.bin'])
  })

  it('drives the progress from "decrypt-progress"', async () => {
    const h = harness({
      decryptBatch: async () => {
        h.progressHandler!([3, 10])
        h.progressHandler!([0, 0])
        return []
      },
    })
    await run(h)
    expect(h.progress).toEqual([30, 0, 100])
    expect(h.statuses).toContain('4/5 解密落盘中 (3/10)...')
    expect(h.lines.filter((l) => l.startsWith('[网络层] 物理块'))).toEqual(['[网络层] 物理块 2 已写入'])
  })

  it.each([
    ['a decryption failure of any chunk', '块 4 解密失败: aead'],
    ['any failure of chunk 0', '块 0 HTTP 404'],
  ])('retries once under the shared secret itself after %s', async (_name, firstError) => {
    const h = harness()
    h.deps.decryptBatch = async (args) => {
      h.batchCalls.push(args)
      if (h.batchCalls.length === 1) throw firstError
      return []
    }
    expect((await run(h)).kind).toBe('saved')
    expect(h.batchCalls).toHaveLength(2)
    expect(h.batchCalls[1].aesKey).toEqual(Array.from(sealed.sharedSecret))
    expect({ ...h.batchCalls[1], aesKey: null }).toEqual({ ...h.batchCalls[0], aesKey: null })
    expect(h.lines).toContain('[对称引擎] 使用兼容模式（旧版直接密钥）重试...')
    expect(h.unlistened).toBe(1)
  })

  it('shows the second failure when the retry fails too, and does not retry other failures', async () => {
    const twice = harness()
    twice.deps.decryptBatch = async (args) => {
      twice.batchCalls.push(args)
      throw new Error(twice.batchCalls.length === 1 ? '块 0 HTTP 404' : '块 0 解密失败: 认证失败')
    }
    expect(await run(twice)).toEqual({ kind: 'failed', message: '块 0 解密失败: 认证失败' })
    expect(twice.batchCalls).toHaveLength(2)
    expect(twice.statuses.at(-1)).toBe('🚨 拦截威胁: 块 0 解密失败: 认证失败')

    const once = harness()
    once.deps.decryptBatch = async (args) => {
      once.batchCalls.push(args)
      throw '块 3 HTTP 500'
    }
    expect(await run(once)).toEqual({ kind: 'failed', message: '块 3 HTTP 500' })
    expect(once.batchCalls).toHaveLength(1)
    expect(once.unlistened).toBe(1)
  })

  it('lets the transfer metadata replace the id, ciphertext and count (the save name stays the item\'s)', async () => {
    const other = await KemEngine.encapsulateSecret(me.publicKey)
    const chooser = vi.fn(async (_p: string) => '/tmp/x')
    const h = harness({
      chooseSavePath: chooser,
      fetchMeta: async () => Response.json({ file_id: ' other-id ', kem_ciphertext: toBase64(other.ciphertext), total_chunks: 7 }),
    })
    await run(h, item({ file_name: '' }))
    const expectedKey = await crypto.subtle.exportKey('raw', await CryptoStream.deriveAesKey(other.sharedSecret, 'other-id'))
    expect(h.batchCalls[0]).toMatchObject({ fileId: 'other-id', totalChunks: 7, aesKey: Array.from(new Uint8Array(expectedKey)) })
    expect(chooser).toHaveBeenCalledWith('Tessavane_Decrypted_7c9e6.bin')
    expect(h.lines).toContain('[系统日志] 已使用 transfer meta 元数据')
  })

  it.each([
    ['a count of 0', { total_chunks: 0 }],
    ['a count as text', { total_chunks: '9' }],
    ['a body that is not JSON', null],
  ])('keeps the item\'s values for metadata with %s', async (_name, meta) => {
    const h = harness({
      fetchMeta: async () => (meta === null ? new Response('<html>', { status: 200 }) : Response.json(meta)),
    })
    await run(h)
    expect(h.batchCalls[0]).toMatchObject({ fileId: FILE_ID, totalChunks: 3 })
  })

  it('falls back to global_signature, passes an empty header without a token, and no size when unknown', async () => {
    const h = harness({ bearer: () => '' })
    await run(h, item({ kem_ciphertext: '  ', global_signature: toBase64(sealed.ciphertext), file_size: undefined }))
    expect(h.batchCalls[0]).toMatchObject({ authHeader: '', expectedPlainSize: null, aesKey: Array.from(transferKeyBytes) })
    expect(h.lines.some((l) => l.includes('密文总长校验'))).toBe(false)
  })

  it.each([
    ['no keys', { getKeys: async () => null }, {}, '本地私钥丢失'],
    ['the key check of the vault', { getKeys: async () => Promise.reject(new Error('服务器返回的公钥与本机私钥不匹配')) }, {}, '服务器返回的公钥与本机私钥不匹配'],
    ['no ciphertext', {}, { kem_ciphertext: '', global_signature: ' ' }, '缺少 KEM 密文 (kem_ciphertext / global_signature)'],
    [
      'a cut ciphertext',
      {},
      { kem_ciphertext: toBase64(sealed.ciphertext.subarray(0, 1087)) },
      'KEM 密文长度异常(当前 1087，应为 1088)，可能被截断，无法解密。请让发送方重新发送或检查后端 global_signature 字段长度限制。',
    ],
    ['a bad chunk count', {}, { total_chunks: 'many' }, 'total_chunks 非法'],
    ['a negative chunk count', {}, { total_chunks: -2 }, 'total_chunks 非法'],
  ])('fails before the dialog for %s', async (_name, deps, fields, message) => {
    const chooser = vi.fn(async () => '/tmp/x')
    const h = harness({ ...(deps as Partial<DecryptDeps>), chooseSavePath: chooser })
    expect(await run(h, item(fields as Partial<DecryptItem>))).toEqual({ kind: 'failed', message })
    expect(chooser).not.toHaveBeenCalled()
    expect(h.statuses.at(-1)).toBe(`🚨 拦截威胁: ${message}`)
    expect(h.lines.at(-1)).toBe(`[系统日志] 🚨 异常: ${message}`)
  })

  it.each([
    ['an OperationError without text', new DOMException('', 'OperationError'), '未知错误'],
    ['the text OperationError', new Error('OperationError'), 'OperationError'],
  ])('adds the AES-GCM explanation to %s', async (_name, err, message) => {
    const h = harness({ decryptBatch: async () => Promise.reject(err) })
    const suffix = ' (AES-GCM 校验失败: 密钥/IV/AAD 不匹配或密文被篡改/分块错位)'
    expect(await run(h)).toEqual({ kind: 'failed', message: message + suffix })
  })
})

describe('failureMessage', () => {
  it.each([
    [new Error('  boom  '), 'boom'],
    [{ payload: 'from payload' }, 'from payload'],
    [{ payload: 5, args: ['first arg'] }, 'first arg'],
    [{ name: 'TypeError' }, 'TypeError'],
    ['plain text', 'plain text'],
    [undefined, '未知错误'],
    [{ message: '   ' }, '未知错误'],
    [{ args: [42] }, '未知错误'],
  ])('%j gives %j', (err, message) => {
    expect(failureMessage(err)).toBe(message)
  })
})

describe('deriveReceiverKey', () => {
  it('matches the sender\'s key and checks with its own texts', async () => {
    const key = await deriveReceiverKey(sealed.sharedSecret, FILE_ID)
    expect(new Uint8Array(await crypto.subtle.exportKey('raw', key))).toEqual(transferKeyBytes)
    await expect(deriveReceiverKey(new Uint8Array(31), FILE_ID)).rejects.toThrow('sharedSecret 必须为 32 字节 Uint8Array')
    await expect(deriveReceiverKey(sealed.sharedSecret, '')).rejects.toThrow('fileId 必须为非空字符串')
  })
})
