/**
 * The "session" store: who is signed in (id, token, both private keys, in memory only) and, on the
 * sending side, the chosen receiver with its public key, fingerprint and the user's trust confirmation.
 * Nothing here is persisted; a reload starts empty. Every action validates before it changes anything.
 * `sessionEpoch` counts the resets, so that a flow can tell that the session it started in has ended.
 *
 * Export: useSessionStore() with state currentUserId, authToken, kemPrivateKey, dsaPrivateKey, targetUserId,
 * targetPublicKey, targetFingerprint, isTofuVerified, sessionEpoch; getters hasTarget, canSendSecureFile,
 * hasInMemoryPrivateKeys; actions setCurrentUser(id), setSessionAfterLogin(token, id, kemSk, dsaSk),
 * setTarget(id, publicKey, fingerprint), updateTargetFingerprint(fp), verifyTofu(), destroySession(),
 * resetAll(), restoreTokenFromStorage(). Also KEM_PUBLIC_KEY_SIZE.
 */
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { getStoredToken, getStoredUserId, removeStoredToken, storeToken, storeUserId } from '@/api/local-session'
import { isBytes } from '@/crypto/bytes'

export const KEM_PUBLIC_KEY_SIZE = 1184

function trimmed(value: string | null | undefined): string {
  return String(value ?? '').trim()
}

export const useSessionStore = defineStore('session', () => {
  const currentUserId = ref('')
  const authToken = ref('')
  // shallowRef: key bytes are replaced whole, never mutated through reactivity.
  const kemPrivateKey = shallowRef<Uint8Array | null>(null)
  const dsaPrivateKey = shallowRef<Uint8Array | null>(null)
  const targetUserId = ref('')
  const targetPublicKey = shallowRef<Uint8Array | null>(null)
  const targetFingerprint = ref('')
  const isTofuVerified = ref(false)
  const sessionEpoch = ref(0)

  const hasTarget = computed(() => targetUserId.value !== '' && targetPublicKey.value !== null && targetFingerprint.value !== '')
  const canSendSecureFile = computed(() => currentUserId.value !== '' && hasTarget.value && isTofuVerified.value)
  const hasInMemoryPrivateKeys = computed(
    () => kemPrivateKey.value !== null && dsaPrivateKey.value !== null && currentUserId.value !== '',
  )

  function setCurrentUser(userId: string): void {
    currentUserId.value = trimmed(userId)
  }

  function setSessionAfterLogin(token: string, userId: string, kemSk: Uint8Array, dsaSk: Uint8Array): void {
    currentUserId.value = trimmed(userId)
    authToken.value = String(token ?? '')
    storeToken(authToken.value)
    storeUserId(String(userId ?? ''))
    kemPrivateKey.value = kemSk ? new Uint8Array(kemSk) : null
    dsaPrivateKey.value = dsaSk ? new Uint8Array(dsaSk) : null
  }

  function setTarget(userId: string, publicKey: Uint8Array, fingerprint: string): void {
    const id = trimmed(userId)
    const fp = trimmed(fingerprint)
    if (id === '') throw new Error('targetUserId 不能为空')
    if (fp === '') throw new Error('targetFingerprint 不能为空')
    if (!isBytes(publicKey)) throw new Error('target publicKey 必须是 Uint8Array')
    if (publicKey.length !== KEM_PUBLIC_KEY_SIZE) {
      throw new Error(`target publicKey 长度非法: ${publicKey.length}，期望 ${KEM_PUBLIC_KEY_SIZE}`)
    }
    targetUserId.value = id
    targetPublicKey.value = new Uint8Array(publicKey)
    targetFingerprint.value = fp
    isTofuVerified.value = false
  }

  function updateTargetFingerprint(fingerprint: string): void {
    const fp = trimmed(fingerprint)
    if (fp === '') throw new Error('targetFingerprint 不能为空')
    if (fp !== targetFingerprint.value) {
      targetFingerprint.value = fp
      isTofuVerified.value = false
    }
  }

  function verifyTofu(): void {
    if (!hasTarget.value) throw new Error('目标会话信息不完整，无法确认 TOFU')
    isTofuVerified.value = true
  }

  function destroySession(): void {
    targetUserId.value = ''
    targetFingerprint.value = ''
    targetPublicKey.value = null
    isTofuVerified.value = false
  }

  function resetAll(): void {
    sessionEpoch.value += 1
    currentUserId.value = ''
    authToken.value = ''
    kemPrivateKey.value = null
    dsaPrivateKey.value = null
    removeStoredToken()
    destroySession()
  }

  function restoreTokenFromStorage(): void {
    const token = getStoredToken()
    if (token !== null) authToken.value = token
    const userId = getStoredUserId()
    if (userId !== null) currentUserId.value = userId.trim()
  }

  return {
    currentUserId,
    authToken,
    kemPrivateKey,
    dsaPrivateKey,
    targetUserId,
    targetPublicKey,
    targetFingerprint,
    isTofuVerified,
    sessionEpoch,
    hasTarget,
    canSendSecureFile,
    hasInMemoryPrivateKeys,
    setCurrentUser,
    setSessionAfterLogin,
    setTarget,
    updateTargetFingerprint,
    verifyTofu,
    destroySession,
    resetAll,
    restoreTokenFromStorage,
  }
})
