import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { AUDIT_LOG_LIMIT } from './audit-log'
import { createTransferScreen, frameReporter, nextFrame } from './transfer-screen'

/** A frame clock driven by the test: `frame()` draws whatever was scheduled since the last one. */
function manualFrames() {
  let pending: (() => void)[] = []
  const schedule = vi.fn((draw: () => void) => void pending.push(draw))
  return {
    schedule,
    frame() {
      const due = pending
      pending = []
      due.forEach((draw) => draw())
    },
  }
}

function setup() {
  const clock = manualFrames()
  const screen = createTransferScreen()
  const reporter = frameReporter(screen, { schedule: clock.schedule })
  return { clock, screen, reporter }
}

// The console's line numbers (its keys) must run on without gaps or repeats.
const numbered = (screen: ReturnType<typeof createTransferScreen>) => screen.lines.map((line, i) => `${screen.dropped + i}:${line}`)

describe('transfer screen drawn once per frame', () => {
  it('draws everything reported between two frames together: every line in order, the last status and progress', () => {
    const { clock, screen, reporter } = setup()
    for (let done = 1; done <= 5; done++) {
      reporter.progress(done * 20)
      reporter.status(`4/5 解密落盘中 (${done}/5)...`)
      reporter.log(`[网络层] 物理块 ${done - 1} 已写入`)
    }
    expect(clock.schedule).toHaveBeenCalledTimes(1)
    expect(screen.lines).toEqual([])
    clock.frame()
    expect(screen).toMatchObject({ status: '4/5 解密落盘中 (5/5)...', progress: 100 })
    expect(screen.lines).toEqual([0, 1, 2, 3, 4].map((i) => `[网络层] 物理块 ${i} 已写入`))
  })

  it.each([
    ['all in one frame', 1],
    ['one line a frame', 300],
    ['seven lines a frame', 300 / 7],
  ])('keeps the last 120 of 300 lines, numbered without gaps (%s)', (_name, framesPerRun) => {
    const { clock, screen, reporter } = setup()
    const perFrame = Math.ceil(300 / framesPerRun)
    for (let i = 0; i < 300; i++) {
      reporter.log(`line ${i}`)
      if ((i + 1) % perFrame === 0) clock.frame()
    }
    clock.frame()
    expect(screen.lines).toHaveLength(AUDIT_LOG_LIMIT)
    expect(numbered(screen)).toEqual(Array.from({ length: 120 }, (_, k) => `${180 + k}:line ${180 + k}`))
  })

  it('reset empties the screen and drops what was still queued; later reports still land', () => {
    const { clock, screen, reporter } = setup()
    reporter.log('old')
    reporter.status('old')
    clock.frame()
    reporter.log('queued before reset')
    reporter.progress(40)
    reporter.reset()
    reporter.log('[系统日志] 开始')
    clock.frame()
    expect(screen).toMatchObject({ status: '', progress: 0, dropped: 0, lines: ['[系统日志] 开始'] })
  })

  it('flush draws at once, and the frame that follows draws nothing twice', () => {
    const { clock, screen, reporter } = setup()
    reporter.log('a')
    reporter.status('s')
    reporter.flush()
    expect(screen).toMatchObject({ status: 's', lines: ['a'] })
    clock.frame()
    expect(screen.lines).toEqual(['a'])
  })

  it('puts each line through the line option (the receiving side stamps the time)', () => {
    const clock = manualFrames()
    const screen = createTransferScreen()
    const reporter = frameReporter(screen, { schedule: clock.schedule, line: (line) => `[t] ${line}` })
    reporter.log('x')
    clock.frame()
    expect(screen.lines).toEqual(['[t] x'])
  })

  it('renders a component showing the screen once per frame, however many chunks arrived', async () => {
    const { clock, screen, reporter } = setup()
    let renders = 0
    const View = defineComponent({
      setup: () => () => {
        renders += 1
        return h('div', [screen.status, String(screen.progress), ...screen.lines])
      },
    })
    const wrapper = mount(View)
    for (let i = 0; i < 40; i++) {
      reporter.progress(i)
      reporter.status(`s${i}`)
      reporter.log(`l${i}`)
      await Promise.resolve() // events arrive as separate tasks, not in one synchronous run
    }
    await nextTick()
    expect(renders).toBe(1)
    clock.frame()
    await nextTick()
    expect(renders).toBe(2)
    expect(wrapper.text()).toContain('s39')
    expect(wrapper.text()).toContain('l0')
  })
})

describe('nextFrame', () => {
  afterEach(() => vi.useRealTimers())

  it('draws once at the next animation frame, or after a while when no frame comes (hidden window)', async () => {
    vi.useFakeTimers()
    const drawn = vi.fn()
    nextFrame(drawn)
    await vi.advanceTimersByTimeAsync(20)
    expect(drawn).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(drawn).toHaveBeenCalledTimes(1)

    const raf = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation(() => 0)
    const hidden = vi.fn()
    nextFrame(hidden)
    await vi.advanceTimersByTimeAsync(249)
    expect(hidden).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(hidden).toHaveBeenCalledTimes(1)
    raf.mockRestore()
  })
})
