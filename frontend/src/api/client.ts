/**
 * The one wrapper through which every request reaches the transfer server, and the helpers that turn
 * a failed answer into an error carrying the server's `detail`.
 *
 * Exports: normalizeBaseUrl(text), apiBaseUrl, getStoredToken(), setUnauthorizedHandler(fn | null),
 * authFetch(input, init?, timeoutMs?), reportUnauthorized(url, sentToken), parseErrorDetail(text), ensureOk(response, label),
 * readJsonObject(response), detailOr(body, fallback), isUnreachableServerError(err).
 */
import { getStoredToken } from './local-session'

export { getStoredToken }

export const DEFAULT_API_BASE_URL = 'http://127.0.0.1:8787'

/** Trims, maps every "localhost" (any case) to 127.0.0.1 and drops one trailing "/". */
export function normalizeBaseUrl(text: string): string {
  let url = String(text ?? '').trim().replace(/localhost/gi, '127.0.0.1')
  if (url.endsWith('/')) url = url.slice(0, -1)
  return url
}

/** Server base URL; every endpoint URL is this followed directly by the endpoint path. */
export const apiBaseUrl: string = normalizeBaseUrl(import.meta.env.VITE_API_BASE_URL || DEFAULT_API_BASE_URL)

type UnauthorizedHandler = () => void
let unauthorizedHook: UnauthorizedHandler | null = null

/** Installs the function that a 401 answer sets off, replacing any earlier one. */
export function setUnauthorizedHandler(handler: UnauthorizedHandler | null): void {
  unauthorizedHook = handler
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input
  if (input instanceof URL) return input.href
  return input.url
}

/**
 * fetch with the stored bearer token, an optional time-out for the response head, and the 401 hook.
 * Resolves with the response whatever its status; rejects only when no response arrives.
 */
export async function authFetch(input: RequestInfo | URL, init: RequestInit = {}, timeoutMs?: number): Promise<Response> {
  const token = getStoredToken()
  const isRequest = typeof Request !== 'undefined' && input instanceof Request
  const headers = new Headers(isRequest ? (input as Request).headers : init.headers)
  // A call that names its own bearer keeps it: a login challenge must never go out as whoever is stored.
  if (typeof token === 'string' && token.length > 0 && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`)

  let timer: ReturnType<typeof setTimeout> | undefined
  let signal = init.signal ?? undefined
  if (typeof timeoutMs === 'number' && timeoutMs > 0) {
    const controller = new AbortController()
    timer = setTimeout(() => controller.abort(), timeoutMs)
    signal = controller.signal
  }

  let response: Response
  try {
    response = await fetch(input, { ...init, headers, signal })
  } finally {
    // The time-out covers the response head only; reading the body is never cut short.
    if (timer !== undefined) clearTimeout(timer)
  }

  if (response.status === 401) reportUnauthorized(requestUrl(input), token)
  return response
}

/**
 * What every 401 answer sets off, also for requests that an upload worker made outside authFetch.
 * `sentToken` is the token stored when the request went out: the session it belongs to. Only a session
 * still current is signed out, so the first 401 of a session ends it, and the later ones of that session
 * (an upload's jobs in flight, say) find its token gone and touch neither the sign-out nor a later sign-in.
 */
export function reportUnauthorized(url: string, sentToken: string | null): void {
  console.error('[API] 401 Unauthorized:', url)
  if (sentToken === getStoredToken()) unauthorizedHook?.()
}

/** The `detail` of a JSON error body, else the body itself; empty for an absent or blank body. */
export function parseErrorDetail(text: string | null | undefined): string {
  if (text == null || String(text).trim() === '') return ''
  try {
    const value: unknown = JSON.parse(text)
    if (value !== null && typeof value === 'object' && 'detail' in value) {
      const detail = (value as { detail: unknown }).detail
      if (detail !== null && detail !== undefined) return typeof detail === 'string' ? detail : detailToText(detail)
    }
  } catch {
    // Not JSON: the body itself is the message.
  }
  return text
}

function detailToText(detail: unknown): string {
  if (typeof detail === 'object') {
    try {
      return JSON.stringify(detail)
    } catch {
      return String(detail)
    }
  }
  return String(detail)
}

/** Passes a 2xx response through untouched; otherwise fails with the detail, the status text or "{label}失败". */
export async function ensureOk(response: Response, label: string): Promise<Response> {
  if (response.status >= 200 && response.status <= 299) return response
  let body = ''
  try {
    body = await response.text()
  } catch {
    body = ''
  }
  throw new Error(parseErrorDetail(body) || response.statusText || `${label}失败`)
}

/** The JSON object of a body; a body that is not a JSON object counts as an empty object. */
export async function readJsonObject(response: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = await response.json()
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {}
  } catch {
    return {}
  }
}

/** The body's `detail` when it is text, else the fallback. */
export function detailOr(body: Record<string, unknown>, fallback: string): string {
  return typeof body.detail === 'string' ? body.detail : fallback
}

/**
 * Whether an error is the web view's own report of an unreachable server: "Failed to fetch" (Chromium),
 * "NetworkError ..." (Gecko) or "Load failed" (WebKit, the engine of the desktop window).
 */
export function isUnreachableServerError(err: unknown): boolean {
  const message = err instanceof Error ? err.message : String(err ?? '')
  return message.includes('fetch') || message.includes('NetworkError') || message.includes('Load failed')
}
