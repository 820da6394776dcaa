import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { TOKEN_STORAGE_KEY, USER_ID_STORAGE_KEY } from '@/api/local-session'
import { useSessionStore } from './session'

const key = (n = 1184, fill = 7) => new Uint8Array(n).fill(fill)

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

describe('session store', () => {
  it('starts empty', () => {
    const s = useSessionStore()
    expect([s.currentUserId, s.authToken, s.kemPrivateKey, s.targetUserId, s.isTofuVerified]).toEqual(['', '', null, '', false])
    expect([s.hasTarget, s.canSendSecureFile, s.hasInMemoryPrivateKeys]).toEqual([false, false, false])
  })

  it('setSessionAfterLogin stores the token and the untrimmed id, keeps copies of the keys', () => {
    const s = useSessionStore()
    const kem = key(2400, 1)
    s.setSessionAfterLogin('tok', '  alice ', kem, key(4032, 2))
    kem.fill(0)
    expect(s.currentUserId).toBe('alice')
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBe('tok')
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('  alice ')
    expect(s.kemPrivateKey![0]).toBe(1)
    expect(s.hasInMemoryPrivateKeys).toBe(true)
  })

  it.each([
    ['empty id', ' ', key(), 'FP', 'targetUserId 不能为空'],
    ['empty fingerprint', 'bob', key(), '  ', 'targetFingerprint 不能为空'],
    ['key not bytes', 'bob', [1, 2, 3] as unknown as Uint8Array, 'FP', 'target publicKey 必须是 Uint8Array'],
    ['short key', 'bob', key(1183), 'FP', 'target publicKey 长度非法: 1183，期望 1184'],
  ])('setTarget refuses %s and leaves the old target and its confirmation', (_name, id, pk, fp, message) => {
    const s = useSessionStore()
    s.setCurrentUser('alice')
    s.setTarget('carol', key(), 'OLD')
    s.verifyTofu()
    expect(() => s.setTarget(id, pk, fp)).toThrow(message)
    expect([s.targetUserId, s.targetFingerprint, s.isTofuVerified]).toEqual(['carol', 'OLD', true])
  })

  it('every setTarget needs a new confirmation, also for the same target', () => {
    const s = useSessionStore()
    s.setCurrentUser(' alice ')
    const pk = key()
    s.setTarget(' bob ', pk, ' AA:BB ')
    pk.fill(0)
    expect([s.targetUserId, s.targetFingerprint, s.targetPublicKey![0]]).toEqual(['bob', 'AA:BB', 7])
    s.verifyTofu()
    expect(s.canSendSecureFile).toBe(true)
    s.setTarget('bob', key(), 'AA:BB')
    expect([s.isTofuVerified, s.canSendSecureFile]).toEqual([false, false])
  })

  it('verifyTofu needs a complete target', () => {
    expect(() => useSessionStore().verifyTofu()).toThrow('目标会话信息不完整，无法确认 TOFU')
  })

  it('updateTargetFingerprint clears the confirmation only on a change', () => {
    const s = useSessionStore()
    s.setTarget('bob', key(), 'AA')
    s.verifyTofu()
    s.updateTargetFingerprint(' AA ')
    expect(s.isTofuVerified).toBe(true)
    s.updateTargetFingerprint('BB')
    expect([s.targetFingerprint, s.isTofuVerified]).toEqual(['BB', false])
    expect(() => s.updateTargetFingerprint('')).toThrow('targetFingerprint 不能为空')
  })

  it('resetAll empties the store, removes the token and keeps the user id', () => {
    const s = useSessionStore()
    s.setSessionAfterLogin('tok', 'alice', key(2400), key(4032))
    s.setTarget('bob', key(), 'AA')
    s.resetAll()
    expect([s.currentUserId, s.authToken, s.kemPrivateKey, s.dsaPrivateKey, s.targetUserId, s.targetPublicKey]).toEqual([
      '', '', null, null, '', null,
    ])
    expect(localStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull()
    expect(localStorage.getItem(USER_ID_STORAGE_KEY)).toBe('alice')
  })

  it('restoreTokenFromStorage reads both items, trimming the id', () => {
    localStorage.setItem(TOKEN_STORAGE_KEY, 'tok')
    localStorage.setItem(USER_ID_STORAGE_KEY, ' alice ')
    const s = useSessionStore()
    s.restoreTokenFromStorage()
    expect([s.authToken, s.currentUserId]).toEqual(['tok', 'alice'])
  })
})
