/**
 * One chunk of an upload, from the picked file to the server: its slice read, sealed under a fresh IV,
 * put in its multipart request and sent with retries. The same job runs in the page or in an upload
 * worker; only how the request is sent differs.
 *
 * Exports: ChunkJobContext, ChunkJobEvents, sendChunk(context, index, events, signal?) -> stored bytes.
 */
import { buildChunkUpload, type ChunkUpload } from '@/api/endpoints'
import { CHUNK_SIZE, CryptoStream } from '@/crypto/crypto-stream'
import { fetchWithRetry } from './fetch-with-retry'

/** The part of a picked File that the job reads. */
export interface ChunkSource {
  readonly name: string
  readonly size: number
  slice(start: number, end: number): Blob
}

export interface ChunkJobContext {
  file: ChunkSource
  fileId: string
  key: CryptoKey
  /** Sends one chunk request; answers whatever the server says. */
  post(upload: ChunkUpload, signal?: AbortSignal): Promise<Response>
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>
}

export interface ChunkJobEvents {
  /** The chunk is sealed under this IV and about to be sent. */
  sealed(iv: Uint8Array): void
}

/**
 * The request of one chunk (IV ‖ ciphertext ‖ tag in the form). Its own function so that the plaintext
 * and ciphertext buffers are garbage once it returns, and a chunk waiting on the network holds only its
 * request body.
 */
async function sealChunk(context: ChunkJobContext, index: number, events: ChunkJobEvents, signal?: AbortSignal) {
  const { file, fileId, key } = context
  const start = index * CHUNK_SIZE
  const plain = await file.slice(start, Math.min(start + CHUNK_SIZE, file.size)).arrayBuffer()
  signal?.throwIfAborted()
  const { ciphertext, iv } = await CryptoStream.encryptChunk(plain, key, fileId, index)
  events.sealed(iv)
  return { upload: buildChunkUpload(fileId, index, [iv, ciphertext], file.name), size: iv.length + ciphertext.length }
}

/** Seals and sends chunk `index`; resolves with the bytes stored (IV, ciphertext and tag). */
export async function sendChunk(
  context: ChunkJobContext,
  index: number,
  events: ChunkJobEvents,
  signal?: AbortSignal,
): Promise<number> {
  const sealed = await sealChunk(context, index, events, signal)
  await fetchWithRetry((abort) => context.post(sealed.upload, abort), { signal, sleep: context.sleep })
  return sealed.size
}
