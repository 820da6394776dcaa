/**
 * Where an upload's chunk jobs run. In the window they run in a few dedicated workers, so that reading and
 * sealing a chunk and building its request leave the page's thread free to draw; where no Worker exists
 * (unit tests) they run in the page. Either way a job answers with the bytes stored or fails with the
 * same errors, and an aborted job fails with its signal's reason once its request has stopped.
 *
 * Exports: ChunkRunner, ChunkRunnerSetup, inPageChunkRunner(setup), workerChunkRunner(setup, count,
 * createWorker), openChunkRunner(setup, count).
 */
import { endpointUrl, paths, uploadChunk as postChunk } from '@/api/endpoints'
import { getStoredToken, reportUnauthorized } from '@/api/client'
import { sendChunk, type ChunkJobEvents, type ChunkSource } from './chunk-job'
import type { ChunkWorkerOpen, FromChunkWorker, ToChunkWorker } from './chunk-worker'

export interface ChunkRunner {
  /** Seals and sends chunk `index`; resolves with the bytes stored. */
  send(index: number, events: ChunkJobEvents, signal?: AbortSignal): Promise<number>
  /** Ends the runner once no job runs any more. */
  close(): void
}

export interface ChunkRunnerSetup {
  file: ChunkSource
  /** The file's size when the upload started. */
  size: number
  fileId: string
  key: CryptoKey
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>
}

export function inPageChunkRunner(setup: ChunkRunnerSetup): ChunkRunner {
  const context = { ...setup, post: postChunk }
  return {
    send: (index, events, signal) => sendChunk(context, index, events, signal),
    close: () => undefined,
  }
}

/** What the runner needs of a Worker. */
export interface ChunkWorkerHandle {
  postMessage(message: ToChunkWorker): void
  onmessage: ((event: MessageEvent<FromChunkWorker>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  terminate(): void
}

interface Job {
  events: ChunkJobEvents
  signal?: AbortSignal
  lane: Lane
  resolve(size: number): void
  reject(error: unknown): void
  /** Stops listening to the job's signal. */
  release(): void
}

interface Lane {
  worker: ChunkWorkerHandle
  /** Set once the worker has failed as a whole; its jobs and any later ones fail with it. */
  broken?: Error
}

/** `count` workers, each job given to the one with the fewest jobs. */
export async function workerChunkRunner(
  setup: ChunkRunnerSetup,
  count: number,
  createWorker: () => ChunkWorkerHandle,
): Promise<ChunkRunner> {
  const url = endpointUrl(paths.uploadChunk)
  const open: ChunkWorkerOpen = {
    type: 'open',
    file: setup.file,
    size: setup.size,
    fileId: setup.fileId,
    rawKey: new Uint8Array(await crypto.subtle.exportKey('raw', setup.key)),
    url,
    token: getStoredToken(),
  }
  const jobs = new Map<number, Job>()

  const finish = (index: number) => {
    const job = jobs.get(index)
    if (job) {
      jobs.delete(index)
      job.release()
    }
    return job
  }

  const onMessage = (message: FromChunkWorker) => {
    if (message.type === 'unauthorized') return reportUnauthorized(url, open.token)
    if (message.type === 'sealed') {
      jobs.get(message.index)?.events.sealed(message.iv)
      return
    }
    const job = finish(message.index)
    if (!job) return
    if (message.type === 'stored') return job.resolve(message.size)
    job.reject(job.signal?.aborted ? job.signal.reason : new Error(message.message))
  }

  const lanes: Lane[] = Array.from({ length: count }, () => {
    const lane: Lane = { worker: createWorker() }
    lane.worker.onmessage = (event) => onMessage(event.data)
    lane.worker.onerror = (event) => {
      event.preventDefault()
      lane.broken = new Error(event.message || '上传线程异常')
      for (const [index, job] of jobs) if (job.lane === lane) finish(index)?.reject(lane.broken)
    }
    lane.worker.postMessage(open)
    return lane
  })

  return {
    send(index, events, signal) {
      return new Promise<number>((resolve, reject) => {
        if (signal?.aborted) return reject(signal.reason)
        const load = (lane: Lane) => [...jobs.values()].filter((job) => job.lane === lane).length
        const lane = lanes.reduce((best, next) => (load(next) < load(best) ? next : best))
        if (lane.broken) return reject(lane.broken)
        // Aborting stops the worker's request; the job ends when the worker says it has.
        const onAbort = () => lane.worker.postMessage({ type: 'abort', index })
        signal?.addEventListener('abort', onAbort, { once: true })
        const release = () => signal?.removeEventListener('abort', onAbort)
        jobs.set(index, { events, signal, lane, resolve, reject, release })
        lane.worker.postMessage({ type: 'send', index })
      })
    },
    close() {
      for (const lane of lanes) lane.worker.terminate()
    },
  }
}

/** Workers where the page can start them, else the page itself. */
export function openChunkRunner(setup: ChunkRunnerSetup, count: number): Promise<ChunkRunner> {
  if (typeof Worker !== 'function') return Promise.resolve(inPageChunkRunner(setup))
  const createWorker = () =>
    new Worker(new URL('./chunk-worker-entry.ts', import.meta.url), { type: 'module', name: 'upload' }) as ChunkWorkerHandle
  return workerChunkRunner(setup, count, createWorker)
}
