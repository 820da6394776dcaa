// A dedicated upload worker: serves the chunk jobs its page hands it.
import { serveChunkJobs, type ChunkWorkerScope } from './chunk-worker'

serveChunkJobs(self as unknown as ChunkWorkerScope)
