/**
 * An in-memory stand-in for the transfer server's upload and list endpoints, to be installed as `fetch`
 * in unit tests. It stores uploaded chunks and transfer records, counts uploads in flight and requests
 * still alive, and lets a test answer any request itself first (`override`) or hold chunk uploads open
 * (`holdUploads`). As a real fetch does, an aborted request fails at once, however long its answer takes.
 */

export interface RecordedRequest {
  method: string
  path: string
  headers: Headers
  form?: FormData
}

export interface StoredChunk {
  fileId: string
  index: number
  partName: string
  partType: string
  bytes: Uint8Array
}

function indexOf(bytes: Uint8Array, needle: Uint8Array, from: number): number {
  for (let i = bytes.indexOf(needle[0], from); i >= 0 && i <= bytes.length - needle.length; i = bytes.indexOf(needle[0], i + 1)) {
    let j = 1
    while (j < needle.length && bytes[i + j] === needle[j]) j++
    if (j === needle.length) return i
  }
  return -1
}

/**
 * A multipart/form-data body read part by part as the server reads it. The test DOM's own
 * `Response.formData()` drops a file part whose bytes begin with CR or LF, which a sealed chunk's
 * random IV does now and then, so the fake server does not lean on it.
 */
function parseMultipart(body: Uint8Array, boundary: string): FormData {
  const encoder = new TextEncoder()
  const decoder = new TextDecoder()
  const delimiter = encoder.encode(`\r\n--${boundary}`)
  const headerEnd = encoder.encode('\r\n\r\n')
  const form = new FormData()
  // The body opens with the delimiter less its leading CRLF.
  let at = indexOf(body, delimiter.subarray(2), 0) + delimiter.length - 2
  while (at >= delimiter.length - 2 && decoder.decode(body.subarray(at, at + 2)) === '\r\n') {
    const headersEnd = indexOf(body, headerEnd, at + 2)
    const next = indexOf(body, delimiter, headersEnd + headerEnd.length)
    if (headersEnd < 0 || next < 0) break
    const headers = decoder.decode(body.subarray(at + 2, headersEnd))
    const content = body.slice(headersEnd + headerEnd.length, next)
    const name = /name="([^"]*)"/.exec(headers)?.[1] ?? ''
    const filename = /filename="([^"]*)"/.exec(headers)?.[1]
    const type = /^Content-Type: (.*)$/im.exec(headers)?.[1] ?? ''
    if (filename === undefined) form.append(name, decoder.decode(content))
    else form.append(name, new File([content], filename, { type }), filename)
    at = next + delimiter.length
  }
  return form
}

/** `answer`, or the signal's reason as soon as it aborts. */
function untilAborted<T>(answer: Promise<T>, signal?: AbortSignal | null): Promise<T> {
  if (!signal) return answer
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason)
    signal.addEventListener('abort', onAbort, { once: true })
    answer.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort))
  })
}

/** The form of a request body: a FormData as it is, a multipart byte body as the server would read it. */
async function formOf(init: RequestInit): Promise<FormData | undefined> {
  if (init.body instanceof FormData) return init.body
  const type = new Headers(init.headers).get('Content-Type') ?? ''
  const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(type)?.[1]
  if (!boundary || !(init.body instanceof Uint8Array)) return undefined
  return parseMultipart(init.body, boundary)
}

export class FakeTransferServer {
  readonly requests: RecordedRequest[] = []
  readonly chunks: StoredChunk[] = []
  readonly records: Record<string, string>[] = []
  inFlightUploads = 0
  maxInFlightUploads = 0
  /** Requests sent and neither answered nor aborted yet. */
  liveRequests = 0
  /** Answer a request before the default handling; (resolve to) undefined to fall through. */
  override: (req: RecordedRequest) => Response | undefined | Promise<Response | undefined> = () => undefined
  private held: Array<() => void> | null = null

  /** From now on chunk uploads wait until `releaseUploads`. */
  holdUploads(): void {
    this.held = []
  }

  /** Lets every held upload (and every later one) through. */
  releaseUploads(): void {
    const waiting = this.held ?? []
    this.held = null
    waiting.forEach((go) => go())
  }

  /** Lets the oldest held upload through. */
  releaseOne(): void {
    this.held?.shift()?.()
  }

  get heldCount(): number {
    return this.held?.length ?? 0
  }

  readonly fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url)
    const req: RecordedRequest = {
      method: (init.method ?? 'GET').toUpperCase(),
      path: url.pathname + url.search,
      headers: new Headers(init.headers),
      form: await formOf(init),
    }
    this.requests.push(req)
    init.signal?.throwIfAborted()
    this.liveRequests += 1
    try {
      return await untilAborted(this.answer(req, url, init.signal), init.signal)
    } finally {
      this.liveRequests -= 1
    }
  }

  private async answer(req: RecordedRequest, url: URL, signal?: AbortSignal | null): Promise<Response> {
    const overridden = await this.override(req)
    if (overridden) return overridden
    if (req.method === 'POST' && url.pathname === '/files/upload_chunk') return this.storeChunk(req, signal)
    if (req.method === 'POST' && url.pathname === '/files/finalize') return this.storeRecord(req)
    return new Response(JSON.stringify({ detail: 'not found' }), { status: 404 })
  }

  private async storeChunk(req: RecordedRequest, signal?: AbortSignal | null): Promise<Response> {
    this.inFlightUploads += 1
    this.maxInFlightUploads = Math.max(this.maxInFlightUploads, this.inFlightUploads)
    try {
      if (this.held) await new Promise<void>((go) => this.held!.push(go))
      signal?.throwIfAborted()
      const form = req.form!
      const file = form.get('file') as File
      this.chunks.push({
        fileId: String(form.get('file_id')),
        index: Number(form.get('chunk_index')),
        partName: file.name,
        partType: file.type,
        bytes: new Uint8Array(await file.arrayBuffer()),
      })
      return Response.json({ ok: true })
    } finally {
      this.inFlightUploads -= 1
    }
  }

  private storeRecord(req: RecordedRequest): Response {
    const record: Record<string, string> = {}
    req.form!.forEach((value, key) => (record[key] = String(value)))
    this.records.push(record)
    return Response.json({ ok: true })
  }

  /** The chunks of one file in index order, joined. */
  chunksOf(fileId: string): StoredChunk[] {
    return this.chunks.filter((c) => c.fileId === fileId).sort((a, b) => a.index - b.index)
  }
}
