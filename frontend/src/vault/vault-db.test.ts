import { IDBFactory } from 'fake-indexeddb'
import { beforeEach, describe, expect, it } from 'vitest'
import * as db from './vault-db'

const bytes = (n: number, fill = 1) => new Uint8Array(n).fill(fill)

beforeEach(() => {
  db.forgetVaultConnection()
  globalThis.indexedDB = new IDBFactory()
})

async function rawRecord(id: string): Promise<Record<string, unknown> | undefined> {
  const conn = await db.openVaultDb()
  return new Promise((resolve) => {
    const req = conn.transaction('MyPrivateKeys').objectStore('MyPrivateKeys').get(id)
    req.onsuccess = () => resolve(req.result)
  })
}

async function putRaw(record: Record<string, unknown>): Promise<void> {
  const conn = await db.openVaultDb()
  await new Promise((resolve) => {
    const tx = conn.transaction('MyPrivateKeys', 'readwrite')
    tx.objectStore('MyPrivateKeys').put(record)
    tx.oncomplete = resolve
  })
}

describe('vault database', () => {
  it('is TessavaneSandbox v1 with both stores, opened once for all callers', async () => {
    const [a, b] = await Promise.all([db.openVaultDb(), db.openVaultDb()])
    expect(a).toBe(b)
    expect([a.name, a.version]).toEqual(['TessavaneSandbox', 1])
    expect([...a.objectStoreNames].sort()).toEqual(['ContactFingerprints', 'MyPrivateKeys'])
    expect(a.transaction('ContactFingerprints').objectStore('ContactFingerprints').keyPath).toBe('contact_id')
  })

  it('writes records with trimmed ids, copies of the bytes and fields in order', async () => {
    const mkBlob = bytes(76)
    await db.putV2Record('  alice ', mkBlob, bytes(6464, 2))
    mkBlob.fill(9)
    const record = (await rawRecord('alice'))!
    expect(Object.keys(record)).toEqual(['user_id', 'format', 'mk_encrypted_local', 'asym_priv_encrypted', 'updated_at'])
    expect(record.mk_encrypted_local).toEqual(bytes(76))
    expect(typeof record.updated_at).toBe('number')
    expect(await db.getV2Record(' alice')).toEqual({ mkEncryptedLocal: bytes(76), asymPrivEncrypted: bytes(6464, 2) })
  })

  it.each([
    ['putV2Record', () => db.putV2Record(' ', bytes(1), bytes(1))],
    ['putLegacyRecord', () => db.putLegacyRecord('', bytes(1), bytes(16), bytes(12))],
    ['putPlainRecord', () => db.putPlainRecord('\t', bytes(1), bytes(1))],
  ])('%s refuses an empty id', async (_name, call) => {
    await expect(call()).rejects.toThrow('userId 不能为空')
  })

  it('one record per id: a v2 write replaces a legacy record', async () => {
    await db.putLegacyRecord('bob', bytes(6452), bytes(16), bytes(12))
    expect(await db.getLegacyRecord('bob')).not.toBeNull()
    await db.putV2Record('bob', bytes(76), bytes(6464))
    expect(await db.getLegacyRecord('bob')).toBeNull()
    expect(await db.getV2Record('bob')).not.toBeNull()
  })

  // Each row: a stored record, then what the three readers make of it.
  it.each([
    ['v2', { format: 'v2', mk_encrypted_local: bytes(76), asym_priv_encrypted: bytes(9) }, true, false, false],
    ['v2 with an empty blob', { format: 'v2', mk_encrypted_local: bytes(0), asym_priv_encrypted: bytes(9) }, false, false, false],
    ['other format', { format: 'v3', mk_encrypted_local: bytes(76), asym_priv_encrypted: bytes(9) }, false, false, false],
    ['legacy', { encrypted_private_keys: bytes(6452), salt: bytes(16), iv: bytes(12) }, false, true, false],
    ['legacy marked v2', { format: 'v2', encrypted_private_keys: bytes(6452), salt: bytes(16), iv: bytes(12) }, false, false, false],
    ['legacy without iv', { encrypted_private_keys: bytes(6452), salt: bytes(16) }, false, false, false],
    ['plain', { kem_private_key: bytes(2400), dsa_private_key: bytes(4032) }, false, false, true],
    ['plain beside sealed keys', { kem_private_key: bytes(2400), dsa_private_key: bytes(4032), encrypted_private_keys: bytes(1), salt: bytes(16), iv: bytes(12) }, false, true, false],
    ['plain missing a key', { kem_private_key: bytes(2400) }, false, false, false],
  ])('reads a %s record by its shape', async (_name, fields, asV2, asLegacy, asPlain) => {
    await putRaw({ user_id: 'u', ...fields, updated_at: 1 })
    expect((await db.getV2Record('u')) !== null).toBe(asV2)
    expect((await db.getLegacyRecord('u')) !== null).toBe(asLegacy)
    expect((await db.getPlainRecord('u')) !== null).toBe(asPlain)
  })

  it('readers give none for an empty or unknown id; delete ignores an empty id', async () => {
    await db.putPlainRecord('carol', bytes(2400), bytes(4032))
    for (const id of ['', '  ', 'nobody']) {
      expect(await db.getV2Record(id)).toBeNull()
      expect(await db.getLegacyRecord(id)).toBeNull()
      expect(await db.getPlainRecord(id)).toBeNull()
    }
    await db.deleteKeyRecord(' ')
    expect(await db.getPlainRecord('carol')).not.toBeNull()
    await db.deleteKeyRecord(' carol ')
    expect(await db.getPlainRecord('carol')).toBeNull()
  })
})
