import { IDBFactory } from 'fake-indexeddb'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { USER_ID_STORAGE_KEY } from '@/api/local-session'
import { toBase64 } from '@/crypto/base64'
import { KemEngine, keyFingerprint } from '@/crypto/key-storage'
import { useSessionStore } from '@/stores/session'
import { KeyStorage, PUBLIC_KEY_MISMATCH_MESSAGE, UNREACHABLE_SERVER_MESSAGE } from './key-store'
import { forgetVaultConnection, getPlainRecord, putPlainRecord } from './vault-db'

const kemPair = await KemEngine.generateKeyPair()
const otherPair = await KemEngine.generateKeyPair()
const dsaSk = new Uint8Array(4032).fill(3)
const dsaPk = new Uint8Array(1952).fill(4)

let fetchSpy: ReturnType<typeof vi.fn>
function serverAnswers(make: () => Response | Promise<Response>) {
  fetchSpy = vi.fn(async () => make())
  vi.stubGlobal('fetch', fetchSpy)
}
const keysAnswer = (pk: Uint8Array, withDsa = true) => () =>
  Response.json({ user_id: 'alice', kem_public_key: toBase64(pk), ...(withDsa ? { dsa_public_key: toBase64(dsaPk) } : {}) })

beforeEach(() => {
  localStorage.clear()
  forgetVaultConnection()
  globalThis.indexedDB = new IDBFactory()
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})
afterEach(() => vi.unstubAllGlobals())

function signIn(id = 'alice') {
  useSessionStore().setSessionAfterLogin('tok', id, kemPair.privateKey, dsaSk)
}

describe('KeyStorage.getKeys', () => {
  it('pairs the session keys with the server public key', async () => {
    signIn()
    serverAnswers(keysAnswer(kemPair.publicKey))
    const keys = await KeyStorage.getKeys(' alice ')
    expect(fetchSpy.mock.calls[0][0]).toBe('http://127.0.0.1:8787/keys/alice')
    expect(keys).toEqual({
      publicKey: kemPair.publicKey,
      privateKey: kemPair.privateKey,
      fingerprint: keyFingerprint(kemPair.publicKey),
      dsaPublicKey: dsaPk,
      dsaPrivateKey: dsaSk,
    })
  })

  it('takes the id from local storage when none is given, and leaves out DSA keys the server lacks', async () => {
    signIn()
    localStorage.setItem(USER_ID_STORAGE_KEY, 'alice')
    serverAnswers(keysAnswer(kemPair.publicKey, false))
    const keys = await KeyStorage.getKeys()
    expect(keys && Object.keys(keys).sort()).toEqual(['fingerprint', 'privateKey', 'publicKey'])
  })

  it('falls back to a plain record of an older release when the session has no keys', async () => {
    await putPlainRecord('alice', kemPair.privateKey, dsaSk)
    serverAnswers(keysAnswer(kemPair.publicKey))
    expect((await KeyStorage.getKeys('alice'))?.privateKey).toEqual(kemPair.privateKey)
  })

  it.each([
    ['no id at all', undefined, () => undefined],
    ['another user signed in', 'bob', () => signIn('alice')],
    ['no local keys', 'alice', () => undefined],
  ])('gives none for %s, without asking the server', async (_name, id, arrange) => {
    arrange()
    serverAnswers(keysAnswer(kemPair.publicKey))
    expect(await KeyStorage.getKeys(id)).toBeNull()
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it.each([
    ['404', () => new Response('{"detail":"no key"}', { status: 404 })],
    ['an answer without kem_public_key', () => Response.json({ user_id: 'alice' })],
  ])('gives none for %s', async (_name, answer) => {
    signIn()
    serverAnswers(answer)
    expect(await KeyStorage.getKeys('alice')).toBeNull()
  })

  it.each([
    ['a failed status: the server detail', () => new Response('{"detail":"数据库错误"}', { status: 500 }), '数据库错误'],
    ['a failed status without body: the label', () => new Response('', { status: 500, statusText: '' }), '拉取公钥失败'],
    ['Chromium network failure', () => Promise.reject(new TypeError('Failed to fetch')), UNREACHABLE_SERVER_MESSAGE],
    ['WebKit network failure', () => Promise.reject(new TypeError('Load failed')), UNREACHABLE_SERVER_MESSAGE],
    ['a server key that is not ours', keysAnswer(otherPair.publicKey), PUBLIC_KEY_MISMATCH_MESSAGE],
  ])('fails on %s', async (_name, answer, message) => {
    signIn()
    serverAnswers(answer)
    await expect(KeyStorage.getKeys('alice')).rejects.toThrow(new Error(message))
    expect(console.error).toHaveBeenCalledWith('[KeyStorage] 拉取公钥失败（网络或后端异常）', expect.anything())
  })
})

describe('KeyStorage.saveKeys / clearKeys', () => {
  it('stores a plain record, registers the public keys, and clears by id', async () => {
    serverAnswers(() => new Response('{}'))
    await KeyStorage.saveKeys(' alice ', kemPair.publicKey, kemPair.privateKey, dsaPk, dsaSk)
    expect((await getPlainRecord('alice'))?.kem_private_key).toEqual(kemPair.privateKey)
    const [url, init] = fetchSpy.mock.calls[0] as [string, RequestInit]
    expect(url).toBe('http://127.0.0.1:8787/keys/upload')
    expect(JSON.parse(init.body as string)).toEqual({ user_id: 'alice', kem_public_key: toBase64(kemPair.publicKey), dsa_public_key: toBase64(dsaPk) })
    await KeyStorage.clearKeys('alice')
    expect(await getPlainRecord('alice')).toBeNull()
  })

  it('saveKeys fails through the label when the server refuses', async () => {
    serverAnswers(() => new Response('', { status: 500 }))
    await expect(KeyStorage.saveKeys('alice', kemPair.publicKey, kemPair.privateKey, dsaPk, dsaSk)).rejects.toThrow('公钥登记失败')
    await expect(KeyStorage.saveKeys(' ', kemPair.publicKey, kemPair.privateKey, dsaPk, dsaSk)).rejects.toThrow('userId 不能为空')
  })
})
