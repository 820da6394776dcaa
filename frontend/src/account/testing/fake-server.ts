/**
 * A stand-in for the transfer server inside unit tests: fetch is replaced by a router over request paths,
 * and every request is recorded with its method, headers and JSON body.
 * Exports: SentRequest, FakeServer, installFakeServer(routes), json(body, status?).
 */
import { vi } from 'vitest'
import { apiBaseUrl } from '@/api/client'

export interface SentRequest {
  path: string
  method: string
  authorization: string | null
  body: Record<string, unknown> | null
  /** The member names of the JSON body in the order they were sent. */
  keys: string[]
  signal: AbortSignal | undefined
}

export type Handler = (request: SentRequest) => Response | Promise<Response>

export interface FakeServer {
  requests: SentRequest[]
  /** The requests made to one path. */
  to(path: string): SentRequest[]
}

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

/** Routes by path (without the base URL); an unrouted path answers 404. */
export function installFakeServer(routes: Record<string, Handler>): FakeServer {
  const requests: SentRequest[] = []
  const fetchStub = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
    const path = url.startsWith(apiBaseUrl) ? url.slice(apiBaseUrl.length) : url
    const headers = new Headers(init.headers)
    const body = typeof init.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : null
    const request: SentRequest = {
      path,
      method: init.method ?? 'GET',
      authorization: headers.get('Authorization'),
      body,
      keys: body ? Object.keys(body) : [],
      signal: init.signal ?? undefined,
    }
    requests.push(request)
    const handler = routes[path]
    return handler ? handler(request) : json({ detail: 'not found' }, 404)
  })
  vi.stubGlobal('fetch', fetchStub)
  return { requests, to: (path) => requests.filter((r) => r.path === path) }
}
