import { describe, expect, it, vi } from 'vitest'
import { DsaEngine } from './dsa-engine'
import { embeddedKemPublicKey } from './fingerprint'
import { KemEngine, keyFingerprint } from './key-storage'

describe('KemEngine', () => {
  it('makes key pairs of FIPS 203 sizes whose secrets agree', async () => {
    const { publicKey, privateKey } = await KemEngine.generateKeyPair()
    expect([publicKey.length, privateKey.length]).toEqual([1184, 2400])
    const { ciphertext, sharedSecret } = await KemEngine.encapsulateSecret(publicKey)
    expect([ciphertext.length, sharedSecret.length]).toEqual([1088, 32])
    expect(await KemEngine.decapsulateSecret(ciphertext, privateKey)).toEqual(sharedSecret)
    // The private key carries its public key (FIPS 203 layout), which the vault relies on.
    expect(embeddedKemPublicKey(privateKey)).toEqual(publicKey)
  })

  it('a changed ciphertext of the right length still yields a 32-byte secret (implicit rejection)', async () => {
    const { publicKey, privateKey } = await KemEngine.generateKeyPair()
    const { ciphertext, sharedSecret } = await KemEngine.encapsulateSecret(publicKey)
    ciphertext[10] ^= 0xff
    const other = await KemEngine.decapsulateSecret(ciphertext, privateKey)
    expect(other).toHaveLength(32)
    expect(other).not.toEqual(sharedSecret)
  })

  it.each([
    ['1183-byte key', () => KemEngine.encapsulateSecret(new Uint8Array(1183)), 'publicKey 长度非法: 1183，期望 1184 字节'],
    ['key not bytes', () => KemEngine.encapsulateSecret('pk' as never), 'publicKey 必须是 Uint8Array'],
    ['ciphertext not bytes', () => KemEngine.decapsulateSecret(null as never, 'x' as never), 'ciphertext 必须是 Uint8Array'],
    ['private key not bytes', () => KemEngine.decapsulateSecret(new Uint8Array(1), 'x' as never), 'privateKey 必须是 Uint8Array'],
    ['short ciphertext', () => KemEngine.decapsulateSecret(new Uint8Array(1087), new Uint8Array(2400)), 'ciphertext 长度非法: 1087，期望 1088 字节'],
    ['short private key', () => KemEngine.decapsulateSecret(new Uint8Array(1088), new Uint8Array(2399)), 'privateKey 长度非法: 2399，期望 2400 字节'],
  ])('passes argument errors through unwrapped: %s', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(new Error(message))
  })

  it('wraps engine failures and keeps the cause', async () => {
    // A public key whose coefficients are out of range fails the FIPS 203 modulus check.
    const bad = new Uint8Array(1184).fill(0xff)
    const err = await KemEngine.encapsulateSecret(bad).catch((e: Error) => e)
    expect(err.message).toBe('密钥封装失败，请检查公钥格式与长度')
    expect(err.cause).toBeInstanceOf(Error)
  })

  it('wraps a key-generation failure after logging it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(() => {
      throw new Error('no entropy')
    })
    const err = await KemEngine.generateKeyPair().catch((e: Error) => e)
    expect(err.message.startsWith('密钥生成失败')).toBe(true)
    expect((err.cause as Error).message).toBe('no entropy')
    expect(errors.mock.calls[0][0]).toBe('🚨 密钥生成失败:')
  })
})

describe('DsaEngine', () => {
  it('makes FIPS 204 key pairs that sign and verify', () => {
    const { publicKey, privateKey } = DsaEngine.generateKeyPair()
    expect([publicKey.length, privateKey.length]).toEqual([1952, 4032])
    const message = new TextEncoder().encode('hello')
    const signature = DsaEngine.sign(message, privateKey)
    expect(DsaEngine.verify(signature, message, publicKey)).toBe(true)
    expect(DsaEngine.verify(signature, new TextEncoder().encode('hellp'), publicKey)).toBe(false)
  })
})

describe('keyFingerprint', () => {
  it.each([
    [Uint8Array.from({ length: 1184 }, (_, i) => i * 17), '00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF'],
    [new Uint8Array([0x0a, 0xbc]), '0A:BC'],
    [new Uint8Array([]), ''],
  ])('%#', (key, expected) => expect(keyFingerprint(key)).toBe(expected))

  it('has 47 upper-case characters for a real key', async () => {
    const fp = keyFingerprint((await KemEngine.generateKeyPair()).publicKey)
    expect(fp).toHaveLength(47)
    expect(fp).toBe(fp.toUpperCase())
  })
})
