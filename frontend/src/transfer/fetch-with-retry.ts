/**
 * Sends one upload request with up to three attempts, waiting 300 ms and then 600 ms between them. Every
 * failure gets its three attempts, a 401 included (the request's own sending reports each to the sign-out
 * hook, which acts on a session's first). An abort signal stops both the request in flight and any pause.
 *
 * Exports: UPLOAD_MAX_ATTEMPTS, RETRY_BASE_DELAY_MS, retryDelayMs(attempt),
 * abortableSleep(ms, signal?), fetchWithRetry(send, options?).
 */
import { parseErrorDetail } from '@/api/client'

export const UPLOAD_MAX_ATTEMPTS = 3
export const RETRY_BASE_DELAY_MS = 300

/** Pause after failed attempt k (1-based): 300 ms, then 600 ms. */
export function retryDelayMs(attempt: number): number {
  return RETRY_BASE_DELAY_MS * 2 ** (attempt - 1)
}

export function abortableSleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason)
    const onAbort = () => {
      clearTimeout(timer)
      reject(signal!.reason)
    }
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort)
      resolve()
    }, ms)
    signal?.addEventListener('abort', onAbort, { once: true })
  })
}

export interface RetryOptions {
  signal?: AbortSignal
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>
}

/** The error of a non-ok answer: the server's detail, else the status text, else "请求失败". */
async function failedAnswer(response: Response): Promise<Error> {
  let body = ''
  try {
    body = await response.text()
  } catch {
    body = ''
  }
  return new Error(parseErrorDetail(body) || response.statusText || '请求失败')
}

/**
 * The first ok answer of `send` (one endpoint call of the API module, given the abort signal); after the
 * last failed attempt its error ("网络请求失败" for a thrown non-error). Every attempt sends the same request.
 */
export async function fetchWithRetry(
  send: (signal?: AbortSignal) => Promise<Response>,
  options: RetryOptions = {},
): Promise<Response> {
  const sleep = options.sleep ?? abortableSleep
  const signal = options.signal
  let lastError: unknown
  for (let attempt = 1; attempt <= UPLOAD_MAX_ATTEMPTS; attempt++) {
    if (signal?.aborted) throw signal.reason
    try {
      const response = await send(signal)
      if (response.ok) return response
      lastError = await failedAnswer(response)
    } catch (err) {
      if (signal?.aborted) throw signal.reason
      lastError = err
    }
    if (attempt < UPLOAD_MAX_ATTEMPTS) await sleep(retryDelayMs(attempt), signal)
  }
  throw lastError instanceof Error ? lastError : new Error('网络请求失败')
}
