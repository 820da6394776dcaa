import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AMBIENT_TIME_PROPERTY, startAmbientClock, type AmbientClock } from './ambient-clock'

let hidden = false
let clock: AmbientClock | null = null
const root = () => document.documentElement
const shown = () => root().style.getPropertyValue(AMBIENT_TIME_PROPERTY)

function setHidden(value: boolean): void {
  hidden = value
  document.dispatchEvent(new Event('visibilitychange'))
}

function fakeReducedMotion(matches: boolean) {
  const target = new EventTarget() as MediaQueryList
  Object.defineProperty(target, 'matches', { get: () => matches })
  return {
    query: target,
    set(value: boolean) {
      matches = value
      target.dispatchEvent(new Event('change'))
    },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  hidden = false
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden })
  root().style.removeProperty(AMBIENT_TIME_PROPERTY)
})
afterEach(() => {
  clock?.stop()
  clock = null
  vi.useRealTimers()
})

const start = (options: Parameters<typeof startAmbientClock>[0] = {}) =>
  (clock = startAmbientClock({ stepsPerSecond: 2, now: () => Date.now(), reducedMotion: null, ...options }))

describe('ambient clock', () => {
  it('steps the time a few times a second, stands still while hidden, and does not count hidden time', async () => {
    start()
    await vi.advanceTimersByTimeAsync(1000)
    expect(shown()).toBe('1.000')
    setHidden(true)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(shown()).toBe('1.000')
    setHidden(false)
    await vi.advanceTimersByTimeAsync(500)
    expect(shown()).toBe('1.500')
  })

  it('never moves while reduced motion is asked for, and moves once it no longer is', async () => {
    const reduced = fakeReducedMotion(true)
    start({ reducedMotion: reduced.query })
    await vi.advanceTimersByTimeAsync(5000)
    expect(shown()).toBe('')
    reduced.set(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(shown()).toBe('1.000')
    reduced.set(true)
    expect(shown()).toBe('')
  })

  it('rests once no input came for a while, and input wakes it', async () => {
    start({ restAfterMs: 5000 })
    await vi.advanceTimersByTimeAsync(20_000)
    const rested = shown()
    expect(Number(rested)).toBeGreaterThanOrEqual(5)
    expect(Number(rested)).toBeLessThan(6)
    document.dispatchEvent(new Event('pointermove'))
    await vi.advanceTimersByTimeAsync(1000)
    expect(Number(shown())).toBeCloseTo(Number(rested) + 1, 1)
  })

  it('changes pace on the fly: a start screen never rests', async () => {
    const running = start({ restAfterMs: 5000 })
    running.setPace(1, null)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(shown()).toBe('30.000')
  })
})
