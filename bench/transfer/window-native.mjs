// The native download called straight from the window's page, with no listener and no screen update:
// the ceiling that the receiving view is measured against. The transfer is sealed here under a key the
// bench knows (no key exchange), chunk by chunk from the source file, and stored with the user's token.
import { randomUUID, webcrypto } from 'node:crypto'
import { open } from 'node:fs/promises'

import { CHUNK_SIZE } from '../../tests/e2e/lib/transfer.js'

const subtle = webcrypto.subtle

// Seals `source` as a sender would (IV ‖ ciphertext ‖ tag, associated data "<file id>_<index>"),
// uploads its chunks and records the transfer from `senderId` (the token's user) to `receiverId`, so that
// the sender may download it; resolves with what the command needs.
export async function sealFileForBareDownload(serverUrl, { token, senderId, receiverId }, source, size) {
  const raw = webcrypto.getRandomValues(new Uint8Array(32))
  const key = await subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt'])
  const fileId = randomUUID()
  const total = Math.ceil(size / CHUNK_SIZE)
  const handle = await open(source, 'r')
  try {
    const plain = Buffer.alloc(CHUNK_SIZE)
    for (let i = 0; i < total; i++) {
      const { bytesRead } = await handle.read(plain, 0, CHUNK_SIZE, i * CHUNK_SIZE)
      const iv = webcrypto.getRandomValues(new Uint8Array(12))
      const aad = new TextEncoder().encode(`${fileId}_${i}`)
      const sealed = await subtle.encrypt({ name: 'AES-GCM', iv, additionalData: aad }, key, plain.subarray(0, bytesRead))
      const form = new FormData()
      form.append('file_id', fileId)
      form.append('chunk_index', String(i))
      form.append('file', new Blob([iv, new Uint8Array(sealed)]), `bare.bin.part.${i}`)
      const response = await fetch(`${serverUrl}/files/upload_chunk`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}` },
        body: form,
      })
      if (!response.ok) throw new Error(`sealing chunk ${i}: ${response.status} ${await response.text()}`)
    }
  } finally {
    await handle.close()
  }
  // No key exchange here: the KEM field only has to have its size.
  const kem = Buffer.alloc(1088).toString('base64')
  const record = new FormData()
  const fields = { file_id: fileId, sender_id: senderId, receiver_id: receiverId, total_chunks: String(total),
    global_signature: kem, kem_ciphertext: kem, file_name: 'bare.bin', file_size: String(size) }
  for (const [name, value] of Object.entries(fields)) record.append(name, value)
  const response = await fetch(`${serverUrl}/files/finalize`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: record })
  if (!response.ok) throw new Error(`recording the bare transfer: ${response.status} ${await response.text()}`)
  return { fileId, aesKey: Array.from(raw), totalChunks: total, expectedPlainSize: size }
}

// Runs `stream_decrypt_batch` from the page into `path`; resolves with { seconds, MBps, firstChunkMs }.
// A listener only notes when the first chunk is reported written (nothing is drawn): the time the
// native side needs before the first progress, to set against the window's.
export async function bareDownload(driver, { path, sealed, baseUrl, size }) {
  const result = await driver.executeAsyncScript(
    `const [args, done] = arguments
     const ipc = globalThis.__TESSAVANE_IPC__
     let first = null
     ipc.listen('decrypt-progress', () => { if (first === null) first = performance.now() }).then((unlisten) => {
       const started = performance.now()
       ipc.invoke('stream_decrypt_batch', args).then(
         () => done({ seconds: (performance.now() - started) / 1000, firstChunkMs: Math.round(first - started) }),
         (e) => done({ error: String(e) })).finally(unlisten)
     })`,
    {
      path,
      aesKey: sealed.aesKey,
      fileId: sealed.fileId,
      baseUrl,
      authHeader: await driver.executeScript(`return 'Bearer ' + localStorage.getItem('tessavane_auth_token')`),
      totalChunks: sealed.totalChunks,
      expectedPlainSize: sealed.expectedPlainSize,
    },
  )
  if (result.error) throw new Error(`bare download: ${result.error}`)
  return { seconds: +result.seconds.toFixed(2), MBps: +(size / 1e6 / result.seconds).toFixed(1), firstChunkMs: result.firstChunkMs }
}
