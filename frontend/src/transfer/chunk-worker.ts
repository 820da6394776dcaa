/**
 * The worker side of an upload's chunk jobs: reading, sealing and building each request off the page's
 * thread, which stays free to draw. The page opens the worker once per upload with the file, the file
 * key and the sign-in token, then hands it chunk indexes; the worker answers each one with "sealed"
 * (its IV, for the page's console) and then "stored" or "failed", and tells the page of every 401
 * answer, which the page reports as it does its own requests' (under the token the upload was opened with).
 *
 * Exports: ChunkWorkerOpen, ToChunkWorker, FromChunkWorker, ChunkWorkerScope, serveChunkJobs(scope).
 */
import { CryptoStream } from '@/crypto/crypto-stream'
import { sendChunk, type ChunkJobContext, type ChunkSource } from './chunk-job'

export interface ChunkWorkerOpen {
  type: 'open'
  file: ChunkSource
  /** The file's size when the upload started. */
  size: number
  fileId: string
  /** The file key's raw bytes; the worker imports them for encryption only. */
  rawKey: Uint8Array
  /** Where chunk requests go, and the bearer token they carry (fixed for the upload). */
  url: string
  token: string | null
}

export type ToChunkWorker = ChunkWorkerOpen | { type: 'send'; index: number } | { type: 'abort'; index: number }

export type FromChunkWorker =
  | { type: 'sealed'; index: number; iv: Uint8Array }
  | { type: 'stored'; index: number; size: number }
  | { type: 'failed'; index: number; message: string }
  | { type: 'unauthorized' }

/** What the worker needs of its global scope (a dedicated worker's `self`, or a test's stand-in). */
export interface ChunkWorkerScope {
  postMessage(message: FromChunkWorker): void
  onmessage: ((event: MessageEvent<ToChunkWorker>) => void) | null
}

function contextFor(open: ChunkWorkerOpen, key: CryptoKey, scope: ChunkWorkerScope): ChunkJobContext {
  const authorization: Record<string, string> = open.token ? { Authorization: `Bearer ${open.token}` } : {}
  return {
    file: open.file,
    size: open.size,
    fileId: open.fileId,
    key,
    post: async (upload, signal) => {
      const response = await fetch(open.url, {
        method: 'POST',
        headers: { 'Content-Type': upload.contentType, ...authorization },
        body: upload.body,
        signal,
      })
      if (response.status === 401) scope.postMessage({ type: 'unauthorized' })
      return response
    },
  }
}

function failure(index: number, error: unknown): FromChunkWorker {
  const message = error instanceof Error ? error.message : String((error as { message?: unknown } | null)?.message ?? '')
  return { type: 'failed', index, message }
}

export function serveChunkJobs(scope: ChunkWorkerScope): void {
  let context: Promise<ChunkJobContext> | null = null
  const running = new Map<number, AbortController>()

  async function run(index: number, controller: AbortController) {
    try {
      if (!context) throw new Error('upload worker used before it was opened')
      const size = await sendChunk(await context, index, { sealed: (iv) => scope.postMessage({ type: 'sealed', index, iv }) }, controller.signal)
      scope.postMessage({ type: 'stored', index, size })
    } catch (error) {
      scope.postMessage(failure(index, error))
    } finally {
      running.delete(index)
    }
  }

  scope.onmessage = ({ data }) => {
    switch (data.type) {
      case 'open':
        context = CryptoStream.importAesKey(data.rawKey).then((key) => contextFor(data, key, scope))
        // A failed import is answered per chunk; keep it from counting as unhandled meanwhile.
        context.catch(() => undefined)
        break
      case 'send': {
        const controller = new AbortController()
        running.set(data.index, controller)
        void run(data.index, controller)
        break
      }
      case 'abort':
        running.get(data.index)?.abort(new Error('aborted'))
        break
    }
  }
}
