/**
 * One chunk of an upload, from the picked file to the server: its slice read and checked to hold exactly
 * its share of the size the upload started with, sealed under a fresh IV, put in its multipart request
 * and sent with retries. The same job runs in the page or in an upload worker; only how the request is
 * sent differs.
 *
 * Exports: FILE_CHANGED_MESSAGE, ChunkSource, ChunkJobContext, ChunkJobEvents, sendChunk(context, index, events,
 * signal?) -> stored bytes.
 */
import { buildChunkUpload, type ChunkUpload } from '@/api/endpoints'
import { CHUNK_SIZE, CryptoStream } from '@/crypto/crypto-stream'
import { fetchWithRetry } from './fetch-with-retry'

/** A slice that no longer holds what the file held when the upload started. */
export const FILE_CHANGED_MESSAGE = '文件在发送过程中被修改或无法读取，请重新选择文件'

/** The part of a picked File that the job reads. */
export interface ChunkSource {
  readonly name: string
  readonly size: number
  slice(start: number, end: number): Blob
}

export interface ChunkJobContext {
  file: ChunkSource
  /** The file's size when the upload started; every slice must hold exactly its share of it. */
  size: number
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
 * Bytes `start` to `end` of the file, counted through the slice's stream. The web view checks a picked
 * file's modification time only to the second, and the array of a slice of a file cut within that second
 * comes back at full length padded with zeros; the stream yields what is really there. A slice that is
 * short, long or unreadable means the file changed under the upload. (A rewrite that keeps the size
 * within that same second cannot be told from here: its new bytes go out as the file's.)
 */
async function readSlice(file: ChunkSource, start: number, end: number): Promise<Uint8Array> {
  const bytes = new Uint8Array(end - start)
  const filled = await streamInto(file.slice(start, end), bytes).catch(() => -1)
  if (filled !== bytes.length) throw new Error(FILE_CHANGED_MESSAGE)
  return bytes
}

/** Copies the blob's stream into `bytes`: the count copied, or -1 when the stream holds more. */
async function streamInto(blob: Blob, bytes: Uint8Array): Promise<number> {
  const reader = blob.stream().getReader()
  let filled = 0
  for (let part = await reader.read(); !part.done; part = await reader.read()) {
    if (filled + part.value.length > bytes.length) {
      await reader.cancel()
      return -1
    }
    bytes.set(part.value, filled)
    filled += part.value.length
  }
  return filled
}

/**
 * The request of one chunk (IV ‖ ciphertext ‖ tag in the form). Its own function so that the plaintext
 * and ciphertext buffers are garbage once it returns, and a chunk waiting on the network holds only its
 * request body.
 */
async function sealChunk(context: ChunkJobContext, index: number, events: ChunkJobEvents, signal?: AbortSignal) {
  const { file, size, fileId, key } = context
  const start = index * CHUNK_SIZE
  const plain = await readSlice(file, start, Math.min(start + CHUNK_SIZE, size))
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
