/**
 * The device's key records in IndexedDB `TessavaneSandbox` v1, store `MyPrivateKeys` (key path `user_id`).
 * One record per user id; any write replaces the id's record whatever its shape. Three shapes:
 *   VaultRecordV2 (current)  user_id, format "v2", mk_encrypted_local, asym_priv_encrypted, updated_at
 *   VaultRecordLegacy        user_id, encrypted_private_keys, salt, iv, updated_at
 *   VaultRecordPlain (oldest) user_id, kem_private_key, dsa_private_key, updated_at (keys in the clear)
 * The database is opened once per page load; every caller shares that one opening.
 *
 * Exports: VAULT_DB_NAME, openVaultDb(), putV2Record(id, mkBlob, asymBlob), getV2Record(id),
 * putLegacyRecord(id, encrypted, salt, iv), getLegacyRecord(id), putPlainRecord(id, kemSk, dsaSk),
 * getPlainRecord(id), deleteKeyRecord(id), forgetVaultConnection() (tests).
 */
import { isBytes } from '@/crypto/bytes'

export const VAULT_DB_NAME = 'TessavaneSandbox'
export const VAULT_DB_VERSION = 1
export const KEY_STORE = 'MyPrivateKeys'
export const CONTACT_STORE = 'ContactFingerprints'

export interface VaultRecordV2 {
  user_id: string
  format: 'v2'
  mk_encrypted_local: Uint8Array
  asym_priv_encrypted: Uint8Array
  updated_at: number
}
export interface VaultRecordLegacy {
  user_id: string
  encrypted_private_keys: Uint8Array
  salt: Uint8Array
  iv: Uint8Array
  updated_at: number
}
export interface VaultRecordPlain {
  user_id: string
  kem_private_key: Uint8Array
  dsa_private_key: Uint8Array
  updated_at: number
}
type AnyRecord = Partial<VaultRecordV2 & VaultRecordLegacy & VaultRecordPlain> & { format?: unknown }

let opening: Promise<IDBDatabase> | null = null

export function openVaultDb(): Promise<IDBDatabase> {
  opening ??= new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(VAULT_DB_NAME, VAULT_DB_VERSION)
    request.onupgradeneeded = () => {
      const db = request.result
      if (!db.objectStoreNames.contains(KEY_STORE)) db.createObjectStore(KEY_STORE, { keyPath: 'user_id' })
      if (!db.objectStoreNames.contains(CONTACT_STORE)) db.createObjectStore(CONTACT_STORE, { keyPath: 'contact_id' })
    }
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error)
  })
  return opening
}

/** Drops the shared opening so the next call opens afresh (test isolation only). */
export function forgetVaultConnection(): void {
  void opening?.then((db) => db.close(), () => undefined)
  opening = null
}

async function inStore<T>(mode: IDBTransactionMode, run: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openVaultDb()
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction(KEY_STORE, mode)
    const request = run(tx.objectStore(KEY_STORE))
    let result: T
    request.onsuccess = () => {
      result = request.result
    }
    tx.oncomplete = () => resolve(result)
    tx.onerror = () => reject(tx.error ?? request.error)
    tx.onabort = () => reject(tx.error ?? request.error)
  })
}

function requiredId(userId: string): string {
  const id = String(userId ?? '').trim()
  if (id === '') throw new Error('userId 不能为空')
  return id
}

async function readRecord(userId: string): Promise<AnyRecord | null> {
  const id = String(userId ?? '').trim()
  if (id === '') return null
  const record = await inStore<AnyRecord | undefined>('readonly', (s) => s.get(id))
  return record ?? null
}

function filled(value: unknown): value is Uint8Array {
  return isBytes(value) && value.length > 0
}

export async function putV2Record(userId: string, mkEncryptedLocal: Uint8Array, asymPrivEncrypted: Uint8Array): Promise<void> {
  const record: VaultRecordV2 = {
    user_id: requiredId(userId),
    format: 'v2',
    mk_encrypted_local: new Uint8Array(mkEncryptedLocal),
    asym_priv_encrypted: new Uint8Array(asymPrivEncrypted),
    updated_at: Date.now(),
  }
  await inStore('readwrite', (s) => s.put(record))
}

export async function getV2Record(userId: string): Promise<{ mkEncryptedLocal: Uint8Array; asymPrivEncrypted: Uint8Array } | null> {
  const r = await readRecord(userId)
  if (!r || r.format !== 'v2' || !filled(r.mk_encrypted_local) || !filled(r.asym_priv_encrypted)) return null
  return { mkEncryptedLocal: r.mk_encrypted_local, asymPrivEncrypted: r.asym_priv_encrypted }
}

export async function putLegacyRecord(userId: string, encrypted: Uint8Array, salt: Uint8Array, iv: Uint8Array): Promise<void> {
  const record: VaultRecordLegacy = {
    user_id: requiredId(userId),
    encrypted_private_keys: new Uint8Array(encrypted),
    salt: new Uint8Array(salt),
    iv: new Uint8Array(iv),
    updated_at: Date.now(),
  }
  await inStore('readwrite', (s) => s.put(record))
}

export async function getLegacyRecord(userId: string): Promise<{ encrypted: Uint8Array; salt: Uint8Array; iv: Uint8Array } | null> {
  const r = await readRecord(userId)
  if (!r || r.format === 'v2' || !filled(r.encrypted_private_keys) || r.salt == null || r.iv == null) return null
  return { encrypted: r.encrypted_private_keys, salt: r.salt, iv: r.iv }
}

export async function putPlainRecord(userId: string, kemPrivateKey: Uint8Array, dsaPrivateKey: Uint8Array): Promise<void> {
  const record: VaultRecordPlain = {
    user_id: requiredId(userId),
    kem_private_key: new Uint8Array(kemPrivateKey),
    dsa_private_key: new Uint8Array(dsaPrivateKey),
    updated_at: Date.now(),
  }
  await inStore('readwrite', (s) => s.put(record))
}

export async function getPlainRecord(userId: string): Promise<VaultRecordPlain | null> {
  const r = await readRecord(userId)
  if (!r || 'encrypted_private_keys' in r || r.kem_private_key == null || r.dsa_private_key == null) return null
  return r as VaultRecordPlain
}

export async function deleteKeyRecord(userId: string): Promise<void> {
  const id = String(userId ?? '').trim()
  if (id === '') return
  await inStore('readwrite', (s) => s.delete(id))
}
