import { hkdfSync } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { CHUNK_SIZE, CryptoStream, chunkCount, legacyChunkAad } from './crypto-stream'

const secret = new Uint8Array(32).map((_, i) => i)
const FILE_ID = '0b0e2c4e-5a3f-4d6a-9f55-3f6f1c2d7e81'

async function rawKey(key: CryptoKey): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.exportKey('raw', key))
}

describe('chunking', () => {
  it.each([
    [0, 0],
    [1, 1],
    [CHUNK_SIZE, 1],
    [CHUNK_SIZE + 1, 2],
  ])('%i bytes -> %i chunks', (size, count) => expect(chunkCount(size)).toBe(count))
})

describe('deriveAesKey', () => {
  it('is HKDF-SHA-256 with the fixed salt label and the file id in the info', async () => {
    const expected = hkdfSync('sha256', secret, Buffer.from('Lorvanic-Mesh-Ember-Zeta2'), Buffer.from(`Tessavane-AES-GCM-v1:${FILE_ID}`), 32)
    expect(await rawKey(await CryptoStream.deriveAesKey(secret, FILE_ID))).toEqual(new Uint8Array(expected))
  })

  it('gives another key for another file id', async () => {
    const a = await rawKey(await CryptoStream.deriveAesKey(secret, 'a'))
    const b = await rawKey(await CryptoStream.deriveAesKey(secret, 'b'))
    expect(a).not.toEqual(b)
  })

  it.each([
    ['31-byte secret', new Uint8Array(31), FILE_ID, 'sharedSecret must be 32 bytes for AES-256, got 31'],
    ['secret not bytes', [1, 2] as unknown as Uint8Array, FILE_ID, 'sharedSecret must be Uint8Array'],
    ['empty file id', secret, '', 'fileId must be non-empty string'],
    ['file id not text', secret, 7 as unknown as string, 'fileId must be non-empty string'],
  ])('refuses a %s', async (_name, s, id, message) => {
    await expect(CryptoStream.deriveAesKey(s, id)).rejects.toThrow(message)
  })

  it('importAesKey keeps exactly the given bytes and is extractable', async () => {
    expect(await rawKey(await CryptoStream.importAesKey(secret))).toEqual(secret)
  })
})

describe('encryptChunk / decryptChunk', () => {
  const plain = new TextEncoder().encode('量子安全 chunk payload')

  it('seals with a fresh IV each time; both open; ciphertext is 16 bytes longer', async () => {
    const key = await CryptoStream.deriveAesKey(secret, FILE_ID)
    const a = await CryptoStream.encryptChunk(plain.buffer, key, FILE_ID, 3)
    const b = await CryptoStream.encryptChunk(plain, key, FILE_ID, 3)
    expect(a.iv).toHaveLength(12)
    expect(a.iv).not.toEqual(b.iv)
    expect(a.ciphertext).not.toEqual(b.ciphertext)
    expect(a.ciphertext).toHaveLength(plain.length + 16)
    for (const c of [a, b]) expect(await CryptoStream.decryptChunk(c.ciphertext, key, c.iv, FILE_ID, 3)).toEqual(plain)
  })

  it('opens a 1-byte last chunk (29 bytes on the wire)', async () => {
    const key = await CryptoStream.importAesKey(secret)
    const sealed = await CryptoStream.encryptChunk(new Uint8Array([9]), key, FILE_ID, 1)
    expect(sealed.iv.length + sealed.ciphertext.length).toBe(29)
    expect(await CryptoStream.decryptChunk(sealed.ciphertext, key, sealed.iv, FILE_ID, 1)).toEqual(new Uint8Array([9]))
  })

  it('opens a chunk sealed with the older associated data on the second try', async () => {
    const key = await CryptoStream.importAesKey(secret)
    const iv = new Uint8Array(12).fill(1)
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: legacyChunkAad(FILE_ID, 0) }, key, plain),
    )
    expect(await CryptoStream.decryptChunk(sealed, key, iv, FILE_ID, 0)).toEqual(plain)
  })

  it.each([
    ['a flipped bit', (c: Uint8Array) => (c[0] ^= 1), FILE_ID, 0],
    ['another index', () => undefined, FILE_ID, 1],
    ['another file id', () => undefined, 'other', 0],
  ])('fails with the authentication error for %s', async (_name, tamper, id, index) => {
    const key = await CryptoStream.importAesKey(secret)
    const { ciphertext, iv } = await CryptoStream.encryptChunk(plain, key, FILE_ID, 0)
    tamper(ciphertext)
    await expect(CryptoStream.decryptChunk(ciphertext, key, iv, id, index)).rejects.toMatchObject({ name: 'OperationError' })
  })

  it.each([
    ['data not a buffer', 'text', new Uint8Array(12), FILE_ID, 0, 'encryptedData must be ArrayBuffer'],
    ['11-byte IV', new Uint8Array(32), new Uint8Array(11), FILE_ID, 0, 'iv must be 12 bytes, got 11'],
    ['IV not bytes', new Uint8Array(32), 'x', FILE_ID, 0, 'iv must be Uint8Array'],
    ['negative index', new Uint8Array(32), new Uint8Array(12), FILE_ID, -1, 'chunkIndex must be a non-negative integer'],
    ['fractional index', new Uint8Array(32), new Uint8Array(12), FILE_ID, 1.5, 'chunkIndex must be a non-negative integer'],
    ['empty file id', new Uint8Array(32), new Uint8Array(12), '', 0, 'fileId must be non-empty string'],
  ])('decryptChunk checks arguments first: %s', async (_name, data, iv, id, index, message) => {
    const key = await CryptoStream.importAesKey(secret)
    await expect(CryptoStream.decryptChunk(data as never, key, iv as never, id, index)).rejects.toThrow(message)
  })

  it.each([
    ['data not a buffer', 'text', FILE_ID, 0, 'chunkData must be ArrayBuffer'],
    ['index not a number', new Uint8Array(1), FILE_ID, '1', 'chunkIndex must be a non-negative integer'],
  ])('encryptChunk checks arguments: %s', async (_name, data, id, index, message) => {
    const key = await CryptoStream.importAesKey(secret)
    await expect(CryptoStream.encryptChunk(data as never, key, id, index as never)).rejects.toThrow(message)
  })
})
