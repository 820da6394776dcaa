import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setUnauthorizedHandler } from '@/api/client'
import { buildChunkUpload, uploadChunk } from '@/api/endpoints'
import { fetchWithRetry } from './fetch-with-retry'

let answers: Array<() => Response | Promise<Response>>
let fetchSpy: ReturnType<typeof vi.fn>
let waits: number[]
const sleep = async (ms: number) => {
  waits.push(ms)
}

beforeEach(() => {
  waits = []
  fetchSpy = vi.fn(async () => answers.shift()!())
  vi.stubGlobal('fetch', fetchSpy)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.unstubAllGlobals()
  setUnauthorizedHandler(null)
})

const fail = (status: number, body = '', statusText = '') => () => new Response(body, { status, statusText })
const ok = () => Response.json({ ok: true })
const send = (signal?: AbortSignal) => uploadChunk(buildChunkUpload('x', 0, [], 'a'), signal)

describe('fetchWithRetry', () => {
  it('waits 300 ms and then 600 ms, and sends the same body every time', async () => {
    const upload = buildChunkUpload('x', 0, [new Uint8Array([1])], 'a')
    const body = upload.body
    answers = [fail(500), fail(503), ok]
    const response = await fetchWithRetry((signal) => uploadChunk(upload, signal), { sleep })
    expect(response.status).toBe(200)
    expect(waits).toEqual([300, 600])
    expect(fetchSpy.mock.calls.map((c) => c[1].body)).toEqual([body, body, body])
  })

  it.each([
    ['the server detail', fail(500, '{"detail":"磁盘已满"}', 'Internal'), '磁盘已满'],
    ['the status text', fail(502, '', 'Bad Gateway'), 'Bad Gateway'],
    ['"请求失败" with neither', fail(500), '请求失败'],
    ['the network error', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
    ['"网络请求失败" for a thrown non-error', () => Promise.reject('boom'), '网络请求失败'],
  ])('after three failed attempts throws %s', async (_name, answer, message) => {
    answers = [answer, answer, answer]
    await expect(fetchWithRetry(send, { sleep })).rejects.toThrow(message)
    expect(fetchSpy).toHaveBeenCalledTimes(3)
    expect(waits).toEqual([300, 600])
  })

  it.each([400, 401, 403, 404, 408, 413, 422, 429, 500, 503])('gives a %i answer three attempts, the hook running on each 401', async (status) => {
    const hook = vi.fn()
    setUnauthorizedHandler(hook)
    answers = [fail(status, '{"detail":"拒绝"}'), fail(status, '{"detail":"拒绝"}'), fail(status, '{"detail":"拒绝"}')]
    await expect(fetchWithRetry(send, { sleep })).rejects.toThrow('拒绝')
    expect(fetchSpy).toHaveBeenCalledTimes(3)
    expect(waits).toEqual([300, 600])
    expect(hook).toHaveBeenCalledTimes(status === 401 ? 3 : 0)
  })

  it('takes the answer of a later attempt after a 401', async () => {
    answers = [fail(401), ok]
    await expect(fetchWithRetry(send, { sleep })).resolves.toBeInstanceOf(Response)
  })

  it('stops on abort: no further attempt after the pause', async () => {
    const controller = new AbortController()
    answers = [fail(500), ok]
    const stopping = async (ms: number) => {
      waits.push(ms)
      controller.abort(new Error('stopped'))
      throw controller.signal.reason
    }
    await expect(fetchWithRetry(send, { sleep: stopping, signal: controller.signal })).rejects.toThrow(
      'stopped',
    )
    expect(fetchSpy).toHaveBeenCalledTimes(1)
  })
})
