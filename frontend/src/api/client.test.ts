import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  apiBaseUrl,
  authFetch,
  ensureOk,
  isUnreachableServerError,
  normalizeBaseUrl,
  parseErrorDetail,
  setUnauthorizedHandler,
} from './client'
import { TOKEN_STORAGE_KEY } from './local-session'

function mockFetch(response: () => Response | Promise<Response> = () => new Response('{}')) {
  const spy = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => response())
  vi.stubGlobal('fetch', spy)
  return spy
}

function sentHeaders(spy: ReturnType<typeof mockFetch>, call = 0): Headers {
  return spy.mock.calls[call][1]!.headers as Headers
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
  setUnauthorizedHandler(null)
})

describe('normalizeBaseUrl', () => {
  it.each([
    ['  http://localhost:8787/  ', 'http://127.0.0.1:8787'],
    ['http://LocalHost:8787', 'http://127.0.0.1:8787'],
    ['https://LOCALHOST/api//', 'https://127.0.0.1/api/'],
    ['https://example.test', 'https://example.test'],
  ])('%j -> %j', (input, expected) => expect(normalizeBaseUrl(input)).toBe(expected))

  it('defaults to the loopback stand-in server', () => expect(apiBaseUrl).toBe('http://127.0.0.1:8787'))
})

describe('authFetch', () => {
  it.each([
    ['no token, no caller header', null, undefined, null],
    ['empty stored token adds nothing', '', undefined, null],
    ['stored token', 'tok', undefined, 'Bearer tok'],
    ['caller header kept without a token', null, 'Bearer challenge', 'Bearer challenge'],
    ['caller header kept over a stored token', 'tok', 'Bearer challenge', 'Bearer challenge'],
  ])('%s', async (_name, stored, callerHeader, expected) => {
    if (stored !== null) localStorage.setItem(TOKEN_STORAGE_KEY, stored)
    const spy = mockFetch()
    await authFetch('http://127.0.0.1:1/x', callerHeader ? { headers: { Authorization: callerHeader } } : {})
    expect(sentHeaders(spy).get('Authorization')).toBe(expected)
  })

  it('reads the token at call time', async () => {
    const spy = mockFetch()
    localStorage.setItem(TOKEN_STORAGE_KEY, 'fresh')
    await authFetch('http://127.0.0.1:1/x')
    expect(sentHeaders(spy).get('Authorization')).toBe('Bearer fresh')
  })

  it.each([0, -5, undefined])('timeout %s sets no abort signal of its own', async (timeout) => {
    const spy = mockFetch()
    await authFetch('http://127.0.0.1:1/x', {}, timeout)
    expect(spy.mock.calls[0][1]!.signal).toBeUndefined()
  })

  it('aborts a request whose response head does not arrive in time', async () => {
    vi.useFakeTimers()
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (_input: RequestInfo | URL, init?: RequestInit) =>
          new Promise<Response>((_resolve, reject) => {
            init!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
          }),
      ),
    )
    const pending = authFetch('http://127.0.0.1:1/x', {}, 10_000)
    const assertion = expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    await vi.advanceTimersByTimeAsync(10_000)
    await assertion
  })

  it('never aborts once the response has arrived, even while the body is read later', async () => {
    vi.useFakeTimers()
    const spy = mockFetch(() => new Response('late body'))
    const response = await authFetch('http://127.0.0.1:1/x', {}, 50)
    await vi.advanceTimersByTimeAsync(1_000)
    expect((spy.mock.calls[0][1]!.signal as AbortSignal).aborted).toBe(false)
    expect(await response.text()).toBe('late body')
  })

  it('runs the 401 hook before the caller sees the response, and still returns it', async () => {
    const order: string[] = []
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    setUnauthorizedHandler(() => order.push('hook'))
    mockFetch(() => new Response('{"detail":"expired"}', { status: 401 }))
    const response = await authFetch('http://127.0.0.1:1/files/sent')
    order.push('caller')
    expect(order).toEqual(['hook', 'caller'])
    expect(response.status).toBe(401)
    expect(errors).toHaveBeenCalledWith('[API] 401 Unauthorized:', 'http://127.0.0.1:1/files/sent')
  })

  it('turns no other status into an error', async () => {
    const hook = vi.fn()
    setUnauthorizedHandler(hook)
    mockFetch(() => new Response('', { status: 500 }))
    expect((await authFetch('http://127.0.0.1:1/x')).status).toBe(500)
    expect(hook).not.toHaveBeenCalled()
  })
})

describe('parseErrorDetail', () => {
  it.each([
    [undefined, ''],
    ['   ', ''],
    ['{"detail":"用户已存在"}', '用户已存在'],
    ['{"detail":42}', '42'],
    ['{"detail":null}', '{"detail":null}'],
    ['{"message":"x"}', '{"message":"x"}'],
    ['plain failure ', 'plain failure '],
    ['"just text"', '"just text"'],
  ])('%j -> %j', (text, expected) => expect(parseErrorDetail(text as string)).toBe(expected))
})

describe('ensureOk', () => {
  it('passes a success through without reading the body', async () => {
    const response = new Response('body', { status: 200 })
    await expect(ensureOk(response, '注册')).resolves.toBe(response)
    expect(response.bodyUsed).toBe(false)
  })

  it.each([
    ['detail of a JSON body', '{"detail":"验证码错误"}', 'Bad Request', '验证码错误'],
    ['a body that is not JSON, whole', 'gateway down', 'Bad Gateway', 'gateway down'],
    ['status text for an empty body', '', 'Conflict', 'Conflict'],
    ['label + 失败 when both are empty', '', '', '注册失败'],
  ])('fails with %s', async (_name, body, statusText, message) => {
    await expect(ensureOk(new Response(body, { status: 409, statusText }), '注册')).rejects.toThrow(message)
  })
})

describe('isUnreachableServerError', () => {
  it.each([
    ['Failed to fetch', true],
    ['NetworkError when attempting to fetch resource.', true],
    ['Load failed', true],
    ['用户不存在', false],
  ])('%s -> %s', (message, expected) => expect(isUnreachableServerError(new TypeError(message))).toBe(expected))
})
