// Checks the page's chunk crypto and password keys against the vectors that the native tests use, so that
// both sides provably speak one format. The vectors file belongs to the native test suite.
import { existsSync, readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it, vi } from 'vitest'
import { derivePasswordKey } from '@/vault/sealing'
import { fromBase64 } from './base64'
import { CryptoStream, chunkAad, legacyChunkAad } from './crypto-stream'

vi.mock('@/platform/core', () => ({
  invoke: () => Promise.reject(new Error('not running inside the desktop shell')),
  isDesktopShell: () => false,
}))

interface ChunkVector {
  name: string
  key_hex: string
  file_id: string
  index: number
  aad_form: 'chunk' | 'legacy'
  plaintext_hex: string
  chunk_hex: string
  valid: boolean
}
interface Pbkdf2Vector {
  password_b64: string
  salt_b64: string
  iterations: number
  dk_b64: string
}
interface Vectors {
  chunks?: ChunkVector[]
  pbkdf2?: Pbkdf2Vector[]
}

const VECTORS_PATH =
  process.env.TESSAVANE_CRYPTO_VECTORS ?? resolve(__dirname, '../../../tests/vectors/crypto_vectors.json')
const present = existsSync(VECTORS_PATH)
const vectors: Vectors = present ? JSON.parse(readFileSync(VECTORS_PATH, 'utf8')) : {}

const hex = (text: string) => Uint8Array.from(Buffer.from(text, 'hex'))

describe('shared crypto vectors', () => {
  // A missing file would otherwise pass as "nothing to check": the cross-check is the point.
  it('are there to check against', () => {
    expect(present, `shared crypto vectors not found at ${VECTORS_PATH}`).toBe(true)
    expect(vectors.chunks?.length ?? 0).toBeGreaterThan(0)
    expect(vectors.pbkdf2?.length ?? 0).toBeGreaterThan(0)
  })

  it.each((vectors.chunks ?? []).map((v) => [v.name, v] as const))('chunk: %s', async (_name, v) => {
    const key = await CryptoStream.importAesKey(hex(v.key_hex))
    const chunk = hex(v.chunk_hex)
    const iv = chunk.slice(0, 12)
    const opened = CryptoStream.decryptChunk(chunk.slice(12), key, iv, v.file_id, v.index)
    if (!v.valid) {
      await expect(opened).rejects.toThrow()
      return
    }
    expect(Buffer.from(await opened).toString('hex')).toBe(v.plaintext_hex.toLowerCase())
    // Sealing the plaintext with the vector's IV and our associated data reproduces the chunk byte for byte.
    const aad = v.aad_form === 'legacy' ? legacyChunkAad(v.file_id, v.index) : chunkAad(v.file_id, v.index)
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: aad }, key, hex(v.plaintext_hex))
    expect(Buffer.from(new Uint8Array(sealed)).toString('hex')).toBe(Buffer.from(chunk.slice(12)).toString('hex'))
  })

  const utf8Passwords = (vectors.pbkdf2 ?? []).flatMap((v) => {
    try {
      const password = new TextDecoder('utf-8', { fatal: true }).decode(fromBase64(v.password_b64))
      return [[`${v.iterations} iterations, ${password.length} chars`, password, v] as const]
    } catch {
      return [] // the page derives from typed text only
    }
  })

  it.skipIf(utf8Passwords.length === 0).each(utf8Passwords)('pbkdf2: %s', async (_name, password, v) => {
    const key = await derivePasswordKey(password, fromBase64(v.salt_b64), v.iterations)
    const reference = await crypto.subtle.importKey('raw', fromBase64(v.dk_b64), 'AES-GCM', false, ['encrypt'])
    const probe = async (k: CryptoKey) =>
      Buffer.from(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: new Uint8Array(12) }, k, new Uint8Array(16))).toString('hex')
    expect(await probe(key)).toBe(await probe(reference))
  })
})
