/**
 * Key material of one test account as the server and a device would hold it: a master key, the two
 * private keys (random bytes of the real sizes), the server's password box and sealed keys, and the
 * device's own sealed master key.
 * Exports: TestAccount, makeTestAccount(userId, password), fakePorts().
 */
import { vi } from 'vitest'
import { toBase64 } from '@/crypto/base64'
import { generateMasterKey, sealAsymPriv, sealLocalMk, sealPasswordBox } from '@/vault'
import type { AccountPorts, SessionPort } from '../ports'

export interface TestAccount {
  userId: string
  password: string
  masterKey: Uint8Array
  kemPrivateKey: Uint8Array
  dsaPrivateKey: Uint8Array
  asymPriv: Uint8Array
  localMk: Uint8Array
  /** The key-backup answer of the server. */
  backup: { password_box_salt: string; mk_encrypted_by_password: string; asym_priv_encrypted: string }
}

export async function makeTestAccount(userId: string, password: string): Promise<TestAccount> {
  const masterKey = generateMasterKey()
  const kemPrivateKey = crypto.getRandomValues(new Uint8Array(2400))
  const dsaPrivateKey = crypto.getRandomValues(new Uint8Array(4032))
  const asymPriv = await sealAsymPriv(kemPrivateKey, dsaPrivateKey, masterKey)
  const box = await sealPasswordBox(masterKey, password)
  const local = await sealLocalMk(masterKey, password, userId)
  return {
    userId,
    password,
    masterKey: new Uint8Array(masterKey),
    kemPrivateKey,
    dsaPrivateKey,
    asymPriv,
    localMk: local.blob,
    backup: {
      password_box_salt: box.saltB64,
      mk_encrypted_by_password: box.mkEncryptedB64,
      asym_priv_encrypted: toBase64(asymPriv),
    },
  }
}

/** Ports that record what the flows asked of the page; the session is the real store when given. */
export function fakePorts(session: SessionPort) {
  const ports = {
    session,
    navigate: vi.fn(async (_path: string) => undefined),
    alert: vi.fn((_text: string) => undefined),
  } satisfies AccountPorts
  return ports
}
