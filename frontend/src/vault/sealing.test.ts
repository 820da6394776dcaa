import { createHash, pbkdf2Sync } from 'node:crypto'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { fromBase64, toBase64 } from '@/crypto/base64'
import golden from './__fixtures__/golden-vault.json'
import * as vault from './sealing'

const invoke = vi.hoisted(() => vi.fn())
vi.mock('@/platform/core', () => ({ invoke, isDesktopShell: () => false }))

/** The native command as the desktop shell answers it: strict base64 in, base64 of the 32-byte key out. */
function nativePbkdf2(_cmd: string, args: { passwordBase64: string; saltBase64: string; iterations: number }) {
  const dk = pbkdf2Sync(Buffer.from(args.passwordBase64, 'base64'), Buffer.from(args.saltBase64, 'base64'), args.iterations, 32, 'sha256')
  return Promise.resolve(dk.toString('base64'))
}

const b = (s: string) => fromBase64(s)
const mk = () => b(golden.masterKeyB64)

beforeEach(() => {
  invoke.mockReset()
  invoke.mockRejectedValue(new Error('not running inside the desktop shell'))
})

async function encryptProbe(key: CryptoKey): Promise<Uint8Array> {
  const iv = new Uint8Array(12)
  return new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new Uint8Array(8)))
}

describe('password keys', () => {
  it('encodePassword: UTF-8 up to 64 bytes, SHA-256 beyond', () => {
    expect(vault.encodePassword('a'.repeat(64))).toHaveLength(64)
    expect(vault.encodePassword('a'.repeat(65))).toEqual(new Uint8Array(createHash('sha256').update('a'.repeat(65)).digest()))
  })

  it.each([
    ['native answer', nativePbkdf2],
    ['page fall-back (no shell)', null],
    ['page fall-back (answer not base64)', () => Promise.resolve('%%%')],
    ['page fall-back (answer not 32 bytes)', () => Promise.resolve('AAAA')],
  ])('%s derives the PBKDF2-HMAC-SHA-256 key of the full password bytes', async (_name, native) => {
    if (native) invoke.mockImplementation(native as never)
    const salt = new Uint8Array(16).fill(4)
    const password = '密'.repeat(30) // 90 bytes: exercises the SHA-256 pre-hash
    const key = await vault.derivePasswordKey(password, salt, 1000)
    const reference = await crypto.subtle.importKey(
      'raw',
      pbkdf2Sync(Buffer.from(password), salt, 1000, 32, 'sha256'),
      'AES-GCM',
      false,
      ['encrypt'],
    )
    expect(await encryptProbe(key)).toEqual(await encryptProbe(reference))
    expect(key.extractable).toBe(false)
  })

  it('asks the native command with base64 arguments and a count of at least 1', async () => {
    invoke.mockImplementation(nativePbkdf2 as never)
    const k0 = await vault.derivePasswordKey('pw', new Uint8Array([1, 2]), 0)
    expect(invoke).toHaveBeenCalledWith('derive_key_pbkdf2', { passwordBase64: 'cHc=', saltBase64: 'AQI=', iterations: 1 })
    const k1 = await vault.derivePasswordKey('pw', new Uint8Array([1, 2]), 1)
    expect(await encryptProbe(k0)).toEqual(await encryptProbe(k1))
  })
})

describe('golden sealed blobs stay readable', () => {
  it('LocalMkBlob', async () => {
    expect(await vault.openLocalMk(b(golden.localMkBlobB64), golden.password, golden.userId)).toEqual(mk())
  })

  it('LocalMkBlob under a password longer than 64 bytes, through the native path too', async () => {
    expect(await vault.openLocalMk(b(golden.localMkBlobLongPasswordB64), golden.longPassword, golden.userId)).toEqual(mk())
    invoke.mockImplementation(nativePbkdf2 as never)
    expect(await vault.openLocalMk(b(golden.localMkBlobLongPasswordB64), golden.longPassword, golden.userId)).toEqual(mk())
  })

  it('PasswordBox', async () => {
    const { saltB64, mkEncryptedB64 } = golden.passwordBox
    expect(await vault.openPasswordBox(saltB64, mkEncryptedB64, golden.password)).toEqual(mk())
  })

  it('AsymPrivBlob', async () => {
    const keys = await vault.openAsymPriv(b(golden.asymPrivBlobB64), mk())
    expect(keys.kemPrivateKey).toEqual(b(golden.kemPrivateKeyB64))
    expect(keys.dsaPrivateKey).toEqual(b(golden.dsaPrivateKeyB64))
  })

  it('legacy sealed keys', async () => {
    const { encryptedB64, saltB64, ivB64 } = golden.legacy
    const keys = await vault.openLegacyKeys(b(encryptedB64), b(saltB64), b(ivB64), golden.password)
    expect([keys.kemPrivateKey.length, keys.dsaPrivateKey.length]).toEqual([2400, 4032])
    expect(keys.dsaPrivateKey).toEqual(b(golden.dsaPrivateKeyB64))
  })
})

describe('seal and open round trips', () => {
  const kem = () => b(golden.kemPrivateKeyB64)
  const dsa = () => b(golden.dsaPrivateKeyB64)

  it('LocalMkBlob: 76 bytes, opens only with its password and user id', async () => {
    const { blob, salt, iv } = await vault.sealLocalMk(mk(), 'pw', 'bob')
    expect(blob).toHaveLength(76)
    expect(blob.subarray(0, 16)).toEqual(salt)
    expect(blob.subarray(16, 28)).toEqual(iv)
    expect(await vault.openLocalMk(blob, 'pw', 'bob')).toEqual(mk())
    await expect(vault.openLocalMk(blob, 'pw', 'carol')).rejects.toMatchObject({ name: 'OperationError' })
    await expect(vault.openLocalMk(blob, 'PW', 'bob')).rejects.toMatchObject({ name: 'OperationError' })
  })

  it('PasswordBox: 16-byte salt and 60-byte box, fresh each time', async () => {
    const a = await vault.sealPasswordBox(mk(), 'pw')
    const c = await vault.sealPasswordBox(mk(), 'pw')
    expect([b(a.saltB64).length, b(a.mkEncryptedB64).length]).toEqual([16, 60])
    expect(a.mkEncryptedB64).not.toBe(c.mkEncryptedB64)
    expect(await vault.openPasswordBox(a.saltB64, a.mkEncryptedB64, 'pw')).toEqual(mk())
  })

  it('AsymPrivBlob: 6464 bytes; a changed byte fails', async () => {
    const blob = await vault.sealAsymPriv(kem(), dsa(), mk())
    expect(blob).toHaveLength(6464)
    const opened = await vault.openAsymPriv(blob, mk())
    expect([opened.kemPrivateKey, opened.dsaPrivateKey]).toEqual([kem(), dsa()])
    blob[100] ^= 1
    await expect(vault.openAsymPriv(blob, mk())).rejects.toMatchObject({ name: 'OperationError' })
  })

  it('legacy sealed keys: 6452 bytes with salt and IV apart; never asks the native command', async () => {
    const sealed = await vault.sealLegacyKeys(kem(), dsa(), 'pw')
    expect([sealed.encrypted.length, sealed.salt.length, sealed.iv.length]).toEqual([6452, 16, 12])
    const opened = await vault.openLegacyKeys(sealed.encrypted, sealed.salt, sealed.iv, 'pw')
    expect(opened.kemPrivateKey).toEqual(kem())
    expect(invoke).not.toHaveBeenCalled()
  })

  it.each([
    ['LocalMkBlob of 43 bytes', () => vault.openLocalMk(new Uint8Array(43), 'pw', 'u'), 'MK 密文格式无效'],
    ['27-byte password box', () => vault.openPasswordBox('AAAA', toBase64(new Uint8Array(27)), 'pw'), '密码盒 MK 密文格式无效'],
    ['27-byte AsymPrivBlob', () => vault.openAsymPriv(new Uint8Array(27), new Uint8Array(32)), 'asym 密文格式无效'],
  ])('refuses a %s before deriving any key', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(new Error(message))
    expect(invoke).not.toHaveBeenCalled()
  })

  it('a 44-byte LocalMkBlob reaches decryption', async () => {
    await expect(vault.openLocalMk(new Uint8Array(44), 'pw', 'u')).rejects.toMatchObject({ name: 'OperationError' })
  })
})

describe('master key handling', () => {
  it('generateMasterKey gives 32 fresh random bytes', () => {
    expect(vault.generateMasterKey()).toHaveLength(32)
    expect(vault.generateMasterKey()).not.toEqual(vault.generateMasterKey())
  })

  it.each([[null], [undefined], [new Uint8Array(0)]])('wipeBytes(%s) does nothing', (value) => {
    expect(() => vault.wipeBytes(value)).not.toThrow()
  })

  it('wipeBytes zeroes a key in place', () => {
    const key = new Uint8Array([1, 2, 3])
    vault.wipeBytes(key)
    expect(Array.from(key)).toEqual([0, 0, 0])
  })
})
