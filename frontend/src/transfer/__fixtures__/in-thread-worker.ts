/**
 * A stand-in for the upload Worker in unit tests: the same worker code (`serveChunkJobs`) served in the
 * test's own thread, with messages delivered asynchronously in order as a worker's are. Counts the workers
 * made and ended, and can fail as a whole the way a worker whose script will not load does.
 */
import type { FromChunkWorker, ToChunkWorker, ChunkWorkerScope } from '../chunk-worker'
import { serveChunkJobs } from '../chunk-worker'

export class InThreadWorker {
  static created: InThreadWorker[] = []
  /** When set, every new worker fails as a whole with this message instead of serving. */
  static failWith: string | null = null

  onmessage: ((event: MessageEvent<FromChunkWorker>) => void) | null = null
  onerror: ((event: ErrorEvent) => void) | null = null
  terminated = false
  private readonly scope: ChunkWorkerScope = {
    onmessage: null,
    postMessage: (message) => this.deliver(() => this.onmessage?.({ data: message } as MessageEvent<FromChunkWorker>)),
  }

  constructor() {
    InThreadWorker.created.push(this)
    const failure = InThreadWorker.failWith
    if (failure === null) serveChunkJobs(this.scope)
    else this.deliver(() => this.onerror?.(new ErrorEvent('error', { message: failure, cancelable: true })))
  }

  postMessage(message: ToChunkWorker): void {
    this.deliver(() => this.scope.onmessage?.({ data: message } as MessageEvent<ToChunkWorker>))
  }

  terminate(): void {
    this.terminated = true
  }

  private deliver(handle: () => void) {
    setTimeout(() => {
      if (!this.terminated) handle()
    }, 0)
  }

  static reset(): void {
    InThreadWorker.created = []
    InThreadWorker.failWith = null
  }
}
